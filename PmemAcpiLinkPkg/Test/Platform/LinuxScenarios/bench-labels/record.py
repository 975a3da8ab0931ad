# bench-labels: the benchmark's label commands on an NVDIMM, each timed by
# the benchmarks' helper and counted in the _DSM calls that Linux's nfit
# driver logged; Test/Benchmark/bench.py runs it on the NVDIMM reference and
# on QEMU's own NVDIMM and takes the medians.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The bench-labels scenario."""
import dataclasses

from Platform.LinuxClient import nvdimm_view
from Platform.LinuxClient.record import LinuxScenario, Needs, OsBoot, Verdict

from Platform.LinuxScenarios import bench_exchange

ROUNDS = 5
SET_UP = ("init-labels", "create-namespace")
COMMANDS = ("read-small", "read-page", "read-labels", "write-labels")
# One Get Label Data call each: a few bytes, and under the largest transfer of either platform (QEMU's: its
# 4 KiB DSM page less its header).
SMALL_BYTES, PAGE_BYTES = 64, 4000
# nfit's debug line of every _DSM call; the default ring would wrap over a run's.
LOG_BUFFER = "log_buf_len=8M"


@dataclasses.dataclass
class Timed:
    """The view; each label's (ns, exit status) and its _DSM calls by kind (total, size, read, write)."""
    view: nvdimm_view.Seen
    times: dict = dataclasses.field(default_factory=dict)
    calls: dict = dataclasses.field(default_factory=dict)


def labels() -> list:
    """Every timed command's label, in order."""
    return [*SET_UP, *(f"{command}-{round_}" for round_ in range(1, ROUNDS + 1) for command in COMMANDS)]


def parse(segment) -> Timed:
    seen = Timed(nvdimm_view.parse(segment))
    for rest in segment.tagged("bench"):
        fields = rest.split()
        if fields[:1] == ["time"] and len(fields) == 5 and fields[2].isdigit():
            seen.times[fields[1]] = (int(fields[2]), int(fields[4]))
        elif fields[:1] == ["dsm"] and len(fields) == 10 and all(value.isdigit() for value in fields[3::2]):
            seen.calls[fields[1]] = dict(zip(fields[2::2], map(int, fields[3::2])))
    return seen


def _measured(seen: Timed, context) -> tuple:
    missing = [label for label in labels() if seen.times.get(label, (0, 1))[1] != 0
               or not seen.calls.get(label, {}).get("total")]
    return not missing, (f"{len(labels())} commands timed, each with its _DSM calls" if not missing else
                         f"failed or without _DSM calls: {', '.join(missing)}")


RECORD = LinuxScenario(
    "bench-labels", f"the label area initialised, a namespace created, {ROUNDS} reads of a few bytes, of a page, of "
                    "the whole area, and whole-area writes, timed",
    parse=parse,
    verdicts=(Verdict("linux.bench-labels-measured", _measured),),
    family=nvdimm_view.FAMILY,
    shown=("linux.bench-labels-measured",),
    needs=Needs(programs=(bench_exchange.HELPER,)),
    numbers=(("BENCH_LABEL_ROUNDS", ROUNDS), ("BENCH_SMALL_BYTES", SMALL_BYTES),
             ("BENCH_PAGE_BYTES", PAGE_BYTES)),
    boot=OsBoot(kernel_words=(LOG_BUFFER,)))
