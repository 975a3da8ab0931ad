# load: concurrent readers of the device's sun drive exchanges through the
# AML (each read one evaluation of _SUN, which the AML serializes), on as many
# processors, then a UEFI variable is written and read back through
# efivarfs, which goes through OVMF's own SMM variable service.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The load scenario."""
import dataclasses
import re
import typing

from LinuxClient import exchange_layout as layout
from LinuxClient.record import LinuxScenario, Needs, OsBoot, Verdict
from LinuxClient.runs import progress

READERS, READS = 4, 250
EXCHANGES = READERS * READS


@dataclasses.dataclass
class Seen:
    responses: dict                                        # before-load, after-load: Response
    time: tuple = ()                                       # (readers, reads each, uptime before, uptime after)
    answers: dict = dataclasses.field(default_factory=dict)   # reader: [value of sun or "error"]
    efivar: dict = dataclasses.field(default_factory=dict)    # "written"/"read": (name, bytes); "error": text


def parse(segment) -> Seen:
    seen = Seen(layout.responses(segment))
    for rest in segment.tagged("load"):
        fields = rest.split()
        if fields[:1] == ["time"] and len(fields) == 5:
            try:
                seen.time = (int(fields[1]), int(fields[2]), float(fields[3]), float(fields[4]))
            except ValueError:
                pass
        elif fields[:1] == ["answers"] and len(fields) >= 2:
            seen.answers.setdefault(fields[1], []).extend(int(value) if value.isdigit() else value
                                                          for value in fields[2:])
    seen.efivar = efivar_lines(segment)
    return seen


def efivar_lines(segment) -> dict:
    """efivar.sh's lines: "written"/"read": (name, bytes); "error": text."""
    found = {}
    for rest in segment.tagged("efivar"):
        fields = rest.split()
        if fields[:1] == ["error"]:
            found["error"] = rest[len("error"):].strip()
        elif len(fields) >= 2:
            found[fields[0]] = (fields[1], bytes(int(value, 16) for value in fields[2:]
                                                 if re.fullmatch(r"[0-9a-fA-F]{2}", value)))
    return found


def _counter(answer) -> typing.Optional[int]:
    """n of a right answer ~n of _SUN, else None."""
    return answer ^ 0xFFFFFFFF if isinstance(answer, int) and layout.RIGHT_ANSWER_FLOOR <= answer <= 0xFFFFFFFF \
        else None


def _runs(values: list) -> str:
    """Sorted distinct numbers as ranges: 1-3, 7."""
    runs = []
    for value in values:
        if runs and value == runs[-1][1] + 1:
            runs[-1][1] = value
        else:
            runs.append([value, value])
    return ", ".join(f"{start}-{end}" if start != end else f"{start}" for start, end in runs)


def _all_answers(seen: Seen) -> list:
    return [answer for reader in sorted(seen.answers) for answer in seen.answers[reader]]


def _missing(seen: Seen, context) -> str:
    return f"init printed no load {'answers' if seen.time else 'time'}; {progress(context.run)}"


def _answers(seen: Seen, context) -> tuple:
    answers = _all_answers(seen)
    if not seen.time or not answers:
        return False, _missing(seen, context)
    readers, reads, start, end = seen.time
    counters = [_counter(answer) for answer in answers]
    wrong = [answer for answer, n in zip(answers, counters) if n is None]
    right = sorted(n for n in counters if n is not None)
    repeated = sorted({n for n in right if right.count(n) > 1})
    seconds = end - start
    rate = f"{len(answers) / seconds:.0f} exchanges/s in the guest ({seconds:.2f} s)" if seconds > 0 else "no time"
    # The counters go on from the exchange scenario's last one, when it ran before.
    before = context.before("exchange")
    on_demand = [exchange.request.value for exchange in before.on_demand() if exchange.request] if before else []
    faults = []
    if len(answers) != EXCHANGES or readers * reads != EXCHANGES:
        faults.append(f"{len(answers)} answers, {readers} readers of {reads} reads, {EXCHANGES} expected")
    if wrong:
        faults.append(f"{len(wrong)} answers are no ~n of _SUN: {wrong[:5]}")
    if repeated:
        faults.append(f"counters answered more than once: {repeated[:5]}")
    if right and right[-1] - right[0] + 1 != len(right):
        faults.append(f"the counters are not one run: {_runs(sorted(set(right)))[:200]}")
    if right and on_demand and right[0] != max(on_demand) + 1:
        faults.append(f"the first counter is {right[0]}, the last on-demand exchange's was {max(on_demand)}")
    seen_text = (f"{len(answers)} answers from {len(seen.answers)} concurrent readers:"
                 f" ~n for n = {_runs(sorted(set(right)))[:200] or 'none'}; {rate}")
    return not faults, seen_text + ("; " + "; ".join(faults) if faults else ", each once")


def _served(seen: Seen, context) -> tuple:
    answers = _all_answers(seen)
    if not seen.time or not answers:
        return False, _missing(seen, context)
    before, after = seen.responses.get("before-load"), seen.responses.get("after-load")
    if not before or not after:
        return False, "init printed no response before or after the load"
    advanced = (after.served - before.served) & 0xFFFFFFFF
    return advanced == len(answers) == EXCHANGES and after.status == layout.STATUS_SUCCESS, (
        f"SMM's served count went from {before.served} to {after.served} ({advanced}) over"
        f" {len(answers)} reads; last status {layout.status(after.status)}")


def _efivar(seen: Seen, context) -> tuple:
    return efivar_check(seen.efivar, context)


def efivar_check(efivar: dict, context) -> tuple:
    """The variable efivar.sh wrote read back the same."""
    if "error" in efivar:
        return False, f"efivarfs: {efivar['error']}"
    written, read = efivar.get("written"), efivar.get("read")
    if not written or not read:
        return False, f"init printed no variable written and read back; {progress(context.run)}"
    return written == read, (f"{written[0]}: wrote {written[1].hex(' ')}, read back {read[1].hex(' ')} through"
                             " efivarfs (OVMF's SMM variable service)")


RECORD = LinuxScenario(
    "load", f"{READERS} concurrent readers make {EXCHANGES} exchanges; a UEFI variable through efivarfs after them",
    parse=parse,
    verdicts=(Verdict("linux.load-answers", _answers), Verdict("linux.load-served", _served),
              Verdict("linux.efivar-after-load", _efivar)),
    family=layout.FAMILY,
    shown=("linux.load-answers", "linux.load-served", "linux.efivar-after-load"),
    needs=Needs(modules=("efivarfs",)),
    numbers=(("LOAD_READERS", READERS), ("LOAD_READS", READS)),
    boot=OsBoot(cpus=READERS))
