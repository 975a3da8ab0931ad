# bad-input: user space writes malformed requests into the block through
# /dev/mem and raises the SMI itself (the test consumer's APM command to port
# 0xB2 through /dev/port), so that no AML rewrites the request; each must get
# its error status and change nothing but the response's Status word. Then
# one good exchange through the AML, which SMM counts as the next after the
# last it served. Last, a request that no SMI served before the poll's bound:
# the requester gives up and marks it not served, and a later SMI with the
# exchange's command value must serve nothing.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The bad-input scenario."""
import dataclasses
import re
import typing

from LinuxClient import common, exchange_layout as layout
from LinuxClient.record import LinuxScenario, Verdict
from LinuxClient.runs import progress

# The malformed requests the script sends, in its order, and the status each must get.
MALFORMED_STATUS = {
    "bad-signature": 0x80000001,
    "bad-command": 0x80000002,
    "data-past-block": 0x80000003,
    "length-past-block": 0x80000004,
    "length-wraps": 0x80000004,
}
# The good request that user space raises twice.
ONCE_SEQUENCE = 0x600D0001
# The request given up on, and the command value in the port while it waits: no handler claims it.
GIVEN_UP_SEQUENCE = 0x6AB0001
FOREIGN_APM_COMMAND = 0x5E
# init's poll: its bound in reads.
POLL_BOUND = 1000


@dataclasses.dataclass
class Malformed:
    request: typing.Optional[layout.Request] = None
    status: typing.Optional[int] = None
    polls: typing.Optional[int] = None
    changes: common.Changes = dataclasses.field(default_factory=common.Changes)


@dataclasses.dataclass
class Seen:
    responses: dict
    exchanges: list
    malformed: dict = dataclasses.field(default_factory=dict)   # case: Malformed, in the order sent
    second_smi: common.Changes = dataclasses.field(default_factory=common.Changes)
    given_up: typing.Optional[tuple] = None   # (Status word, polls) once the requester gave up
    later_smi: common.Changes = dataclasses.field(default_factory=common.Changes)


def parse(segment) -> Seen:
    seen = Seen(layout.responses(segment), layout.exchanges(segment))
    for rest in segment.tagged("twice"):
        seen.second_smi.read(rest.split()[1:])
    for rest in segment.tagged("given-up"):
        fields = rest.split()
        if fields[:1] == ["status"] and len(fields) == 4 and re.fullmatch(r"[0-9a-fA-F]{8}", fields[1]) \
                and fields[3].isdigit():
            seen.given_up = int(fields[1], 16), int(fields[3])
        elif fields[:1] == ["later-smi"]:
            seen.later_smi.read(fields[1:])
    for rest in segment.tagged("malformed"):
        fields = rest.split()
        if len(fields) < 2:
            continue
        case = seen.malformed.setdefault(fields[0], Malformed())
        if fields[1] == "request":
            case.request = layout.Request.of(common.words(" ".join(fields[2:])))
        elif fields[1] == "status" and len(fields) >= 5 and re.fullmatch(r"[0-9a-fA-F]{8}", fields[2]):
            case.status, case.polls = int(fields[2], 16), int(fields[4]) if fields[4].isdigit() else None
        else:
            case.changes.read(fields[1:])
    return seen


def malformed(case: str, expected: int):
    def check(seen: Seen, context) -> tuple:
        sent = seen.malformed.get(case)
        if not sent or sent.status is None:
            return False, f"init printed no answer to the malformed request {case}; {progress(context.run)}"
        request = sent.request
        shown = (f"request signature 0x{request.signature:x} command {request.command} data"
                 f" 0x{request.data_address:x} length 0x{request.data_length:x}, SMI raised from user space: "
                 if request else "")
        faults = []
        if sent.status != expected:
            faults.append(f"answered {layout.status(sent.status)}, expected {layout.status(expected)}")
        beyond = sent.changes.beyond(layout.RESPONSE_OFFSET, layout.RESPONSE_OFFSET + 4, "the Status word")
        if beyond:
            faults.append(beyond)
        if faults:
            return False, shown + "; ".join(faults)
        return True, (f"{shown}answered {layout.status(sent.status)} (on purpose) after {sent.polls} poll(s);"
                      " nothing else in the block changed")
    return check


def _after_malformed(seen: Seen, context) -> tuple:
    after = [exchange for exchange in seen.exchanges if exchange.label == "after-malformed"]
    before = seen.responses.get("before-malformed")
    if not after or not before:
        return False, f"init printed no exchange after the malformed requests; {progress(context.run)}"
    fault = layout.fault(after[-1])
    if fault:
        return False, fault
    served = after[-1].response.served
    return served == before.served + 1, (
        f"sun read {after[-1].answer} = ~{after[-1].request.value}; served went from {before.served} to {served}"
        " (the malformed requests were not counted)")


def _served_once(seen: Seen, context) -> tuple:
    first, after = seen.responses.get("served-once"), [e for e in seen.exchanges if e.label == "after-malformed"]
    if not first or not after or after[-1].response is None or seen.second_smi.count is None:
        return False, f"init printed no request raised twice; {progress(context.run)}"
    faults = []
    if (first.status, first.sequence, first.served) != (layout.STATUS_SUCCESS, ONCE_SEQUENCE,
                                                        after[-1].response.served + 1):
        faults.append(f"the first SMI gave {layout.described(first)}, expected success for sequence"
                      f" 0x{ONCE_SEQUENCE:x}, served {after[-1].response.served + 1}")
    second = common.second_smi_fault(seen.second_smi)
    if second:
        faults.append(second)
    return not faults, "; ".join(faults) or (
        f"served {first.served} at the first SMI; the second, with no request marked pending, changed no byte of"
        " the block")


def _given_up(seen: Seen, context) -> tuple:
    if seen.given_up is None or seen.later_smi.count is None:
        return False, f"init printed no request given up on; {progress(context.run)}"
    status, polls = seen.given_up
    faults = []
    if (status, polls) != (layout.STATUS_NOT_SERVED, POLL_BOUND):
        faults.append(f"after {polls} poll(s) the Status word was {layout.status(status)}, expected the requester's"
                      f" {layout.status(layout.STATUS_NOT_SERVED)} after all {POLL_BOUND}")
    beyond = seen.later_smi.beyond(0, 0, "nothing")
    if beyond:
        faults.append(f"the later SMI served the request given up on: {beyond}")
    return not faults, "; ".join(faults) or (
        f"no SMI served the request in {POLL_BOUND} polls, the requester marked it"
        f" {layout.status(layout.STATUS_NOT_SERVED)}, and a later SMI with command 0x{layout.APM_COMMAND:x}"
        " changed no byte of the block")


RECORD = LinuxScenario(
    "bad-input", "malformed requests written from user space get their error status and change nothing else",
    parse=parse,
    verdicts=(*(Verdict(f"linux.malformed-{case}", malformed(case, status)) for case, status in MALFORMED_STATUS.items()),
              Verdict("linux.after-malformed", _after_malformed), Verdict("linux.served-once", _served_once),
              Verdict("linux.given-up-not-served", _given_up)),
    family=layout.FAMILY,
    shown=(*(f"linux.malformed-{case}" for case in MALFORMED_STATUS), "linux.after-malformed", "linux.served-once",
           "linux.given-up-not-served"),
    numbers=(("EXCHANGE_ONCE_SEQUENCE", ONCE_SEQUENCE), ("EXCHANGE_GIVEN_UP_SEQUENCE", GIVEN_UP_SEQUENCE),
             ("EXCHANGE_FOREIGN_APM_COMMAND", FOREIGN_APM_COMMAND)))
