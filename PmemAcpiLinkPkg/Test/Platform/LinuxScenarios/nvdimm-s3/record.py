# nvdimm-s3: on the NVDIMM reference, labels initialised and a namespace
# created, a suspend to RAM that the harness answers with a wake-up, then
# ndctl's view, the namespace and the label area again, each through _DSM
# calls that SMM serves.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-s3 scenario."""
import dataclasses
import json

from LinuxClient import nvdimm_view as view, transition
from LinuxClient.record import LinuxScenario, OsBoot, Verdict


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


RECORD = LinuxScenario(
    "nvdimm-s3", "S3 on the NVDIMM reference: ndctl's view, the namespace and the labels after the resume",
    parse=parse,
    verdicts=(Verdict("linux.nvdimm-s3-suspended", _suspended), Verdict("linux.nvdimm-s3-dimm", _dimm),
              Verdict("linux.nvdimm-s3-namespace", _namespace), Verdict("linux.nvdimm-s3-dsm-served", _dsm_served)),
    family=view.FAMILY,
    shown=("linux.nvdimm-s3-suspended", "linux.nvdimm-s3-namespace", "linux.nvdimm-s3-dsm-served"),
    boot=OsBoot(qmp=transition.WAKE))
