# s3: exchanges through the AML of the sample's SSDT, the block's pages kept, a
# suspend to RAM that the harness answers with a wake-up (QMP), then the
# block's pages again, before and after two exchanges made after the resume.
# OVMF raises an SMI during the resume, with port 0xB2 as the last request
# left it: a handler that served on the APM value alone would serve that
# request again, which shows as bytes changed across the resume.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The s3 scenario."""
from Platform.LinuxClient import exchange_layout as layout, transition
from Platform.LinuxClient.record import LinuxScenario, OsBoot, Verdict
from Platform.LinuxClient.runs import progress

LABELS = ("before-1", "before-2", "after-1", "after-2")
REQUEST_SPAN = (layout.REQUEST_OFFSET, layout.REQUEST_OFFSET + 4 * layout.REQUEST_WORDS)
RESPONSE_SPAN = (layout.RESPONSE_OFFSET, layout.RESPONSE_OFFSET + 4 * layout.RESPONSE_WORDS)


def _suspended(seen: transition.Exchanged, context) -> tuple:
    return transition.suspended(seen.lines, context)


def _same_address(seen: transition.Exchanged, context) -> tuple:
    smm = transition.smm_address(context.processes[0] if context.processes else None)
    passed, detail = transition.agreement([
        ("the SSDT before the suspend", seen.lines.ssdt("before")), ("after the resume", seen.lines.ssdt("after")),
        ("the SMM consumer's", smm), ("the firmware published", context.address)])
    faults = [f"{label}: {layout.fault(seen.exchanges[label]) if label in seen.exchanges else 'not made'}"
              for label in LABELS if label not in seen.exchanges or layout.fault(seen.exchanges[label])]
    return passed and not faults, detail + ("; ".join(["", *faults]) if faults else
                                            "; SMM answered each exchange there, before and after the resume")


def _outside(changes: list, spans: tuple) -> list:
    return [f"0x{offset:x} {before:02x}->{after:02x}" for offset, before, after in changes
            if not any(start <= offset < end for start, end in spans)]


def _block_kept(seen: transition.Exchanged, context) -> tuple:
    across, later = seen.lines.compared("before-resumed"), seen.lines.compared("resumed-after")
    if not across or not later:
        return False, f"init compared no dumps of the block; {progress(context.run)}"
    stray = _outside(across.changed, ()) + _outside(later.changed, (REQUEST_SPAN, RESPONSE_SPAN))
    # init prints the first 32 changed bytes and their count: every one of them must be listed.
    listed = across.count == len(across.changed) and later.count == len(later.changed)
    return listed and not stray, (
        f"{across.count} byte(s) of the block's pages changed across the suspend and the"
        f" resume, {later.count} by the two exchanges after it"
        + (f"; beyond what those exchanges write: {stray[:8]}" if stray else
           ", all in the request and response" if listed else "; init did not list every changed byte"))


def _quiet(seen: transition.Exchanged, context) -> tuple:
    across = seen.lines.compared("before-resumed")
    if not across:
        return False, f"init compared no dumps across the resume; {progress(context.run)}"
    if not across.changed and not across.count:
        return True, ("the request and the response are as the last exchange left them: the resume's own SMI"
                      " found no request marked pending, and SMM served nothing")
    served = seen.served()
    return False, (f"SMM served a request during the resume: the block changed at"
                   f" {[f'0x{o:x} {b:02x}->{a:02x}' for o, b, a in across.changed][:8]} with no exchange made (served"
                   f" {served.get('before-2', '?')} before the suspend, {served.get('after-1', '?')} at the first"
                   " exchange after it): the handler took the APM port's value, which the resume's SMI finds"
                   " unchanged, as a new request")


def _served_count(seen: transition.Exchanged, context) -> tuple:
    served = seen.served()
    counts = [served.get(label) for label in LABELS]
    right = None not in counts and all(later == earlier + 1 for earlier, later in zip(counts, counts[1:]))
    return right, (f"SMM's served count {', '.join(f'{label} {served.get(label)}' for label in LABELS)}"
                   + (": one more per exchange, none at the resume" if right
                      else "; expected one more per exchange and none at the resume"))


RECORD = LinuxScenario(
    "s3", "suspend to RAM and a wake-up: the block and SMM's answers across the resume",
    parse=transition.exchanged,
    verdicts=(Verdict("linux.s3-suspended", _suspended), Verdict("linux.s3-same-address", _same_address),
              Verdict("linux.s3-block-kept", _block_kept), Verdict("linux.s3-no-request-during-resume", _quiet),
              Verdict("linux.s3-served-count", _served_count)),
    family=layout.FAMILY,
    shown=("linux.s3-suspended", "linux.s3-block-kept", "linux.s3-no-request-during-resume"),
    boot=OsBoot(qmp=transition.WAKE))
