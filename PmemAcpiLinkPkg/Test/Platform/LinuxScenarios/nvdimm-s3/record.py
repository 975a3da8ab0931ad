# nvdimm-s3: on the NVDIMM reference, labels initialised and a namespace
# created, a suspend to RAM that the harness answers with a wake-up, then
# ndctl's view, the namespace and the label area again, each through _DSM
# calls that SMM serves; as s3 judges the exchange platform, the block's
# pages across the resume and the mailbox's Served count: OVMF's resume
# raises an SMI with the APM port as the last call left it, which a handler
# that served on the APM value alone, without the pending mark, would take
# for a call.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-s3 scenario."""
import dataclasses
import json

from LinuxClient import nvdimm_view as view, transition
from LinuxClient.record import LinuxScenario, OsBoot, Verdict
from LinuxClient.runs import progress


@dataclasses.dataclass
class Seen:
    nvdimm: view.Seen
    lines: transition.Lines


def parse(segment) -> Seen:
    return Seen(view.parse(segment), transition.lines(segment))


def _suspended(seen: Seen, context) -> tuple:
    return transition.suspended(seen.lines, context)


def _dimm(seen: Seen, context) -> tuple:
    before, after = seen.nvdimm.json.get("list-DH"), seen.nvdimm.json.get("list-DH-after")
    same = bool(view.dimms(before)) and before == after
    return same, (f"ndctl list -DH before the suspend {json.dumps(before)[:300]}"
                  + (": the same after the resume (health served by SMM)" if same
                     else f"; after the resume {json.dumps(after)[:300]}"))


def _namespace(seen: Seen, context) -> tuple:
    created = seen.nvdimm.created().get("uuid")
    listed = [[item.get("uuid") for item in view.namespaces(seen.nvdimm.json.get(label))]
              for label in ("list-N", "list-N-after")]
    return bool(created) and listed[0] == listed[1] and created in listed[1], (
        f"created {created or 'none'}; ndctl list -N before the suspend {listed[0]}, after the resume {listed[1]}")


def _dsm_served(seen: Seen, context) -> tuple:
    fault = seen.nvdimm.labels_fault("read-labels") or seen.nvdimm.labels_fault("read-labels-after")
    sums = [seen.nvdimm.labels.get(label, (None, None))[1] for label in ("read-labels", "read-labels-after")]
    return not fault and sums[0] == sums[1], fault or (
        f"ndctl read-labels after the resume read the label area through _DSM ({view.SERVED}), md5 {sums[1]},"
        f" {'as' if sums[0] == sums[1] else 'not as'} before the suspend ({sums[0]})")


def _block_kept(seen: Seen, context) -> tuple:
    across = seen.lines.compared("before-resumed")
    if not across:
        return False, f"init compared no dumps of the block across the resume; {progress(context.run)}"
    if not across.changed and not across.count:
        return True, "the block's pages read the same before the suspend and after the resume"
    return False, (f"{across.count} byte(s) of the block's pages changed across the suspend and the resume, with no"
                   f" call made: {[f'0x{o:x} {b:02x}->{a:02x}' for o, b, a in across.changed][:8]}")


def _quiet(seen: Seen, context) -> tuple:
    before, resumed = seen.lines.served.get("before"), seen.lines.served.get("resumed")
    if before is None or resumed is None:
        return False, f"init read no Served count around the resume; {progress(context.run)}"
    if before == resumed:
        return True, (f"the mailbox's Served count {before} before the suspend and after the resume: the resume's"
                      " own SMI found no call marked pending, and SMM served nothing")
    return False, (f"SMM served a call during the resume: Served {before} before the suspend, {resumed} after the"
                   " resume, with no call made: the handler took the APM port's value, which the resume's SMI"
                   " finds unchanged, as a new call")


def _served_count(seen: Seen, context) -> tuple:
    served = seen.lines.served
    counts = [served.get(label) for label in ("before", "resumed", "after")]
    right = None not in counts and counts[0] > 0 and counts[2] > counts[1]
    return right, (f"SMM's served count before the suspend {counts[0]}, after the resume {counts[1]}, after the"
                   f" calls that followed {counts[2]}" + (": the boot's count went on" if right else
                                                          "; expected calls before, and the count to go on after"))


RECORD = LinuxScenario(
    "nvdimm-s3", "S3 on the NVDIMM reference: ndctl's view, the namespace and the labels after the resume",
    parse=parse,
    verdicts=(Verdict("linux.nvdimm-s3-suspended", _suspended), Verdict("linux.nvdimm-s3-dimm", _dimm),
              Verdict("linux.nvdimm-s3-namespace", _namespace), Verdict("linux.nvdimm-s3-dsm-served", _dsm_served),
              Verdict("linux.nvdimm-s3-block-kept", _block_kept),
              Verdict("linux.nvdimm-s3-no-call-during-resume", _quiet),
              Verdict("linux.nvdimm-s3-served-count", _served_count)),
    family=view.FAMILY,
    shown=("linux.nvdimm-s3-suspended", "linux.nvdimm-s3-namespace", "linux.nvdimm-s3-dsm-served",
           "linux.nvdimm-s3-no-call-during-resume"),
    boot=OsBoot(qmp=transition.WAKE))
