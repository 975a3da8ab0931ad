# The one runner of the Linux scenarios: it splits a serial log into the runs
# of init (from each "PMX-LINUX begin" to the next: a log holds several when
# Linux resets the machine, and one run goes on in the next QEMU process's log
# after a resume), reads the lines init prints itself, and splits each run
# into its scenarios (from init's "scenario <name>" line to the next; a run
# that hands the machine to another kernel ends there, and the next kernel's
# run goes on with the scenarios after the one that handed over). One
# rule gives each scenario its run: the last run that ran it. A scenario that
# no run ran fails each of its verdicts with the reason. The run verdicts of
# the scenarios are judged once, over the runs the scenarios were judged in
# and, failing, over each boot of the plan none of whose scenarios ran.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Init runs in a serial log, the segments of their scenarios, and the judging of scenario records."""
import dataclasses
import re
import time
import traceback
import typing

from Harness.boot import ANSI_ESCAPE
from Harness.results import FAIL, Result, verdict

MARK = "PMX-LINUX"


@dataclasses.dataclass
class Ssdt:
    """An ACPI table that holds the name PMXA or the test device's _HID, as init found it."""
    file: str
    oem_id: str
    table_id: str
    length: int
    checksum: int      # the sum of its bytes modulo 256
    pmxa: int          # how many times it holds Name (PMXA, <DWord>)
    at: int            # the first one's offset in the table
    value: int         # and its value
    placeholder: int   # how many times it holds the unpatched placeholder's bytes
    hid: int           # how many times it holds the _HID string


SSDT_LINE = re.compile(r"^(?P<file>\S+) oem-id=(?P<oem>\S+) table-id=(?P<table>\S+) length=(?P<length>\d+)"
                       r" checksum=(?P<checksum>\d+) pmxa=(?P<pmxa>\d+) at=(?P<at>0x[0-9a-fA-F]+)"
                       r" value=(?P<value>0x[0-9a-fA-F]+) placeholder=(?P<placeholder>\d+) hid=(?P<hid>\d+)$")


@dataclasses.dataclass
class Segment:
    """A scenario's own lines in one init run, (tag, rest) each."""
    name: str
    lines: list = dataclasses.field(default_factory=list)

    def tagged(self, tag: str) -> list:
        """The rest of every line of this tag, in order."""
        return [rest for line_tag, rest in self.lines if line_tag == tag]


@dataclasses.dataclass
class InitRun:
    """One run of init, and what init printed itself in it (see LinuxInit/init)."""
    begun: bool = False
    ended: bool = False
    kernel: str = ""
    cmdline: str = ""
    address: str = ""          # "0x...", "missing" or "invalid <value>"
    address_from: str = ""     # "ssdt <file>" or "cmdline"
    ssdts: list = dataclasses.field(default_factory=list)      # Ssdt per table holding PMXA or the device's _HID
    ssdt_none: str = ""        # the number of SSDTs, when none of them holds either
    modules: list = dataclasses.field(default_factory=list)    # (name, "loaded" or "failed ...")
    scenario_errors: list = dataclasses.field(default_factory=list)   # why a scenario did not run or end well
    acpi_messages: list = dataclasses.field(default_factory=list)
    acpi_count: typing.Optional[int] = None      # init's count of them; None when it printed none
    nvdimm_messages: list = dataclasses.field(default_factory=list)
    nvdimm_count: typing.Optional[int] = None
    segments: dict = dataclasses.field(default_factory=dict)  # scenario name: Segment, in the order run
    lines: int = 0
    last: str = ""
    handover: str = ""         # how the machine went to another kernel, whose run goes on (see init's handover)
    no_run: str = ""           # why there is no init output, when there is none
    panic: str = ""            # a kernel panic after init began (init exited or was killed)


def clean(text: str) -> str:
    """Serial text as plain lines: no escape sequences, no CR."""
    return ANSI_ESCAPE.sub("", text).replace("\r", "")


def absence(text: str) -> str:
    """How far a boot got that left no init output."""
    panic = re.search(r"^.*Kernel panic.*$", text, re.M)
    if panic:
        return f"the kernel panicked before init printed anything: {panic.group(0).strip()}"
    if re.search(r"^.*Linux version \S+", text, re.M):
        return f"the kernel started but its init printed no '{MARK} begin'"
    return "no Linux output in the serial log: the kernel never started"


def progress(run: InitRun) -> str:
    """How far init got in a run."""
    if not run.begun:
        return run.no_run
    if not run.ended and run.handover:
        return f"init handed the machine over ({run.handover}) after {', '.join(run.segments) or 'no scenario'}"
    if not run.ended:
        panic = f"; then {run.panic}" if run.panic else ""
        return f"init stopped early, last line: {run.last or f'{MARK} begin'}{panic}"
    if run.scenario_errors:
        return f"init reached its end, but its scenario did not: {'; '.join(run.scenario_errors)}"
    return "init reached its end"


def _read(lines: list) -> InitRun:
    """One run's lines after its begin marker."""
    run, segment = InitRun(begun=True), None
    for line in lines:
        if line.startswith("Kernel panic") or "] Kernel panic" in line:
            run.panic = line
        if not line.startswith(f"{MARK} "):
            continue
        tag, _, rest = line[len(MARK) + 1:].partition(" ")
        fields = rest.split()
        run.lines += 1
        run.last = line
        if tag == "scenario" and fields:
            segment = run.segments[fields[0]] = Segment(fields[0])
        elif tag == "end":
            run.ended = True
        elif tag == "handover":
            run.handover = rest
        elif tag == "kernel":
            run.kernel = rest
        elif tag == "cmdline":
            run.cmdline = rest
        elif tag == "address":
            run.address = rest
        elif tag == "address-from":
            run.address_from = rest
        elif tag == "ssdt":
            match = SSDT_LINE.match(rest)
            if match:
                run.ssdts.append(Ssdt(match.group("file"), match.group("oem"), match.group("table"),
                                      *(int(match.group(key), 0) for key in ("length", "checksum", "pmxa", "at",
                                                                             "value", "placeholder", "hid"))))
            elif fields[:1] == ["none"]:
                run.ssdt_none = rest[len("none"):].strip()
        elif tag == "module" and len(fields) >= 2:
            run.modules.append((fields[0], " ".join(fields[1:])))
        elif tag == "scenario-error":
            run.scenario_errors.append(rest)
        elif tag == "acpi-message":
            run.acpi_messages.append(rest)
        elif tag == "acpi-messages" and rest.isdigit():
            run.acpi_count = int(rest)
        elif tag == "nvdimm-message":
            run.nvdimm_messages.append(rest)
        elif tag == "nvdimm-messages" and rest.isdigit():
            run.nvdimm_count = int(rest)
        elif segment is not None:
            segment.lines.append((tag, rest))
    return run


class Watch:
    """While a QEMU process runs: the scenario that ran past its own bound (its record's OsBoot.seconds), from
    init's lines in COM1 as they come. A scenario runs from its "scenario <name>" line to init's next scenario,
    end, hand-over or begin; a kernel or firmware starting between runs counts for none."""

    def __init__(self, bounds: dict, clock=time.monotonic):
        self.bounds, self.clock = bounds, clock    # bounds: scenario name -> seconds
        self.lines = 0                             # the COM1 lines already read
        self.current = None                        # (name, when its line was seen)
        self.fired = ""                            # the reason it gave to stop the process

    def __call__(self, serial_text: str) -> str:
        complete = clean(serial_text).split("\n")[:-1]   # the last line may be half-written
        for line in (line.strip() for line in complete[self.lines:]):
            if not line.startswith(f"{MARK} "):
                continue
            tag, _, rest = line[len(MARK) + 1:].partition(" ")
            if tag == "scenario" and rest:
                self.current = (rest.split()[0], self.clock())
            elif tag in ("end", "handover", "begin"):
                self.current = None
        self.lines = max(self.lines, len(complete))
        if self.current:
            name, since = self.current
            bound = self.bounds.get(name)
            if bound is not None and self.clock() - since > bound:
                self.fired = f"scenario {name} ran past its bound of {bound} s"
        return self.fired


def running(serial_text: str) -> str:
    """Which scenario was running when the log stops, as init's "scenario <name>" lines show it."""
    runs = split(serial_text)
    if not runs:
        return absence(clean(serial_text))
    last = runs[-1]
    if last.ended:
        return "init had reached its end"
    if not last.segments:
        return f"no scenario had begun; {progress(last)}"
    return f"scenario {list(last.segments)[-1]} was running"


def split(serial_text: str) -> list:
    """Every run of init in the log, in order."""
    lines = [line.strip() for line in clean(serial_text).split("\n")]
    begins = [index for index, line in enumerate(lines) if line == f"{MARK} begin"]
    return [_read(lines[start + 1:end]) for start, end in zip(begins, [*begins[1:], len(lines)])]


@dataclasses.dataclass
class Context:
    """What a verdict may look at besides its scenario's parsed output."""
    run: InitRun                      # the run the scenario was judged in
    address: typing.Optional[int]     # the block's address as the firmware published it; None: not known
    runs: list                        # every run of the log
    index: int = 0                    # the run's place among them
    scenario: str = ""
    records: dict = dataclasses.field(default_factory=dict)   # name: LinuxScenario of the scenarios judged
    # What each QEMU process of the scenario left (Harness.boot.BootLog: its platform log .debug, its QMP
    # .events, its launch .error), in order; empty where the judging has no boots.
    processes: list = dataclasses.field(default_factory=list)

    def before(self, name: str):
        """The parsed output of scenario name in the last run that ran it before this scenario (earlier in this
        run, or in an earlier run); None when none did or it is not among the scenarios judged."""
        if name not in self.records:
            return None
        for index in range(self.index, -1, -1):
            order = list(self.runs[index].segments)
            if name in order and (index < self.index or order.index(name) < order.index(self.scenario)):
                return self.records[name].parse(self.runs[index].segments[name])
        return None


def _checked(name: str, check, *arguments) -> Result:
    try:
        return verdict(name, *check(*arguments))
    except Exception:  # a verdict that breaks fails alone
        return Result(name, FAIL, traceback.format_exc(limit=3).strip().replace("\n", " | "))


def judge(serial_text: str, plan, address: typing.Optional[int], processes: list = ()) -> list:
    """The Results of the scenarios of an OsPlan on a serial log that holds every init run of its boots;
    processes are the BootLogs of its QEMU processes, for the verdicts that look at the firmware's side."""
    records = plan.records()
    names = [v.name for record in records for v in record.verdicts]
    run_verdicts = list(dict.fromkeys(v for record in records for v in record.run_verdicts))
    names += [v.name for v in run_verdicts]
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        raise ValueError(f"verdicts named by more than one of {[r.name for r in records]}: {repeated}")
    runs = split(serial_text)
    by_name = {record.name: record for record in records}
    results, judged = [], []
    for boot in plan.boots():
        ran_any = False
        for record in boot.scenarios:
            ran = [index for index, run in enumerate(runs) if record.name in run.segments]
            if not ran:
                reason = (f"no run of init in the log ran {record.name} (pmx.scenario=); the last:"
                          f" {progress(runs[-1])}" if runs else absence(clean(serial_text)))
                results += [verdict(v.name, False, reason) for v in record.verdicts]
                continue
            ran_any, run = True, runs[ran[-1]]
            if all(run is not other for other in judged):
                judged.append(run)
            context = Context(run, address, runs, ran[-1], record.name, by_name, list(processes))
            try:
                parsed = record.parse(run.segments[record.name])
            except Exception:  # a parser that breaks fails the scenario's verdicts, not the run
                broken = traceback.format_exc(limit=3).strip().replace("\n", " | ")
                results += [Result(v.name, FAIL, f"its parser broke: {broken}") for v in record.verdicts]
                continue
            results += [_checked(v.name, v.check, parsed, context) for v in record.verdicts]
        if not ran_any:
            # A boot none of whose scenarios ran: init's own lines of it are missing too.
            judged.append(InitRun(no_run=f"no run of init in the log ran {', '.join(r.name for r in boot.scenarios)}"
                                         f" (pmx.scenario=); the last: {progress(runs[-1])}" if runs
                                  else absence(clean(serial_text))))
    for run_verdict in run_verdicts:
        found = [_checked(run_verdict.name, run_verdict.check, run,
                          Context(run, address, runs, next((i for i, other in enumerate(runs) if other is run), 0),
                                  processes=list(processes)))
                 for run in judged]
        details = list(dict.fromkeys(result.detail for result in found))
        results.append(verdict(run_verdict.name, all(result.verdict != FAIL for result in found), "; ".join(details)))
    return results
