# attack: the test exchange raced from two processors. One rewrites the
# request's data address (inside the block, then just past it) and its
# length (valid, then past the block's end) in a tight loop through
# /dev/mem, while another marks the request pending and raises the test SMM
# consumer's SMI thousands of times through /dev/port. The consumer copies
# the request into SMRAM before it checks it, so every answer is the clean
# request's or a refusal with its status alone, and nothing else of the
# block changes; then one exchange through the AML is answered as usual.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The attack scenario."""
import dataclasses

from LinuxClient import exchange_layout as layout, race
from LinuxClient.record import LinuxScenario, Needs, OsBoot, Verdict
from LinuxClient.runs import progress

SMIS = 4000
SEQUENCE, VALUE = 0xA77A0001, 0x13572468
DATA_LENGTH = 0x100
BAD_LENGTH = 0x40000                        # from the data area, past the block's end
DATA_ADDRESS_FIELD, DATA_LENGTH_FIELD = 0x10, 0x14
BAD_BUFFER, BAD_LENGTH_STATUS = 0x80000003, 0x80000004
WORD_NAMES = {0: "Status", 1: "Sequence", 2: "Result", 3: "DataCrc32", 4: "Served", 5: "DriverType", 6: "Locked",
              7: "Verdict"}
RESPONSE_SPAN = (layout.RESPONSE_OFFSET, layout.RESPONSE_OFFSET + 4 * layout.RESPONSE_WORDS, "the response")
TOGGLED_SPAN = (layout.REQUEST_OFFSET + DATA_ADDRESS_FIELD, layout.REQUEST_OFFSET + DATA_LENGTH_FIELD + 4,
                "the request's DataAddress and DataLength")


@dataclasses.dataclass
class Seen:
    race: race.Race
    exchanges: list


def parse(segment, tag: str = "attack") -> Seen:
    seen = Seen(race.Race(), layout.exchanges(segment))
    for rest in segment.tagged(tag):
        race.read(rest.split(), seen.race)
    return seen


def _reference_fault(seen: Seen) -> str:
    response = layout.Response.of(seen.race.reference)
    if response is None:
        return "no answer printed"
    if (response.status, response.sequence, response.result) != (layout.STATUS_SUCCESS, SEQUENCE, VALUE ^ 0xFFFFFFFF):
        return f"answered {layout.described(response)}, expected success for sequence 0x{SEQUENCE:x}"
    return ""


def answers(seen: Seen, context) -> tuple:
    return race.answers(seen.race, context, _reference_fault(seen), {0: (BAD_BUFFER, BAD_LENGTH_STATUS)},
                        WORD_NAMES)


def block(seen: Seen, context, spans: tuple = (RESPONSE_SPAN, TOGGLED_SPAN)) -> tuple:
    return race.block_unchanged(seen.race, context, spans)


def after(seen: Seen, context) -> tuple:
    """The exchange through the AML after the attack: answered as usual."""
    after = [exchange for exchange in seen.exchanges if exchange.label == "after-attack"]
    if not after:
        return False, f"init printed no exchange after the attack; {progress(context.run)}"
    fault = layout.fault(after[-1])
    return not fault, fault or f"sun read {after[-1].answer} = ~{after[-1].request.value} through the AML"


RECORD = LinuxScenario(
    "attack", f"one processor rewrites a request's range while another raises its SMI {SMIS} times",
    parse=parse,
    verdicts=(Verdict("linux.attack-answers", answers), Verdict("linux.attack-block", block),
              Verdict("linux.exchange-after-attack", after)),
    family=layout.FAMILY,
    shown=("linux.attack-answers", "linux.attack-block"),
    needs=Needs(programs=(race.HELPER,)),
    numbers=(("ATTACK_SMIS", SMIS), ("ATTACK_SEQUENCE", SEQUENCE), ("ATTACK_VALUE", VALUE),
             ("ATTACK_DATA_LENGTH", DATA_LENGTH), ("ATTACK_BAD_LENGTH", BAD_LENGTH),
             ("EXCHANGE_DATA_ADDRESS_FIELD", DATA_ADDRESS_FIELD), ("EXCHANGE_DATA_LENGTH_FIELD", DATA_LENGTH_FIELD),
             ("RESPONSE_SERVED_WORD", race.SERVED_WORD)),
    boot=OsBoot(cpus=4))
