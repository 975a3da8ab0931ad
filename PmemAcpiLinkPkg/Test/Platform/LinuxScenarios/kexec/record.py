# kexec: one exchange through the AML, then kexec into the same kernel with
# a second stage of the initramfs, whose init runs the scenarios after this
# one (kexec-after, which judges the second kernel).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kexec scenario."""
from Platform.LinuxClient import exchange_layout as layout, transition
from Platform.LinuxClient.record import LinuxScenario, Verdict


def _loaded(seen: transition.Exchanged, context) -> tuple:
    status, message = seen.lines.status("kexec-load")
    faults = [] if status == 0 else [f"kexec -l: status {status} {message}"]
    if "kexec-exec" in seen.lines.statuses:
        faults.append(f"kexec -e returned: {seen.lines.status('kexec-exec')}")
    faults += transition.handed_over(context, "kexec", "kexec")
    return not faults, "; ".join(faults) or (
        f"kexec -l of the same kernel with the second stage, kexec -e at {seen.lines.marks.get('kexec')} s")


RECORD = LinuxScenario(
    "kexec", "kexec into the same kernel, whose init runs the scenarios after this one",
    parse=transition.exchanged,
    verdicts=(Verdict("linux.kexec-loaded", _loaded),),
    family=layout.FAMILY,
    shown=("linux.kexec-loaded",),
    needs=transition.KEXEC_NEEDS)
