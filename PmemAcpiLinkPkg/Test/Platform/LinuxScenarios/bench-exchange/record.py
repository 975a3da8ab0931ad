# bench-exchange: the benchmark's rounds of SMIs that no handler serves,
# exchanges through the AML and exchanges raised without it, timed by the
# benchmarks' helper (LinuxInit/programs/pmx-bench.c); Test/Benchmark/bench.py
# takes their medians.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The bench-exchange scenario."""
import dataclasses
import pathlib

from Platform.LinuxClient import exchange_layout as layout
from Platform.LinuxClient.record import LinuxScenario, Needs, OsBoot, Program, Verdict

HELPER = Program("usr/bin/pmx-bench",
                 pathlib.Path(__file__).resolve().parents[2] / "LinuxInit" / "programs" / "pmx-bench.c")
ROUNDS, SMIS = 7, 40
# An APM value that no platform variant's handler registers: the SMI's entry, dispatch and exit alone.
NULL_APM_COMMAND = 0x7B
SEQUENCE = 0xBE4C0001
KINDS = ("null", "aml", "raw")


@dataclasses.dataclass
class Rounds:
    """ns per SMI or exchange of each kind, one dict a round; the last answers."""
    rounds: list = dataclasses.field(default_factory=list)
    aml: str = ""
    raw: int = None
    stuck: int = None


def parse(segment) -> Rounds:
    seen = Rounds()
    for rest in segment.tagged("bench"):
        fields = rest.split()
        if fields[:1] == ["round"] and len(fields) == 8 and fields[2:7:2] == list(KINDS):
            seen.rounds.append({kind: int(fields[3 + 2 * index]) for index, kind in enumerate(KINDS)})
        elif fields[:1] == ["answers"] and len(fields) == 7:
            seen.aml, seen.raw, seen.stuck = fields[2], int(fields[4], 16), int(fields[6])
    return seen


def _measured(seen: Rounds, context) -> tuple:
    complete = len(seen.rounds) == ROUNDS and all(value > 0 for row in seen.rounds for value in row.values())
    return complete, f"{len(seen.rounds)} of {ROUNDS} rounds of {SMIS} of each kind timed"


def _answered(seen: Rounds, context) -> tuple:
    aml = int(seen.aml) if seen.aml.isdigit() else None
    ok = aml is not None and aml >= layout.RIGHT_ANSWER_FLOOR and seen.raw == layout.STATUS_SUCCESS \
        and seen.stuck == 0
    raw = "none" if seen.raw is None else layout.STATUS_NAMES.get(seen.raw, f"{seen.raw:#x}")
    return ok, f"_SUN's last answer {seen.aml or 'none'}, the raw exchange's {raw}, {seen.stuck} never served"


RECORD = LinuxScenario(
    "bench-exchange", f"{ROUNDS} rounds of {SMIS} null SMIs, exchanges through the AML and raw exchanges, timed",
    parse=parse,
    verdicts=(Verdict("linux.bench-exchange-measured", _measured),
              Verdict("linux.bench-exchange-answered", _answered)),
    family=layout.FAMILY,
    shown=("linux.bench-exchange-measured", "linux.bench-exchange-answered"),
    needs=Needs(programs=(HELPER,)),
    numbers=(("BENCH_ROUNDS", ROUNDS), ("BENCH_SMIS", SMIS), ("BENCH_NULL_APM_COMMAND", NULL_APM_COMMAND),
             ("BENCH_SEQUENCE", SEQUENCE)),
    boot=OsBoot(cpus=2))
