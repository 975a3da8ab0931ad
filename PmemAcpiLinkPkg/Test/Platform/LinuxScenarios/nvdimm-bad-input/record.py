# nvdimm-bad-input: malformed _DSM requests from the OS, after the view.
# Through Linux's own path, ndctl asks for label data past the label area,
# which Linux refuses before any _DSM call; then user space writes requests
# straight into the reference's mailbox in the block through /dev/mem and
# raises the SMI itself, so that neither the kernel nor the AML checks them
# first. Each gets its defined answer and changes nothing beyond the
# response's header; the label area reads the same before and after.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-bad-input scenario."""
from Platform.LinuxClient import common, nvdimm_view as view
from Platform.LinuxClient.record import LinuxScenario, Verdict
from Platform.LinuxClient.runs import progress

# The reference's mailbox (Samples/NvdimmReference/NvdimmDsmMailbox.h, layout version 2), written out.
MAILBOX_VERSION = 2
STATE_PENDING = 0x444E4550   # "PEND": the requester's mark, which SMM serves
STATE_NOT_SERVED = 0x80000002   # what the requester writes over it when its poll gives up
REQUEST_OFFSET, RESPONSE_OFFSET = 0x1000, 0x3000
APM_COMMAND = 0x6E
HANDLE, REVISION = 0x1, 1
# What an answer may write, as block offsets: the response's header and the
# status DWORD that begins its Output.
RESPONSE_SPAN = (RESPONSE_OFFSET, RESPONSE_OFFSET + 0x24)
ANSWERED, BAD_VERSION = 0x00000001, 0x80000001
# The direct requests and the (response State, DsmStatus) each must get: a
# request of another mailbox version is refused with State BAD_VERSION alone;
# the others are answered (State 1) with the DSM interface's status: function
# not supported (1), non-existing memory device (2), invalid input parameters (3).
BAD_STATUS = {
    "bad-version": (BAD_VERSION, None),
    "bad-handle": (ANSWERED, 2),
    "unknown-function": (ANSWERED, 1),
    "read-past-area": (ANSWERED, 3),
    "read-offset-past-area": (ANSWERED, 3),
    "read-length-wraps": (ANSWERED, 3),
    "write-past-area": (ANSWERED, 3),
    "input-past-mailbox": (ANSWERED, 3),
}
OS_REFUSED = ("os-read-past-area", "os-read-offset-past-area")
# The good call that user space raises twice: a Get Label Data of the area's first 16 bytes.
ONCE_SEQUENCE, ONCE_LENGTH = 0x600D0002, 16


def os_refused(label: str):
    def check(seen: view.Seen, context) -> tuple:
        tool = seen.tools.get(label)
        # A refusal of the range, not of the command line: ndctl ran and read nothing.
        refused = tool is not None and tool.status != 0 and "read 0 nmem" in tool.stderr
        return refused, seen.tool(label) + ("; Linux refused it before any _DSM call" if refused
                                            else "; expected a refusal")
    return check


def bad_request(case: str, state: int, status):
    def check(seen: view.Seen, context) -> tuple:
        sent = seen.bad.get(case)
        if not sent or sent.status is None:
            return False, f"init printed no answer to {case}; {progress(context.run)}"
        shown = f"request {' '.join(f'{word:08x}' for word in sent.request)}, SMI raised from user space: "
        answered = f"State 0x{sent.status[0]:x}" + ("" if status is None else f", DSM status {sent.status[1] & 0xFFFF}")
        right = sent.status[0] == state and (status is None or sent.status[1] & 0xFFFF == status)
        faults = [] if right else [f"answered {answered}, expected State 0x{state:x}"
                                   + ("" if status is None else f", DSM status {status}")]
        beyond = sent.changes.beyond(*RESPONSE_SPAN, "the response")
        if beyond:
            faults.append(beyond)
        return not faults, shown + ("; ".join(faults) if faults else
                                    f"{answered} after {sent.polls} poll(s), nothing else changed")
    return check


def _labels_unchanged(seen: view.Seen, context) -> tuple:
    before, after = seen.labels.get("before-bad-input"), seen.labels.get("after-bad-input")
    return bool(before) and before == after, (f"label area md5 {before[1] if before else '?'} before the bad input,"
                                              f" {after[1] if after else '?'} after it (read through ndctl)")


def _served_once(seen: view.Seen, context) -> tuple:
    if len(seen.once) != 6 or seen.second_smi.count is None:
        return False, f"init printed no call raised twice; {progress(context.run)}"
    state, sequence, status, length, served, _ = seen.once
    faults = []
    if (state, sequence, status, length) != (ANSWERED, ONCE_SEQUENCE, 0, 4 + ONCE_LENGTH):
        faults.append(f"the first SMI gave State 0x{state:x}, sequence 0x{sequence:x}, DSM status {status}, output"
                      f" {length}; expected State 0x{ANSWERED:x}, 0x{ONCE_SEQUENCE:x}, 0, {4 + ONCE_LENGTH}")
    second = common.second_smi_fault(seen.second_smi)
    if second:
        faults.append(second)
    return not faults, "; ".join(faults) or (
        f"Get Label Data served at the first SMI (served {served}); the second, with no call marked pending,"
        " changed no byte of the block")


RECORD = LinuxScenario(
    "nvdimm-bad-input", "bad _DSM input through ndctl and straight into the mailbox gets its defined answer",
    verdicts=(*(Verdict(f"linux.nvdimm-{label}", os_refused(label)) for label in OS_REFUSED),
              *(Verdict(f"linux.nvdimm-bad-{case}", bad_request(case, *answer)) for case, answer in BAD_STATUS.items()),
              Verdict("linux.nvdimm-labels-unchanged", _labels_unchanged),
              Verdict("linux.nvdimm-served-once", _served_once)),
    family=view.FAMILY,
    shown=("linux.nvdimm-served-once", "linux.nvdimm-labels-unchanged"),
    numbers=(("NVDIMM_MAILBOX_VERSION", MAILBOX_VERSION), ("NVDIMM_STATE_PENDING", STATE_PENDING),
             ("NVDIMM_STATE_NOT_SERVED", STATE_NOT_SERVED), ("NVDIMM_REQUEST_OFFSET", REQUEST_OFFSET),
             ("NVDIMM_RESPONSE_OFFSET", RESPONSE_OFFSET), ("NVDIMM_APM_COMMAND", APM_COMMAND),
             ("NVDIMM_HANDLE", HANDLE), ("NVDIMM_REVISION", REVISION), ("NVDIMM_LABEL_AREA_SIZE", view.LABEL_AREA_SIZE),
             ("NVDIMM_ONCE_SEQUENCE", ONCE_SEQUENCE), ("NVDIMM_ONCE_LENGTH", ONCE_LENGTH)))
