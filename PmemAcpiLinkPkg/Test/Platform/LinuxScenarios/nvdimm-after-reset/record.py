# nvdimm-after-reset: in the firmware's boot after Linux reset the machine
# (the same QEMU process) that ran nvdimm, the view again, then the
# namespace that nvdimm created, listed again from the labels SMM kept, and
# the label area reading back unchanged.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-after-reset scenario."""
from LinuxClient import nvdimm_view as view
from LinuxClient.record import LinuxScenario, Verdict


def _namespace_after_reset(seen: view.Seen, context) -> tuple:
    earlier = context.before("nvdimm")
    uuid = earlier.created().get("uuid") if earlier else None
    if not uuid:
        return False, "no boot before the reset created a namespace in this log"
    listed = view.namespaces(seen.json.get("list-N"))
    again = [item for item in listed if item.get("uuid") == uuid]
    kept, read = earlier.labels.get("read-labels-after"), seen.labels.get("read-labels")
    faults = []
    if not again:
        faults.append(f"ndctl list -N after the reset shows {[item.get('uuid') for item in listed]},"
                      f" not {uuid}: {seen.tool('list-N')}")
    if not kept or not read or kept[1] != read[1]:
        faults.append(f"the label area's md5 was {kept[1] if kept else '?'} before the reset,"
                      f" {read[1] if read else '?'} after it")
    return not faults, "; ".join(faults) or (
        f"after the warm reset ndctl list -N shows {again[0].get('dev')} uuid {uuid} again, and the label area"
        f" reads back unchanged (md5 {read[1]}): the labels SMM kept")


RECORD = LinuxScenario(
    "nvdimm-after-reset", "after Linux's warm reset the namespace is there again, from the labels SMM kept",
    verdicts=(Verdict("linux.nvdimm-namespace-after-reset", _namespace_after_reset),),
    family=view.FAMILY,
    shown=("linux.nvdimm-namespace-after-reset",))
