# nvdimm-attack: the reference's label calls raced from two processors, after
# nvdimm. One rewrites a call's Offset (valid, then the label area's end) and
# Length (valid, then 0xFFFFFFF0) in a tight loop through /dev/mem while
# another marks the call pending and raises the SMI thousands of times
# through /dev/port: a Get Label Data, then a Set Label Data of a pattern.
# Every answer is the clean call's or the bad-length status with only the
# status written; nothing else of the block changes; a read changes no label,
# a write only the range it names, which one clean write restores; and Linux's
# view of the DIMM is the same afterwards.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-attack scenario."""
import dataclasses

from LinuxClient import nvdimm_view as view, race
from LinuxScenarios import nvdimm_bad_input as mailbox
from LinuxClient.record import LinuxScenario, Needs, OsBoot, Verdict
from LinuxClient.runs import progress

GET_SMIS, SET_SMIS = 4000, 1000
SEQUENCE = 0xA77A0100
OFFSET, LENGTH = 0x1F000, 0x40               # a range of free label slots
BAD_LENGTH = 0xFFFFFFF0
PATTERN = 0xA77A0000                          # the written words: PATTERN, PATTERN + 1, ...
INPUT_FIELD = 0x20                            # the request's Input: Offset, then Length
HEADER_WORDS = 8                              # the response's header; Output follows
INVALID_INPUT = 3
WORD_NAMES = {0: "State", 1: "Sequence", 2: "DsmStatus", 3: "OutputLength", 4: "Served", 5: "DriverType",
              8: "Output's status", **{HEADER_WORDS + 1 + i: f"Output data word {i}" for i in range(LENGTH // 4)}}
RESPONSE_SPAN = (mailbox.RESPONSE_OFFSET, mailbox.RESPONSE_OFFSET + 4 * (HEADER_WORDS + 1 + LENGTH // 4),
                 "the response")
TOGGLED_SPAN = (mailbox.REQUEST_OFFSET + INPUT_FIELD, mailbox.REQUEST_OFFSET + INPUT_FIELD + 8,
                "the call's Offset and Length")
# A refusal: the bad-length status, an output of the status alone.
REFUSAL = {2: (INVALID_INPUT,), 3: (4,), HEADER_WORDS: (INVALID_INPUT,)}


@dataclasses.dataclass
class Seen:
    view: view.Seen
    races: dict = dataclasses.field(default_factory=dict)       # get, set, restore: race.Race
    labels: dict = dataclasses.field(default_factory=dict)      # label: (md5, range words)
    changes: dict = dataclasses.field(default_factory=dict)     # (label, label): (first, last, count)


def parse(segment) -> Seen:
    seen = Seen(view.parse(segment))
    for rest in segment.tagged("nvdimm-attack"):
        fields = rest.split()
        if fields[:1] in (["get"], ["set"], ["restore"]):
            race.read(fields[1:], seen.races.setdefault(fields[0], race.Race()))
        elif fields[:1] == ["labels"] and len(fields) >= 5 and fields[2] == "md5" and fields[4] == "range":
            seen.labels[fields[1]] = (fields[3], race.common.words(" ".join(fields[5:])))
        elif fields[:1] == ["label-changes"] and len(fields) == 6:
            try:
                seen.changes[(fields[1], fields[2])] = tuple(int(value) for value in fields[3:])
            except ValueError:
                pass
    return seen


def _reference_fault(answer: list, sequence: int, output_length: int, data: list) -> str:
    expected = [mailbox.ANSWERED, sequence, 0, output_length]
    if answer[:4] != expected or answer[HEADER_WORDS:] != [0, *data]:
        return (f"answered {race.words_text(answer)}; expected {race.words_text(expected)} ... status 0 and the"
                f" label words {race.words_text(data)}")
    return ""


def phase(name: str, sequence: int, output_length):
    def check(seen: Seen, context) -> tuple:
        attack, before = seen.races.get(name, race.Race()), seen.labels.get("before")
        if not before:
            return False, f"init printed no label area before the attack; {progress(context.run)}"
        fault = _reference_fault(attack.reference, sequence, output_length, before[1]) if attack.reference \
            else "no answer printed"
        passed, detail = race.answers(attack, context, fault, REFUSAL, WORD_NAMES)
        blocked, unchanged = race.block_unchanged(attack, context, (RESPONSE_SPAN, TOGGLED_SPAN))
        return passed and blocked, f"{detail}; {unchanged}"
    return check


def _labels(seen: Seen, context) -> tuple:
    needed = ("before", "after-get", "after-set", "restored")
    if any(label not in seen.labels for label in needed) or ("before", "after-set") not in seen.changes:
        return False, f"init printed no label area of {[l for l in needed if l not in seen.labels]}; " \
                      f"{progress(context.run)}"
    before, pattern = seen.labels["before"], [PATTERN + i for i in range(LENGTH // 4)]
    first, last, count = seen.changes[("before", "after-set")]
    faults = []
    if seen.labels["after-get"][0] != before[0]:
        faults.append("the raced reads changed the label area")
    if seen.labels["after-set"][1] != pattern:
        faults.append(f"the written range holds {race.words_text(seen.labels['after-set'][1])}, not the pattern")
    if count and not (OFFSET <= first and last < OFFSET + LENGTH):
        faults.append(f"{count} label byte(s) changed from 0x{first:x} to 0x{last:x}, beyond"
                      f" [0x{OFFSET:x}, 0x{OFFSET + LENGTH:x})")
    restore = seen.races.get("restore", race.Race()).reference
    if seen.labels["restored"][0] != before[0] or restore[:3] != [mailbox.ANSWERED, SEQUENCE + 2, 0]:
        faults.append(f"after the clean write back ({race.words_text(restore[:4])}) the area's md5 is"
                      f" {seen.labels['restored'][0]}, {before[0]} before")
    return not faults, "; ".join(faults) or (
        f"the raced reads left the label area as it was (md5 {before[0]}); the raced writes changed {count} byte(s),"
        f" all inside [0x{OFFSET:x}, 0x{OFFSET + LENGTH:x}), which holds the pattern; one clean write restored it")


def _view_after(seen: Seen, context) -> tuple:
    results = [(verdict.name, *verdict.check(seen.view, context)) for verdict in view.view_verdicts(labels=True)]
    failed = [f"{name}: {detail}" for name, passed, detail in results if not passed]
    return not failed, "; ".join(failed) or ("after the attack Linux's view of the DIMM is the same: "
                                             + ", ".join(name.removeprefix("linux.nvdimm-") for name, _, _ in results))


RECORD = LinuxScenario(
    "nvdimm-attack", f"label calls rewritten by one processor while another raises their SMI {GET_SMIS + SET_SMIS}"
                     " times",
    parse=parse,
    verdicts=(Verdict("linux.nvdimm-attack-get", phase("get", SEQUENCE, 4 + LENGTH)),
              Verdict("linux.nvdimm-attack-set", phase("set", SEQUENCE + 1, 4)),
              Verdict("linux.nvdimm-attack-labels", _labels), Verdict("linux.nvdimm-view-after-attack", _view_after)),
    family=view.FAMILY,
    shown=("linux.nvdimm-attack-get", "linux.nvdimm-attack-set", "linux.nvdimm-attack-labels",
           "linux.nvdimm-view-after-attack"),
    needs=Needs(programs=(race.HELPER,)),
    numbers=(("NVDIMM_ATTACK_GET_SMIS", GET_SMIS), ("NVDIMM_ATTACK_SET_SMIS", SET_SMIS),
             ("NVDIMM_ATTACK_SEQUENCE", SEQUENCE), ("NVDIMM_ATTACK_OFFSET", OFFSET), ("NVDIMM_ATTACK_LENGTH", LENGTH),
             ("NVDIMM_ATTACK_BAD_LENGTH", BAD_LENGTH), ("NVDIMM_ATTACK_PATTERN", PATTERN),
             ("NVDIMM_INPUT_FIELD", INPUT_FIELD), ("NVDIMM_RESPONSE_HEADER_WORDS", HEADER_WORDS),
             ("RESPONSE_SERVED_WORD", race.SERVED_WORD)),
    boot=OsBoot(cpus=4))
