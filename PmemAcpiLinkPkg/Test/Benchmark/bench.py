#!/usr/bin/env python3
# Performance of the debug console and of the driver image, against the
# physical floors and against EDK II's stock console, side by side in one run:
#
#   1. a suppressed message: port accesses, firmware calls and host ns per DEBUG;
#   2. an emitted message of 1, 16, 64 and 255 bytes: port accesses per byte;
#   3. line throughput on a timed UART model at four line rates;
#   4. start-up, against the reference driver: in the platform, the DXE
#      core's own LoadImage and StartImage records of both images dispatched
#      from the DXE volume of the performance build of the OVMF platform,
#      median of several boots; and loaded from the shell of Debian's OVMF,
#      TSC ticks of LoadImage plus StartImage, median of several loads in
#      one boot;
#   5. image and data-section sizes, DEBUG and RELEASE, against the reference;
#   6. an exchange against a null SMI (one no handler serves), in one boot of
#      Linux on each variant whose declaration boots Linux's exchange
#      scenario: SMIs, exchanges through the AML and exchanges raised from
#      user space without it, in turns (Linux scenario bench-exchange);
#   7. Linux's label commands on the NVDIMM reference against QEMU's own
#      NVDIMM (OVMF without the reference, QEMU's NFIT and _DSM), the same
#      kernel, initramfs and ndctl, boots alternating: the median time of a
#      whole-area read and write and the _DSM calls Linux made (Linux scenario
#      bench-labels).
#
# Items 1-3 come from two host benchmark binaries (Google Benchmark), one with
# the module's own console and one with the stock one; items 4-5 from the
# firmware build, item 4 in the platform from the performance build of the
# OVMF platform (ovmf_platform.py build --variant perf-debug, incremental),
# items 6-7 from the variants' builds (incremental too) and Linux. Writes
# <build>/bench/results.md and results.csv. With --smoke every benchmark runs
# once with tiny counts (one boot of the platform, one round of items 6-7), the results go to
# <build>/bench-smoke/, and <results>/bench.json records which ran.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: bench.py --build <Build/PmemAcpiLinkPkg> [--cache DIR] [--smoke] [--results DIR] [--jobs N] [--loads N]
                [--boots N] [--rounds N]

Environment: EDK2_PATH and WORKSPACE, as ovmf_platform.py takes them.
"""
import argparse
import csv
import dataclasses
import json
import math
import os
import pathlib
import re
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(HERE.parent))
from Harness import boot as harness_boot, firmware as harness_firmware  # noqa: E402
from Harness import results as suite_results  # noqa: E402
from Harness.results import verdict  # noqa: E402
from Harness.machine import Nvdimm  # noqa: E402
from Platform import variants  # noqa: E402
from Platform.LinuxClient import runs as linux_runs  # noqa: E402
from Platform.LinuxScenarios import bench_exchange, bench_labels  # noqa: E402
from Platform.runner import Platform  # noqa: E402
from Platform.scenarios import PlatformScenario  # noqa: E402

BENCH_DSC = "PmemAcpiLinkPkg/Test/Benchmark/PmemAcpiLinkPkgBench.dsc"
PERF_VARIANT = "perf-debug"   # the measuring build of the OVMF platform (Test/Platform/variants.py)
CONSOLES = {"mirrored": "MirroredConsoleBench", "stock": "StockConsoleBench"}
MESSAGE_SIZES = (1, 16, 64, 255)
LINE_RATES = (115200, 57600, 19200, 9600)

# The design's fixed costs around the two data writes of every byte: per chunk
# of 16 bytes the FIFO-status read of the primary and one TEMT read on each
# UART; per call the one-byte PCI read of the strict-mode register (address
# write to 0xCF8, data read from 0xCFC).
CHUNK = 16
CHECKS_PER_CHUNK = 3
CHECKS_PER_CALL = 2
BITS_PER_CHARACTER = 10   # 8N1: start, 8 data, stop
# A settled query: test the flag, branch, load the level, return.
SETTLED_QUERY_FLOOR = 4

STARTUP_KINDS = ("driver-level-0", "driver-level-80000040", "reference")
DEFAULT_LOADS = 15
DEFAULT_BOOTS = 5

# Item 4 in the platform: the images by the name dp gives them (their PDB
# file's).
PLATFORM_IMAGES = {"PmemAcpiLink": "PmemAcpiLink (level 0)", "ReferenceDriver": "reference"}
# Every record in a list. The threshold of 10 us leaves out the thousands of
# driver-binding Supported() calls of BDS, whose printing would take longer
# than the boot; a dispatched image's LoadImage or StartImage takes hundreds
# of us under TCG, and a record that it hid is reported missing.
DP_COMMAND = "dp -A -t 10 -n 999999"
DP_RECORD = re.compile(r"^\s*\d+:\s+0x[0-9A-Fa-f]+\s+(\S+)\s+(LoadImage|StartImage):\s+(\d+)\s*$", re.M)
HOST_TIMEOUT_S = 900
HOST_TIME_ROUNDS = 3

# Items 6-7: the NVDIMM reference's platform, and the platform whose firmware
# lacks it that carries QEMU's own NVDIMM (its exchange's build, so that the
# benchmark adds no OVMF build), with a label area as large as the reference's.
REFERENCE_VARIANT, PEER_VARIANT = "smm-nvdimm-debug", "smm-debug"
PEER_NVDIMM_MIB, PEER_LABEL_KIB = 256, 128
DEFAULT_ROUNDS = 3
LABEL_COMMANDS = (*bench_labels.SET_UP, *bench_labels.COMMANDS)


@dataclasses.dataclass
class Outcome:
    """What one run of the benchmarks produced, and which of them failed."""
    host: dict = dataclasses.field(default_factory=dict)     # console -> name -> benchmark record
    sizes: dict = dataclasses.field(default_factory=dict)    # (target, image) -> {file, text, data}
    startup: dict = dataclasses.field(default_factory=dict)  # kind -> {load, start, total, loads, ...}
    platform: dict = dataclasses.field(default_factory=dict)  # image -> LoadImage/StartImage -> us per boot
    settled_query: int = None                                 # instructions of a settled level query
    exchange: dict = dataclasses.field(default_factory=dict)  # variant -> bench_exchange.Rounds of every boot
    labels: dict = dataclasses.field(default_factory=dict)    # platform -> bench_labels.Timed of every boot
    passed: list = dataclasses.field(default_factory=list)
    failures: list = dataclasses.field(default_factory=list)

    def record(self, name: str, ok: bool, detail: str = "") -> None:
        if ok:
            self.passed.append(name)
        else:
            self.failures.append(f"{name}: {detail}" if detail else name)
            print(f"bench: FAILED {name} {detail}", file=sys.stderr)


# ---- Items 1-3: host benchmarks ----

def build_host_benchmarks(jobs: int) -> str:
    """Build both benchmark binaries; returns an error text or ''."""
    command = [str(ROOT / "tools" / "edk2-build.sh"), "-p", BENCH_DSC, "-a", "X64", "-t", "GCC", "-b", "NOOPT",
               "-n", str(jobs)]
    proc = subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return "" if proc.returncode == 0 else proc.stdout.strip()[-2000:]


def run_host_binary(binary: pathlib.Path, report: pathlib.Path, options: list) -> tuple:
    """Run one benchmark binary; returns (records by benchmark name, error text)."""
    report.unlink(missing_ok=True)
    command = [str(binary), f"--benchmark_out={report}", "--benchmark_out_format=json", *options]
    try:
        proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=HOST_TIMEOUT_S)
    except (OSError, subprocess.TimeoutExpired) as error:
        return {}, str(error)
    if not report.exists():
        return {}, f"exited with {proc.returncode}, no report: {proc.stdout[-500:]}"
    try:
        entries = json.loads(report.read_text()).get("benchmarks", [])
    except json.JSONDecodeError as error:
        return {}, f"exited with {proc.returncode}, unreadable report ({error}): {proc.stdout[-500:]}"
    records = {}
    for entry in entries:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
            continue
        records[re.sub(r"/(iterations|repeats):\d+", "", entry.get("run_name", entry["name"]))] = entry
    return records, "" if proc.returncode == 0 else f"exited with {proc.returncode}"


def run_host_benchmarks(bindir: pathlib.Path, outdir: pathlib.Path, smoke: bool, outcome: Outcome) -> None:
    expected = ["suppressed"] + [f"emitted/{n}" for n in MESSAGE_SIZES] + [f"throughput/{r}" for r in LINE_RATES]
    for console, binary in CONSOLES.items():
        records, error = run_host_binary(bindir / binary, outdir / f"{binary}.json", ["--smoke"] if smoke else [])
        for name in expected:
            entry = records.get(name)
            if entry is None:
                outcome.record(f"{console}/{name}", False, "did not run")
            else:
                outcome.record(f"{console}/{name}", not entry.get("error_occurred", False),
                               entry.get("error_message", ""))
        if error:
            outcome.record(binary, False, error)
        outcome.host[console] = records
    if not smoke:
        interleave_host_times(bindir, outdir, outcome)


def interleave_host_times(bindir: pathlib.Path, outdir: pathlib.Path, outcome: Outcome) -> None:
    """The suppressed message takes a few nanoseconds, so a busy machine shows
    in it: run it again for both consoles in turn, and keep the median of every
    round, so that load on the machine falls on both alike."""
    times = {console: [] for console in CONSOLES}
    for console in CONSOLES:
        entry = outcome.host.get(console, {}).get("suppressed")
        if entry is not None and not entry.get("error_occurred"):
            times[console].append(entry["cpu_time"])
    for _ in range(HOST_TIME_ROUNDS - 1):
        for console, binary in CONSOLES.items():
            records, _ = run_host_binary(bindir / binary, outdir / f"{binary}.suppressed.json",
                                         ["--benchmark_filter=^suppressed(/|$)"])
            entry = records.get("suppressed")
            if entry is not None and not entry.get("error_occurred"):
                times[console].append(entry["cpu_time"])
    for console, samples in times.items():
        if samples:
            outcome.host[console]["suppressed"]["cpu_time"] = statistics.median(samples)


# ---- Item 5: image sizes ----

def elf_sections(path: pathlib.Path) -> dict:
    """Section name -> size of an ELF64 image: the linked module before GenFw pads
    every section of the PE32+ image to a 4 KiB page."""
    data = path.read_bytes()
    if data[:5] != b"\x7fELF\x02":
        raise ValueError(f"{path} is not an ELF64 image")
    offset = struct.unpack_from("<Q", data, 0x28)[0]
    entry_size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, offset + entry_size * index) for index in range(count)]
    names_offset = headers[names_index][4]
    sections = {}
    for name_offset, _, _, _, _, size in headers:
        start = names_offset + name_offset
        sections[data[start:data.index(b"\0", start)].decode("ascii", "replace")] = size
    return sections


def measure_sizes(build: pathlib.Path, outcome: Outcome) -> None:
    """The PE32+ file as it goes into the flash, and the content of its code
    (.text, read-only data included) and data (.data, .bss included) sections."""
    for target in ("DEBUG", "RELEASE"):
        for image, images in (("PmemAcpiLink", harness_firmware.package_images(build, target)),
                              ("ReferenceDriver", harness_firmware.test_images(build, target))):
            name = f"size/{target}/{image}"
            linked = sorted(images.glob(f"**/{image}/DEBUG/{image}.dll"))
            try:
                if len(linked) != 1:
                    raise ValueError(f"{len(linked)} linked images of {image}")
                sections = elf_sections(linked[0])
                outcome.sizes[(target, image)] = {
                    "file": (images / f"{image}.efi").stat().st_size,
                    "text": sections.get(".text", 0),
                    "data": sections.get(".data", 0),
                }
            except (OSError, ValueError, struct.error) as error:
                outcome.record(name, False, str(error))
                continue
            outcome.record(name, True)


def linked_console(build: pathlib.Path) -> str:
    """The SerialPortLib and DebugPrintErrorLevelLib instances in the DEBUG driver image, from its link map."""
    maps = sorted(harness_firmware.package_images(build, "DEBUG").glob("**/PmemAcpiLink/DEBUG/PmemAcpiLink.map"))
    if not maps:
        return "unknown"
    found = re.findall(r"(\w*(?:SerialPortLib\w*|ErrorLevelLib|DebugLevelPolicyLib))\.lib", maps[0].read_text(errors="replace"))
    return ", ".join(sorted(set(found))) or "unknown"


def settled_query_instructions(build: pathlib.Path, outcome: Outcome) -> None:
    """Instructions of GetDebugPrintErrorLevel in the DEBUG driver image up to its
    first return: the path of every query once the policy has settled."""
    images = sorted(harness_firmware.package_images(build, "DEBUG").glob("**/PmemAcpiLink/DEBUG/PmemAcpiLink.debug"))
    try:
        if len(images) != 1:
            raise ValueError(f"{len(images)} DEBUG driver images")
        listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(images[0])], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True, check=True).stdout
        body = listing.split("<GetDebugPrintErrorLevel>:\n", 1)[1].split("\n\n", 1)[0]
    except (OSError, IndexError, ValueError, subprocess.CalledProcessError) as error:
        outcome.record("settled-query", False, str(error))
        return
    count = 0
    for line in body.splitlines():
        count += 1
        if re.search(r"\tret", line):
            break
    outcome.settled_query = count
    outcome.record("settled-query", True)


# ---- Item 4: start-up in OVMF ----

STARTUP_LINE = re.compile(r"^STARTUP RESULT (\S+) (.*)$", re.M)
TSC_LINE = re.compile(r"^STARTUP TSC ticks_per_ms=(\d+)$", re.M)
PORT_LINE = re.compile(r"^STARTUP PORT ticks_per_access=(\d+)$", re.M)


def measure_startup(build: pathlib.Path, loads: int, outcome: Outcome) -> None:
    tests = harness_firmware.test_images(build, "DEBUG")
    files = {"PmemAcpiLink.efi": harness_firmware.package_images(build, "DEBUG") / "PmemAcpiLink.efi",
             **{name: tests / name for name in ("ReferenceDriver.efi", "StartupTimer.efi")}}
    with tempfile.TemporaryDirectory(prefix="pmx-bench-") as scratch:
        workdir = pathlib.Path(scratch)
        step = harness_boot.shell("startup", f"StartupTimer.efi PmemAcpiLink.efi ReferenceDriver.efi {loads}")
        log = harness_boot.boot(workdir, 0, files, [step], workdir / "vars.fd")
    if log.error:
        outcome.record("startup", False, log.error)
        return
    for key, pattern in (("ticks_per_ms", TSC_LINE), ("ticks_per_port_access", PORT_LINE)):
        found = pattern.search(log.com1)
        if found:
            outcome.startup[key] = int(found.group(1))
    for kind, fields in STARTUP_LINE.findall(log.com1):
        outcome.startup[kind] = {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", fields)}
    for kind in STARTUP_KINDS:
        result = outcome.startup.get(kind)
        if result is None:
            outcome.record(f"startup/{kind}", False, "no result line")
        else:
            ok = result.get("failed", 1) == 0 and result.get("loads", 0) == loads
            outcome.record(f"startup/{kind}", ok, "" if ok else f"{result}")


def build_perf_platform(jobs: int) -> tuple:
    """The performance build of the OVMF platform; returns (its firmware, error text)."""
    build = variants.named(PERF_VARIANT).build
    try:
        harness_firmware.build(build, jobs)
    except harness_firmware.PlatformError as error:
        return None, str(error)
    return build.firmware(harness_firmware.workspace()), ""


def dispatched_records(listing: str) -> dict:
    """image -> {"LoadImage": us, "StartImage": us} from one boot's dp list. Each
    image is dispatched once: a missing or a second record is an error."""
    found = {name: {} for name in PLATFORM_IMAGES}
    for name, token, micros in DP_RECORD.findall(listing):
        if name in found:
            if token in found[name]:
                raise ValueError(f"{name} has more than one {token} record")
            found[name][token] = int(micros)
    for name, records in found.items():
        for token in ("LoadImage", "StartImage"):
            if token not in records:
                raise ValueError(f"dp shows no {token} record of {name}")
    return found


def measure_platform_startup(jobs: int, boots: int, outcome: Outcome) -> None:
    """Item 4 where the driver runs: both images dispatched from the DXE
    volume, every boot a power-on with a fresh variable store, so the driver
    finds neither CMOS nor "EFIDebug" set and prints nothing."""
    firmware, error = build_perf_platform(jobs)
    outcome.record("platform-build", not error, error)
    if error:
        return
    files = {"EFI/BOOT/BOOTX64.EFI": firmware.shell}
    samples = {name: {"LoadImage": [], "StartImage": []} for name in PLATFORM_IMAGES}
    with tempfile.TemporaryDirectory(prefix="pmx-bench-platform-") as scratch:
        workdir = pathlib.Path(scratch)
        for index in range(boots):
            vars_file = workdir / "vars.fd"
            vars_file.unlink(missing_ok=True)
            log = harness_boot.boot(workdir, index, files, [harness_boot.shell("dp", DP_COMMAND)], vars_file,
                                    firmware=firmware, timeout_s=harness_boot.PLATFORM_BOOT_S,
                                    memory_mib=harness_boot.PLATFORM_MEMORY_MIB)
            try:
                if not log.ended:
                    raise ValueError(log.error or "the boot did not reach the end of its script")
                records = dispatched_records(log.segments().get("dp", ""))
            except ValueError as problem:
                outcome.record(f"platform-startup/boot-{index}", False, str(problem))
                continue
            outcome.record(f"platform-startup/boot-{index}", True)
            for name, values in records.items():
                for token, micros in values.items():
                    samples[name][token].append(micros)
    outcome.platform = samples


# ---- Items 6-7: exchanges and label commands in Linux ----

def exchange_variants(smoke: bool = False) -> list:
    """The variants whose declaration boots Linux's exchange scenario: an SSDT and an SMM handler to exchange
    with. The smoke takes only those make test builds, so that it adds no OVMF build."""
    return [variant.name for variant in (variants.tested() if smoke else variants.VARIANTS)
            if any("exchange" in scenario.linux_scenarios() for scenario in variant.scenarios)]


def linux_boots(smoke: bool) -> list:
    """One round's boots, in order: (variant, Linux scenarios, label platform or None). The peer first, running
    the exchange too where it is an exchange variant, then the reference, then every other exchange variant."""
    exchange = exchange_variants(smoke)
    first = ("bench-exchange",) if PEER_VARIANT in exchange else ()
    return [(PEER_VARIANT, (*first, "bench-labels"), "qemu"), (REFERENCE_VARIANT, ("bench-labels",), "reference"),
            *((name, ("bench-exchange",), None) for name in exchange if name != PEER_VARIANT)]


def measure_linux(build: pathlib.Path, cache: pathlib.Path, jobs: int, rounds: int, smoke: bool,
                  outcome: Outcome) -> None:
    """Items 6 and 7: every round boots each platform once, in the same order, so that the host's load falls on
    the platforms alike; every boot's scenario verdicts are recorded, its figures taken when they pass."""
    platforms = {}
    for name, scenarios, _ in linux_boots(smoke):
        if "bench-exchange" in scenarios:
            outcome.exchange[name] = []   # a row of item 6 each, measured or not
    for name in dict.fromkeys(variant for variant, _, _ in linux_boots(smoke)):
        variant = variants.named(name)
        try:
            harness_firmware.build(variant.build, jobs)
        except harness_firmware.PlatformError as error:
            outcome.record(f"linux/{name}/build", False, str(error))
            continue
        platforms[name] = Platform.of(variant, build)
    with tempfile.TemporaryDirectory(prefix="pmx-bench-linux-") as scratch:
        for round_ in range(rounds):
            for name, scenarios, labels in linux_boots(smoke):
                if name not in platforms:
                    continue
                platform = platforms[name]
                if labels == "qemu":
                    platform.nvdimm = Nvdimm(pathlib.Path(scratch) / "nvdimm.img", PEER_NVDIMM_MIB, PEER_LABEL_KIB)
                boot_linux(platform, scenarios, labels, cache, pathlib.Path(scratch) / f"{round_}-{name}",
                           f"linux/{name}/boot-{round_}", outcome)
                platform.nvdimm = None


def boot_linux(platform: Platform, scenarios: tuple, labels, cache: pathlib.Path, workdir: pathlib.Path,
               verdict_name: str, outcome: Outcome) -> None:
    """One boot of Linux running the scenarios; its figures go to the outcome when every verdict passes."""
    name = platform.variant.name
    problem = platform.prepare_linux(cache, list(scenarios))
    if problem:
        outcome.record(verdict_name, False, problem)
        return
    run, results = platform.boot(PlatformScenario("bench", "the benchmarks' Linux scenarios", linux=scenarios),
                                 workdir)
    failed = [result for result in results if result.verdict == suite_results.FAIL]
    outcome.record(verdict_name, not failed, "; ".join(f"{result.name}: {result.detail}" for result in failed))
    init_runs = linux_runs.split("".join(log.com1 for log in run.boots))
    segments = init_runs[-1].segments if init_runs else {}
    if failed or not all(scenario in segments for scenario in scenarios):
        return
    if "bench-exchange" in scenarios:
        outcome.exchange[name].append(bench_exchange.parse(segments["bench-exchange"]))
    if labels:
        outcome.labels.setdefault(labels, []).append(bench_labels.parse(segments["bench-labels"]))


def exchange_medians(outcome: Outcome, name: str) -> dict:
    """ns per null SMI, AML exchange and raw exchange: the median over every round of every boot."""
    rounds = [row for seen in outcome.exchange.get(name, []) for row in seen.rounds]
    return {kind: statistics.median(row[kind] for row in rounds) for kind in bench_exchange.KINDS} if rounds else {}


def exchange_us(outcome: Outcome, name: str) -> dict:
    """The medians in us, None where no boot measured them."""
    result = exchange_medians(outcome, name)
    return {kind: result[kind] / 1000 if kind in result else None for kind in bench_exchange.KINDS}


def label_medians(outcome: Outcome, platform: str) -> dict:
    """command -> {"ms": median time, "total"/"size"/"read"/"write": median _DSM calls, "runs"}."""
    found = {}
    for command in LABEL_COMMANDS:
        times, calls = [], []
        for seen in outcome.labels.get(platform, []):
            for label, (ns, _) in seen.times.items():
                stem, _, round_ = label.rpartition("-")
                if label == command or (stem == command and round_.isdigit()):
                    times.append(ns / 1e6)
                    calls.append(seen.calls.get(label, {}))
        if times:
            found[command] = {"ms": statistics.median(times), "runs": len(times),
                              **{key: statistics.median(call.get(key, 0) for call in calls)
                                 for key in ("total", "size", "read", "write")}}
    return found


def per_transfer(medians: dict) -> dict:
    """ms of a Get Label Data call: "further", each further call of a whole-area read (its time beyond the
    one-page read's, over its further calls); "bytes", what the page's bytes add to one call against the few
    bytes' read. None where a figure is missing."""
    whole, page, small = (medians.get(command, {}) for command in ("read-labels", "read-page", "read-small"))
    calls = whole.get("read", 0) - page.get("read", 0)
    return {"further": (whole["ms"] - page["ms"]) / calls if calls > 0 else None,
            "bytes": page["ms"] - small["ms"] if page and small else None}


def peer_view(outcome: Outcome, platform: str) -> dict:
    """What ndctl list -DH showed of the platform's DIMM in its first boot, and the DIMM's _DSM mask."""
    seen = outcome.labels.get(platform, [])
    if not seen:
        return {}
    listing = seen[0].view.json.get("list-DH")
    dimm = listing[0] if isinstance(listing, list) and listing else listing if isinstance(listing, dict) else {}
    return {"health": "health" in dimm, "dsm_mask": seen[0].view.dimm.get("nfit/dsm_mask", "")}


# ---- Figures ----

def access_floor(size: int) -> int:
    """Port accesses the design cannot do without for one message of size bytes."""
    return 2 * size + CHECKS_PER_CHUNK * math.ceil(size / CHUNK) + CHECKS_PER_CALL


def counter(outcome: Outcome, console: str, name: str, key: str):
    entry = outcome.host.get(console, {}).get(name)
    if entry is None or entry.get("error_occurred"):
        return None
    return entry.get(key)


def ratio(value, base):
    if value is None or base is None or base == 0:
        return None
    return value / base


def fmt(value, digits: int = 2) -> str:
    if value is None:
        return "n/a"
    if isinstance(value, int) or float(value).is_integer():
        return f"{int(value)}"
    return f"{value:.{digits}f}"


def platform_medians(outcome: Outcome, name: str) -> dict:
    """Medians over the boots of one dispatched image's LoadImage, StartImage and
    their sum, and the least and largest StartImage; empty without boots."""
    samples = outcome.platform.get(name, {})
    load, start = samples.get("LoadImage", []), samples.get("StartImage", [])
    if not start:
        return {}
    return {"LoadImage": statistics.median(load), "StartImage": statistics.median(start),
            "total": statistics.median(a + b for a, b in zip(load, start)), "min": min(start), "max": max(start),
            "boots": len(start)}


def figures(outcome: Outcome) -> list:
    """Every figure as a row: item, name, value, unit, floor, peer and the ratios."""
    rows = []

    def add(item, name, value, unit, floor=None, peer=None):
        rows.append({"item": item, "figure": name, "value": value, "unit": unit, "floor": floor, "peer": peer,
                     "ratio_to_floor": ratio(value, floor), "ratio_to_peer": ratio(value, peer)})

    for key, unit in (("port_accesses", "port accesses/DEBUG"), ("firmware_calls", "firmware calls/DEBUG")):
        add(1, f"suppressed {key}", counter(outcome, "mirrored", "suppressed", key), unit, 0,
            counter(outcome, "stock", "suppressed", key))
    add(1, "settled query instructions", outcome.settled_query, "instructions", SETTLED_QUERY_FLOOR)
    add(1, "suppressed host time", counter(outcome, "mirrored", "suppressed", "cpu_time"), "ns/DEBUG", None,
        counter(outcome, "stock", "suppressed", "cpu_time"))

    for size in MESSAGE_SIZES:
        name = f"emitted/{size}"
        ours = counter(outcome, "mirrored", name, "port_accesses")
        stock = counter(outcome, "stock", name, "port_accesses")
        add(2, f"emitted {size} B", ours, "port accesses/message", access_floor(size),
            None if stock is None else 2 * stock)

    for rate in LINE_RATES:
        name = f"throughput/{rate}"
        add(3, f"throughput {rate} bit/s", counter(outcome, "mirrored", name, "bytes_per_second"), "bytes/s",
            rate / BITS_PER_CHARACTER, counter(outcome, "stock", name, "bytes_per_second"))

    platform = {name: platform_medians(outcome, name) for name in PLATFORM_IMAGES}
    for key in ("StartImage", "total"):
        add(4, f"dispatched {key}", platform["PmemAcpiLink"].get(key), "us", None,
            platform["ReferenceDriver"].get(key))
    reference = outcome.startup.get("reference", {}).get("total")
    for kind in STARTUP_KINDS[:2]:
        add(4, f"start-up {kind}", outcome.startup.get(kind, {}).get("total"), "TSC ticks", None, reference)

    for target in ("DEBUG", "RELEASE"):
        ours = outcome.sizes.get((target, "PmemAcpiLink"), {})
        ref = outcome.sizes.get((target, "ReferenceDriver"), {})
        for key, what in (("file", "image"), ("text", ".text"), ("data", ".data")):
            add(5, f"{target} {what}", ours.get(key), "bytes", None, ref.get(key))

    for name in outcome.exchange:
        us = exchange_us(outcome, name)
        add(6, f"{name} null SMI", us["null"], "us")
        add(6, f"{name} raw exchange", us["raw"], "us", None, us["null"])
        add(6, f"{name} exchange through the AML", us["aml"], "us", None, us["null"])

    peer = label_medians(outcome, "qemu")
    for command, result in label_medians(outcome, "reference").items():
        theirs = peer.get(command, {})
        add(7, f"{command} time", result["ms"], "ms", None, theirs.get("ms"))
        add(7, f"{command} _DSM calls", result["total"], "calls", None, theirs.get("total"))
    ours, theirs = per_transfer(label_medians(outcome, "reference")), per_transfer(peer)
    add(7, "further Get Label Data call", ours["further"], "ms", None, theirs["further"])
    add(7, f"{bench_labels.PAGE_BYTES - bench_labels.SMALL_BYTES} more bytes in one call", ours["bytes"], "ms", None,
        theirs["bytes"])
    return rows


def write_csv(rows: list, path: pathlib.Path) -> None:
    with open(path, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0].keys()))
        writer.writeheader()
        for row in rows:
            writer.writerow({key: "" if value is None else value for key, value in row.items()})


def markdown(outcome: Outcome, loads: int, console: str) -> str:
    lines = [f"The driver image of items 4 and 5 links {console}.\n"]

    def table(header: list, body: list) -> None:
        lines.append("| " + " | ".join(header) + " |")
        lines.append("|" + "|".join("---" for _ in header) + "|")
        for row in body:
            lines.append("| " + " | ".join(row) + " |")
        lines.append("")

    m, s = "mirrored", "stock"
    lines.append("**1. Suppressed message** (level DEBUG_INFO, current level DEBUG_ERROR, policy settled)\n")
    table(["per DEBUG", "mirrored (ours)", "floor", "stock"], [
        ["port accesses", fmt(counter(outcome, m, "suppressed", "port_accesses")), "0",
         fmt(counter(outcome, s, "suppressed", "port_accesses"))],
        ["firmware calls", fmt(counter(outcome, m, "suppressed", "firmware_calls")), "0",
         fmt(counter(outcome, s, "suppressed", "firmware_calls"))],
        ["host ns", fmt(counter(outcome, m, "suppressed", "cpu_time"), 1), "-",
         fmt(counter(outcome, s, "suppressed", "cpu_time"), 1)],
        ["instructions of the settled level query in the DEBUG image", fmt(outcome.settled_query),
         str(SETTLED_QUERY_FLOOR), "-"],
    ])

    lines.append("**2. Emitted message, UARTs always ready** (port accesses per message; floor = 2/byte + "
                 "3 per 16-byte chunk + 2 per call; stock = its one-UART count doubled)\n")
    body = []
    for size in MESSAGE_SIZES:
        name = f"emitted/{size}"
        ours = counter(outcome, m, name, "port_accesses")
        stock = counter(outcome, s, name, "port_accesses")
        stock2 = None if stock is None else 2 * stock
        body.append([str(size), fmt(ours), fmt(ratio(ours, size)), str(access_floor(size)),
                     fmt(ratio(ours, access_floor(size)), 3), fmt(stock2), fmt(ratio(ours, stock2), 3)])
    table(["bytes", "ours", "ours/byte", "floor", "ours/floor", "stock x2", "ours/stock x2"], body)

    lines.append("**3. Line throughput, timed UART** (1 us per port access, 16-byte FIFO, 8N1, a stream of "
                 "64-byte lines; floor = the line rate)\n")
    body = []
    for rate in LINE_RATES:
        name = f"throughput/{rate}"
        ours = counter(outcome, m, name, "fraction")
        stock = counter(outcome, s, name, "fraction")
        body.append([str(rate), fmt(rate / BITS_PER_CHARACTER, 0),
                     fmt(counter(outcome, m, name, "bytes_per_second"), 1), fmt(ours, 4),
                     fmt(counter(outcome, s, name, "bytes_per_second"), 1), fmt(stock, 4)])
    table(["bit/s", "floor bytes/s", "ours bytes/s", "ours fraction", "stock bytes/s", "stock fraction"], body)

    reference = platform_medians(outcome, "ReferenceDriver")
    lines.append(f"**4a. Start-up in the platform** (both images dispatched from the DXE volume of the "
                 f"performance build of the OVMF platform; the DXE core's LoadImage and StartImage records, "
                 f"read with the shell's dp, in us of the ACPI PM timer; median of "
                 f"{reference.get('boots', 0)} boots, each a power-on)\n")
    body = []
    for name, label in PLATFORM_IMAGES.items():
        result = platform_medians(outcome, name)
        body.append([label, fmt(result.get("LoadImage"), 1), fmt(result.get("StartImage"), 1),
                     f"{fmt(result.get('min'))}-{fmt(result.get('max'))}", fmt(result.get("total"), 1),
                     fmt(ratio(result.get("StartImage"), reference.get("StartImage")), 2),
                     fmt(ratio(result.get("total"), reference.get("total")), 2)])
    table(["image", "LoadImage us", "StartImage us", "StartImage least-largest", "total us",
           "StartImage/reference", "total/reference"], body)

    lines.append(f"**4b. Start-up loaded from the shell of Debian's OVMF** (TSC ticks, emulated under TCG; "
                 f"median of {loads} loads in one boot; LoadImage from memory plus StartImage)\n")
    reference = outcome.startup.get("reference", {})
    ticks_per_ms = outcome.startup.get("ticks_per_ms")
    body = []
    for kind in STARTUP_KINDS:
        result = outcome.startup.get(kind, {})
        total = result.get("total")
        micros = None if total is None or not ticks_per_ms else total * 1000 / ticks_per_ms
        body.append([kind, fmt(result.get("load")), fmt(result.get("start")), fmt(total), fmt(micros, 0),
                     fmt(ratio(total, reference.get("total")), 2),
                     fmt(ratio(result.get("start"), reference.get("start")), 2)])
    table(["image", "LoadImage", "StartImage", "total", "total us", "total/reference", "StartImage/reference"],
          body)
    lines.append(f"TSC rate against the firmware's Stall: {fmt(ticks_per_ms)} ticks/ms; one port read (CMOS "
                 f"data port) costs {fmt(outcome.startup.get('ticks_per_port_access'))} ticks.\n")

    lines.append("**5. Size** (bytes; the PE32+ file, whose sections are padded to 4 KiB pages, and the content "
                 "of its .text (code and read-only data) and .data (data and .bss) sections)\n")
    body = []
    for target in ("DEBUG", "RELEASE"):
        ours = outcome.sizes.get((target, "PmemAcpiLink"), {})
        ref = outcome.sizes.get((target, "ReferenceDriver"), {})
        for key, what in (("file", "image file"), ("text", ".text"), ("data", ".data")):
            body.append([target, what, fmt(ours.get(key)), fmt(ref.get(key)), fmt(ratio(ours.get(key), ref.get(key)))])
    table(["target", "part", "PmemAcpiLink", "reference", "ratio"], body)

    lines.append("**6. An exchange against a null SMI** (Linux on 2 processors, in one boot of each variant: in "
                 f"each of {bench_exchange.ROUNDS} rounds {bench_exchange.SMIS} SMIs of an APM value no handler "
                 f"serves, {bench_exchange.SMIS} exchanges through the AML (reads of _SUN) and "
                 f"{bench_exchange.SMIS} exchanges raised from user space without the AML, in turns; us each, "
                 "median over the rounds of every boot)\n")
    body = []
    for name in outcome.exchange:
        us = exchange_us(outcome, name)
        rounds = sum(len(seen.rounds) for seen in outcome.exchange.get(name, []))
        body.append([name, str(rounds), fmt(us["null"], 1), fmt(us["raw"], 1), fmt(us["aml"], 1),
                     fmt(ratio(us["raw"], us["null"]), 2), fmt(ratio(us["aml"], us["null"]), 2),
                     fmt(ratio(us["aml"], us["raw"]), 2)])
    table(["variant", "rounds", "null SMI us", "raw exchange us", "AML exchange us", "raw/null", "AML/null",
           "AML/raw"], body)

    reference, peer = label_medians(outcome, "reference"), label_medians(outcome, "qemu")
    boots = len(outcome.labels.get("reference", []))
    lines.append(f"**7. Label commands: the NVDIMM reference against QEMU's NVDIMM** (the same kernel, initramfs "
                 f"and ndctl; {REFERENCE_VARIANT} against {PEER_VARIANT}'s OVMF with `-device nvdimm,label-size="
                 f"{PEER_LABEL_KIB}K`; {boots} boots of each, alternating, each running init-labels, a raw "
                 f"namespace and {bench_labels.ROUNDS} reads of the first {bench_labels.SMALL_BYTES} bytes "
                 f"(read-small), of the first {bench_labels.PAGE_BYTES} (read-page), of the whole area and "
                 "whole-area writes; ms from the fork of ndctl to its end, median; _DSM calls from nfit's debug line "
                 "of each call, median)\n")
    body = []
    for command in LABEL_COMMANDS:
        ours, theirs = reference.get(command, {}), peer.get(command, {})
        body.append([command, fmt(ours.get("ms"), 1), fmt(theirs.get("ms"), 1),
                     fmt(ratio(ours.get("ms"), theirs.get("ms")), 2),
                     *(f"{fmt(side.get('total'))} ({fmt(side.get('size'))}/{fmt(side.get('read'))}/"
                       f"{fmt(side.get('write'))})" for side in (ours, theirs))])
    table(["command", "reference ms", "QEMU ms", "reference/QEMU", "reference _DSM calls (size/read/write)",
           "QEMU _DSM calls (size/read/write)"], body)
    ours, theirs = per_transfer(reference), per_transfer(peer)
    lines.append(f"Each Get Label Data call of a whole-area read beyond the one-page read's: {fmt(ours['further'], 2)}"
                 f" ms on the reference, {fmt(theirs['further'], 2)} ms on QEMU's NVDIMM "
                 f"({fmt(ratio(ours['further'], theirs['further']), 2)}); of one call, "
                 f"{bench_labels.PAGE_BYTES} bytes against {bench_labels.SMALL_BYTES} (read-page less read-small): "
                 f"{fmt(ours['bytes'], 2)} ms on the reference, {fmt(theirs['bytes'], 2)} ms on QEMU's NVDIMM.\n")
    for platform, what in (("reference", "the reference"), ("qemu", "QEMU's NVDIMM")):
        view = peer_view(outcome, platform)
        if view:
            lines.append(f"{what}: `ndctl list -DH` {'shows' if view['health'] else 'shows no'} health; "
                         f"the DIMM's dsm_mask {view['dsm_mask'] or 'n/a'}.\n")
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=pathlib.Path, required=True, help="the package's build directory")
    parser.add_argument("--smoke", action="store_true", help="each benchmark once, with tiny counts")
    parser.add_argument("--results", type=pathlib.Path, help="where --smoke writes bench.json")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--loads", type=int, help=f"loads of each image in OVMF (default {DEFAULT_LOADS})")
    parser.add_argument("--boots", type=int, help=f"boots of the platform (default {DEFAULT_BOOTS})")
    parser.add_argument("--rounds", type=int, help=f"boots of each Linux platform (default {DEFAULT_ROUNDS})")
    parser.add_argument("--cache", type=pathlib.Path, default=pathlib.Path.home() / ".cache" / "pmem-acpi-link",
                        help="the Linux client's cache (kernel, packages)")
    args = parser.parse_args()
    loads = args.loads or (1 if args.smoke else DEFAULT_LOADS)
    boots = args.boots or (1 if args.smoke else DEFAULT_BOOTS)
    rounds = args.rounds or (1 if args.smoke else DEFAULT_ROUNDS)
    outdir = args.build / ("bench-smoke" if args.smoke else "bench")
    outdir.mkdir(parents=True, exist_ok=True)

    outcome = Outcome()
    error = build_host_benchmarks(args.jobs)
    outcome.record("build", not error, error)
    if not error:
        run_host_benchmarks(harness_firmware.package_images(args.build / "Bench", "NOOPT"), outdir, args.smoke, outcome)
    measure_sizes(args.build, outcome)
    settled_query_instructions(args.build, outcome)
    measure_platform_startup(args.jobs, boots, outcome)
    measure_startup(args.build, loads, outcome)
    measure_linux(args.build, args.cache, args.jobs, rounds, args.smoke, outcome)

    rows = figures(outcome)
    write_csv(rows, outdir / "results.csv")
    (outdir / "results.md").write_text(markdown(outcome, loads, linked_console(args.build)))
    print(f"bench: results in {outdir / 'results.md'} and {outdir / 'results.csv'}")
    if not args.smoke:
        print((outdir / "results.md").read_text())
    found = [verdict(name, True) for name in outcome.passed] + [verdict(name, False) for name in outcome.failures]
    if args.results:
        return suite_results.write(args.results, "bench", found, quiet=True)
    print(f"bench: {len(outcome.passed)} passed, {len(outcome.failures)} failed")
    return 1 if outcome.failures else 0


if __name__ == "__main__":
    sys.exit(main())
