# kdump: one exchange through the AML, the same kernel and the second stage
# loaded as the crash kernel (kexec -p, with crashkernel= reserving its
# memory), then a crash (sysrq c); the crash kernel's init runs the
# scenarios after this one (kdump-crash, which judges it).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kdump scenario."""
import dataclasses

from Platform.LinuxClient import exchange_layout as layout, transition
from Platform.LinuxClient.record import LinuxScenario, OsBoot, Verdict

CRASH_KERNEL = "crashkernel=256M"


@dataclasses.dataclass
class Seen:
    lines: transition.Lines


def parse(segment) -> Seen:
    return Seen(transition.lines(segment))


def _loaded(seen: Seen, context) -> tuple:
    found = seen.lines
    faults = []
    if found.status("kdump-load")[0] != 0 or found.values.get("crash-loaded") != "1":
        faults.append(f"kexec -p: {found.status('kdump-load')}, kexec_crash_loaded {found.values.get('crash-loaded')}")
    if "crash" in found.statuses:
        faults.append(f"sysrq c returned: {found.status('crash')}")
    faults += transition.handed_over(context, "crash", "the crash kernel")
    return not faults, "; ".join(faults) or (
        f"kexec -p loaded the crash kernel into {CRASH_KERNEL}; sysrq c at {found.marks.get('crash')} s")


RECORD = LinuxScenario(
    "kdump", "a crash into the crash kernel, whose init runs the scenarios after this one",
    parse=parse,
    verdicts=(Verdict("linux.kdump-loaded", _loaded),),
    family=layout.FAMILY,
    shown=("linux.kdump-loaded",),
    needs=transition.KEXEC_NEEDS,
    boot=OsBoot(kernel_words=(CRASH_KERNEL,)))
