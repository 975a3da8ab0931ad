# What every NVDIMM scenario shares: Linux's own NVDIMM stack in the
# initramfs (Debian's modules and ndctl, with the libraries its NEEDED
# entries name, package by package), the nvdimm lines its scripts print
# (nvdimm-view.sh, which each of them sources first), what the NVDIMM
# reference's SMM part serves, written out, and the view's verdicts: the
# modules, nfit bound, the devices, the commands the DIMM offers, its health.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The NVDIMM family's initramfs, lines and view verdicts."""
import dataclasses
import json

from Harness import linux

from . import common
from .record import Family, Needs, Verdict
from .runs import progress

_MULTIARCH = "usr/lib/x86_64-linux-gnu"
MODULES = ("libnvdimm", "nfit", "nd_btt", "nd_pmem")
NEEDS = Needs(modules=MODULES, packages=(
    linux.Package("ndctl", ("usr/bin/ndctl",)),
    linux.Package("libndctl6", (f"{_MULTIARCH}/libndctl.so.6*",)),
    linux.Package("libdaxctl1", (f"{_MULTIARCH}/libdaxctl.so.1*",)),
    linux.Package("libkmod2", (f"{_MULTIARCH}/libkmod.so.2*",)),
    linux.Package("libudev1", (f"{_MULTIARCH}/libudev.so.1*",)),
    linux.Package("libuuid1", (f"{_MULTIARCH}/libuuid.so.1*",)),
    linux.Package("libjson-c5", (f"{_MULTIARCH}/libjson-c.so.5*",)),
    linux.Package("libkeyutils1", ("lib/x86_64-linux-gnu/libkeyutils.so.1*",)),
    linux.Package("libiniparser1", (f"{_MULTIARCH}/libiniparser.so.1*",)),
    linux.Package("libssl3", (f"{_MULTIARCH}/libcrypto.so.3",)),   # libkmod's module signatures
    linux.Package("libzstd1", (f"{_MULTIARCH}/libzstd.so.1*",)),
    linux.Package("liblzma5", ("lib/x86_64-linux-gnu/liblzma.so.5*",)),
    linux.Package("libc6", ("lib/x86_64-linux-gnu/libc.so.6", "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                            "lib64/ld-linux-x86-64.so.2")),
))
# The family's run verdicts: no nfit, libnvdimm or ACPI message, init's end.
RUN_VERDICTS = (common.NVDIMM_MESSAGES, common.ACPI_MESSAGES, common.OUTPUT_COMPLETE)
SERVED = "served by SMM through the block"
# What the reference's SMM part serves: the health (function 1) as ndctl
# list -DH shows it, the label area's size (function 4).
HEALTH = {"health_state": "ok", "temperature_celsius": 30.0, "spares_percentage": 95}
LABEL_AREA_SIZE = 0x20000
# The commands that Linux's DIMM offers (sysfs nmemN/commands) for each interface.
HEALTH_COMMANDS = {"smart"}
LABEL_COMMANDS = {"get_size", "get_data", "set_data"}


@dataclasses.dataclass
class Tool:
    status: int
    stderr: str


@dataclasses.dataclass
class BadRequest:
    """A request written straight into the reference's mailbox, and what SMM made of it."""
    request: list = dataclasses.field(default_factory=list)   # its words, as the block held them
    status: tuple = None          # (response State, DsmStatus)
    polls: int = None
    changes: common.Changes = dataclasses.field(default_factory=common.Changes)


@dataclasses.dataclass
class Seen:
    """A segment's nvdimm lines."""
    ndctl: str = ""
    nfit_bound: str = ""
    nd_devices: list = dataclasses.field(default_factory=list)
    block_devices: list = dataclasses.field(default_factory=list)
    dimm: dict = dataclasses.field(default_factory=dict)      # attribute: value
    tools: dict = dataclasses.field(default_factory=dict)     # label: Tool
    json: dict = dataclasses.field(default_factory=dict)      # label: the parsed output, or the text that is not JSON
    labels: dict = dataclasses.field(default_factory=dict)    # label: (bytes, md5)
    bad: dict = dataclasses.field(default_factory=dict)       # case: BadRequest
    once: list = dataclasses.field(default_factory=list)      # a good call's response header after its SMI
    second_smi: common.Changes = dataclasses.field(default_factory=common.Changes)

    def tool(self, label: str) -> str:
        tool = self.tools.get(label)
        if tool is None:
            return f"{label}: not run"
        return f"{label}: exit {tool.status}{f' ({tool.stderr})' if tool.stderr else ''}"

    def labels_fault(self, label: str) -> str:
        """What is wrong with a whole read of the label area through ndctl read-labels; empty when it is right."""
        tool, read = self.tools.get(label), self.labels.get(label)
        if tool is None or tool.status != 0 or "read 1 nmem" not in tool.stderr:
            return f"{self.tool(label)}, expected exit 0 and 'read 1 nmem'"
        if read is None or read[0] != LABEL_AREA_SIZE:
            return f"{label} read {read[0] if read else 'no'} bytes, the label area is {LABEL_AREA_SIZE}"
        return ""

    def created(self) -> dict:
        """The namespace that ndctl create-namespace reported making; empty when it failed."""
        made = namespaces(self.json.get("create-namespace"))
        tool = self.tools.get("create-namespace")
        return made[0] if made and tool and tool.status == 0 else {}


def parse(segment) -> Seen:
    seen = Seen()
    for rest in segment.tagged("nvdimm"):
        kind, _, rest = rest.partition(" ")
        fields = rest.split()
        if kind == "ndctl-version":
            seen.ndctl = rest
        elif kind == "nfit-bound":
            seen.nfit_bound = rest
        elif kind == "nd-devices":
            seen.nd_devices = [] if rest == "none" else fields
        elif kind == "block-devices":
            seen.block_devices = [] if rest == "none" else fields
        elif kind == "dimm" and fields:
            seen.dimm[fields[0]] = rest[len(fields[0]):].strip()
        elif kind == "run" and len(fields) >= 4 and fields[1] == "status" and fields[2].isdigit():
            seen.tools[fields[0]] = Tool(int(fields[2]), rest.split(" stderr", 1)[1].strip()
                                         if " stderr" in rest else "")
        elif kind == "json" and fields:
            text = rest[len(fields[0]):].strip()
            try:
                seen.json[fields[0]] = json.loads(text)
            except ValueError:
                seen.json[fields[0]] = text
        elif kind == "labels" and len(fields) == 5 and fields[2].isdigit():
            seen.labels[fields[0]] = (int(fields[2]), fields[4])
        elif kind == "once" and fields[:1] == ["first"]:
            seen.once = common.words(" ".join(fields[1:]))
        elif kind == "once" and fields[:1] == ["second-smi"]:
            seen.second_smi.read(fields[1:])
        elif kind == "bad" and len(fields) >= 2:
            case = seen.bad.setdefault(fields[0], BadRequest())
            if fields[1] == "request":
                case.request = common.words(" ".join(fields[2:]))
            elif fields[1] == "state" and len(fields) >= 7 and all(len(common.words(word)) == 1
                                                                   for word in (fields[2], fields[4])):
                case.status = (int(fields[2], 16), int(fields[4], 16))
                case.polls = int(fields[6]) if fields[6].isdigit() else None
            else:
                case.changes.read(fields[1:])
    return seen


# What every NVDIMM scenario takes: the view's parser, init's verdicts of the NVDIMM stack, the initramfs.
FAMILY = Family(parse=parse, run_verdicts=RUN_VERDICTS, needs=NEEDS)


def dimms(value) -> list:
    """The DIMM objects of ndctl list -D output: a list, or one object alone."""
    if isinstance(value, dict):
        value = value.get("dimms", [value])
    return [item for item in value if isinstance(item, dict)] if isinstance(value, list) else []


def namespaces(value) -> list:
    if isinstance(value, dict):
        value = value.get("namespaces", [value])
    return [item for item in value if isinstance(item, dict) and "dev" in item] if isinstance(value, list) else []


def _modules(seen: Seen, context) -> tuple:
    loaded = [name for name, state in context.run.modules if state == "loaded"]
    failed = [f"{name} {state}" for name, state in context.run.modules if state != "loaded"]
    order = [name for name in loaded if name in MODULES]
    return order == list(MODULES) and not failed, (
        f"insmod in order: {', '.join(loaded) or 'none'}" + (f"; failed: {failed}" if failed else "")
        + ("" if order == list(MODULES) else f"; expected {', '.join(MODULES)} in this order")
        + (f"; ndctl {seen.ndctl}" if seen.ndctl else f"; {progress(context.run)}"))


def _nfit_bound(seen: Seen, context) -> tuple:
    return seen.nfit_bound.split() == ["ACPI0012:00"], (
        f"nfit bound to {seen.nfit_bound or 'nothing printed'}" + ("" if seen.nfit_bound else f"; {progress(context.run)}"))


def _devices(seen: Seen, context) -> tuple:
    return {"ndbus0", "nmem0", "region0"} <= set(seen.nd_devices) and "/dev/pmem0" in seen.block_devices, (
        f"/sys/bus/nd/devices: {' '.join(seen.nd_devices) or 'none'}; block devices:"
        f" {' '.join(seen.block_devices) or 'none'}")


def commands(labels: bool):
    """The DIMM offers the health command, and the label commands exactly when the platform installs them."""
    def check(seen: Seen, context) -> tuple:
        offered = set(seen.dimm.get("commands", "").split())
        expected = (HEALTH_COMMANDS | LABEL_COMMANDS) if labels else HEALTH_COMMANDS
        right = HEALTH_COMMANDS <= offered and (LABEL_COMMANDS <= offered if labels else not LABEL_COMMANDS & offered)
        shown = (f"nmem0 offers {' '.join(sorted(offered)) or 'no commands'} (dsm_mask"
                 f" {seen.dimm.get('nfit/dsm_mask', '?')}, family {seen.dimm.get('nfit/family', '?')},"
                 f" handle {seen.dimm.get('nfit/handle', '?')}), the functions SMM advertises in function 0")
        return right, shown + ("" if right else f"; expected {' '.join(sorted(expected))}"
                               + ("" if labels else " and no label command"))
    return check


def _health(seen: Seen, context) -> tuple:
    listing = seen.json.get("list-DH")
    found = [dimm for dimm in dimms(listing) if dimm.get("dev") == "nmem0"]
    if not found:
        return False, f"ndctl list -DH showed no nmem0: {seen.tool('list-DH')}; {str(listing)[:200]}"
    health = found[0].get("health")
    if not isinstance(health, dict):
        return False, f"ndctl list -DH showed nmem0 without health: {json.dumps(found[0])[:300]}"
    wrong = [f"{key} {health.get(key)!r}, expected {value!r}" for key, value in HEALTH.items()
             if health.get(key) != value]
    values = ", ".join(f"{key} {value}" for key, value in health.items())
    return not wrong, f"ndctl list -DH: nmem0 health ({SERVED}): {values}" + (f"; {'; '.join(wrong)}" if wrong else "")


def view_verdicts(labels: bool) -> tuple:
    """What every NVDIMM boot must show; labels: whether the platform installs the label functions."""
    return (Verdict("linux.nvdimm-modules", _modules), Verdict("linux.nvdimm-nfit-bound", _nfit_bound),
            Verdict("linux.nvdimm-devices", _devices), Verdict("linux.nvdimm-commands", commands(labels)),
            Verdict("linux.nvdimm-health", _health))


VIEW_SHOWN = ("linux.nvdimm-modules", "linux.nvdimm-nfit-bound", "linux.nvdimm-devices", "linux.nvdimm-commands",
              "linux.nvdimm-health")
