# nvdimm-health-only: on a platform whose NVDIMM reference installed its
# health functions only (PmxNvdimmInterfaces 1), the view shows a DIMM that
# offers no label command, and the label commands fail cleanly.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-health-only scenario."""
from LinuxClient import nvdimm_view as view
from LinuxClient.record import LinuxScenario, Verdict
from LinuxClient.runs import progress


def _labels_refused(seen: view.Seen, context) -> tuple:
    read, init = seen.tools.get("read-labels"), seen.tools.get("init-labels")
    refused = (read is not None and "read 1 nmem" not in read.stderr and seen.labels.get("read-labels") is None
               and init is not None and "initialized 1 nmem" not in init.stderr
               and context.run.ended and not context.run.panic)
    return refused, f"{seen.tool('read-labels')}; {seen.tool('init-labels')}" + (
        "; no label read or written, init went on" if refused
        else f"; expected neither to reach nmem0's labels; {progress(context.run)}")


RECORD = LinuxScenario(
    "nvdimm-health-only", "with only the health functions the DIMM offers no label commands",
    verdicts=(*view.view_verdicts(labels=False), Verdict("linux.nvdimm-health-only-labels", _labels_refused)),
    family=view.FAMILY,
    shown=(*view.VIEW_SHOWN, "linux.nvdimm-health-only-labels"))
