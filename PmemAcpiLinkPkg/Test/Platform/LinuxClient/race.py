# The attack family: the helper program that races a request's words against
# its SMI (LinuxInit/programs/pmx-attack.c, built from source for the
# initramfs), how its lines are read, and the checks of what it saw: every
# answer one of the two valid ones, no byte of the block changed beyond the
# response and the rewritten words, nothing stuck.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The attack family's helper, lines and checks."""
import dataclasses
import pathlib
import typing

from . import common
from .record import Program
from .runs import progress

HELPER = Program("usr/bin/pmx-attack",
                 pathlib.Path(__file__).resolve().parents[1] / "LinuxInit" / "programs" / "pmx-attack.c")
# The response's word that counts the requests served: the helper prints its step.
SERVED_WORD = 4


@dataclasses.dataclass
class Race:
    """What the helper printed of one attack."""
    access: str = ""
    reference: list = dataclasses.field(default_factory=list)        # the clean answer's words
    answers: list = dataclasses.field(default_factory=list)          # (count, words)
    summary: typing.Optional[tuple] = None    # (distinct, overflowed, smis, stuck, toggles, ms)
    changed: list = dataclasses.field(default_factory=list)          # (offset, bytes)
    runs: typing.Optional[int] = None


def read(fields: list, race: Race) -> bool:
    """Takes one helper line's fields into race; False when it is not one."""
    kind, rest = (fields[0], fields[1:]) if fields else ("", [])
    if kind == "access" and rest:
        race.access = rest[0]
    elif kind == "reference":
        race.reference = common.words(" ".join(rest))
    elif kind == "answer" and rest and rest[0].isdigit():
        race.answers.append((int(rest[0]), common.words(" ".join(rest[1:]))))
    elif kind == "answers" and len(rest) == 8 and all(rest[i].isdigit() for i in (1, 3, 5, 7)):
        distinct = rest[0].rstrip("+")
        race.summary = (int(distinct) if distinct.isdigit() else None, rest[0].endswith("+"), int(rest[1]),
                        int(rest[3]), int(rest[5]), int(rest[7]))
    elif kind == "changed" and len(rest) == 2 and rest[1].isdigit():
        race.changed.append((int(rest[0], 16), int(rest[1])))
    elif kind == "changed-runs" and rest and rest[0].isdigit():
        race.runs = int(rest[0])
    else:
        return False
    return True


def words_text(values: list) -> str:
    return " ".join(f"{value:08x}" for value in values)


def answers(race: Race, context, reference_fault: str, refusal: dict, names: dict) -> tuple:
    """Every answer the clean one (the reference, its served count one more) or a refusal: the reference's
    words with refusal's {word: allowed values} in place and the count unchanged. reference_fault is what is
    wrong with the reference itself, empty when it is right; names gives a word's name for the details."""
    if race.summary is None:
        return False, f"the helper printed no summary of its SMIs; {progress(context.run)}"
    distinct, overflowed, smis, stuck, toggles, ms = race.summary
    if reference_fault:
        return False, f"the clean request before the attack: {reference_fault}"
    served_once, refused, wrong = 0, 0, []
    for count, answer in race.answers:
        differs = {index for index, (got, clean) in enumerate(zip(answer, race.reference)) if got != clean}
        if len(answer) != len(race.reference):
            wrong.append((count, answer))
        elif differs == {SERVED_WORD} and answer[SERVED_WORD] == 1:
            served_once += count
        elif answer[SERVED_WORD] == 0 and differs - {SERVED_WORD} <= set(refusal) \
                and all(answer[index] in allowed for index, allowed in refusal.items()):
            refused += count
        else:
            wrong.append((count, answer))
    faults = []
    if overflowed:
        faults.append(f"more than {distinct} distinct answers")
    if wrong:
        count, answer = wrong[0]
        named = ", ".join(f"{names.get(index, f'word {index}')} {got:08x} (clean {clean:08x})"
                          for index, (got, clean) in enumerate(zip(answer, race.reference)) if got != clean)
        faults.append(f"{sum(count for count, _ in wrong)} answer(s) are neither the clean answer nor a refusal,"
                      f" e.g. {count} x {named or words_text(answer)}")
    if stuck:
        faults.append(f"{stuck} SMI(s) left the pending mark in place")
    if served_once + refused + sum(count for count, _ in wrong) != smis:
        faults.append(f"the answers add up to {served_once + refused}, not the {smis} SMIs")
    if not served_once or not refused:
        faults.append("the race never gave both a clean and a refused request: it proves nothing")
    seen = (f"{smis} SMIs in {ms} ms against {toggles} rewrites of the request ({race.access}): {served_once}"
            f" served as the clean request, {refused} refused with the status alone")
    return not faults, seen + ("; " + "; ".join(faults) if faults else "")


def block_unchanged(race: Race, context, allowed: tuple) -> tuple:
    """No byte of the block changed over the attack but inside allowed's (start, end, what) ranges."""
    if race.runs is None:
        return False, f"the helper printed no comparison of the block; {progress(context.run)}"
    outside = [f"0x{offset:x} ({length} bytes)" for offset, length in race.changed
               if not any(start <= offset and offset + length <= end for start, end, _ in allowed)]
    if outside or race.runs > len(race.changed):
        return False, f"{race.runs} run(s) of bytes changed, outside {', '.join(w for _, _, w in allowed)}:" \
                      f" {outside[:8]}"
    return True, (f"over the attack only {', '.join(what for _, _, what in allowed)} changed in the block"
                  f" ({race.runs} run(s))")
