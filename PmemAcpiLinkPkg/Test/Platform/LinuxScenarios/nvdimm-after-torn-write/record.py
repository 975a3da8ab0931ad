# nvdimm-after-torn-write: the boot after the warm reset that followed
# nvdimm-torn-write. The labels are those from before the torn write, the
# torn slot is still there but not taken, the reference's SMM part says on
# the platform log that it refused that slot and no other, and Linux finds
# the namespace that nvdimm created.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-after-torn-write scenario."""
import re

from Platform.LinuxClient import nvdimm_view as view
from Platform.LinuxScenarios import nvdimm_torn_write as torn
from Platform.LinuxClient.record import LinuxScenario, Verdict

# The reference's SMM part's line (either MM model's image) for a slot of the store that fails its checks at its
# entry: the slot, its generation and why.
REFUSED_SLOT = re.compile(r"^NvdimmReference(?:Smm|StandaloneMm): label store slot (\d+) at 0x[0-9A-Fa-f]+ refused,"
                          r" generation (\d+), writes \d+: (.*)$", re.M)
TORN_AREA = "the area does not match its CRC-32"


def _kept(seen: torn.Seen, context) -> tuple:
    earlier, created = context.before("nvdimm-torn-write"), context.before("nvdimm")
    if not earlier or "before" not in earlier.labels or "written" not in earlier.labels:
        return False, "no boot before the reset tore a label write in this log"
    uuid = created.created().get("uuid") if created else None
    after = seen.labels.get("after-reset")
    faults = []
    if not after or after[0] != earlier.labels["before"][0]:
        faults.append(f"the label area's md5 is {after[0] if after else '?'} after the reset,"
                      f" {earlier.labels['before'][0]} before the torn write, {earlier.labels['written'][0]} with it")
    if not uuid or not any(item.get("uuid") == uuid for item in view.namespaces(seen.view.json.get("list-N"))):
        faults.append(f"ndctl list -N shows no namespace {uuid or '(none created)'}: {seen.view.tool('list-N')}")
    if seen.headers.get(("after-reset", earlier.torn)) != earlier.headers.get(("torn", earlier.torn)):
        faults.append(f"slot {earlier.torn}, refused, was rewritten at the entry")
    refused = [(int(slot), int(generation), why) for process in context.processes
               for slot, generation, why in REFUSED_SLOT.findall(process.debug)]
    torn_header = earlier.headers.get(("torn", earlier.torn))
    if refused != [(earlier.torn, torn_header and torn_header[torn.GENERATION_WORD], TORN_AREA)]:
        faults.append(f"the platform log shows the slots refused {refused}, not slot {earlier.torn} alone: {TORN_AREA}")
    return not faults, "; ".join(faults) or (
        f"after the reset the labels are those before the torn write (md5 {after[0]}), ndctl list -N finds"
        f" {uuid} again, and the torn slot {earlier.torn} is left as it was, refused on the platform log")


RECORD = LinuxScenario(
    "nvdimm-after-torn-write", "after the reset the labels from before the torn write, and the namespace",
    parse=torn.parse,
    verdicts=(Verdict("linux.nvdimm-labels-after-torn-write", _kept),),
    family=view.FAMILY,
    shown=("linux.nvdimm-labels-after-torn-write",))
