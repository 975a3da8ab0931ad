# s4: the virtio disk as swap, exchanges through the AML, the block's pages
# kept in RAM, then hibernation (QEMU ends); a second QEMU process with the
# same VARS copy and disk boots the firmware afresh, and its kernel
# (s4-resume, which judges the resume) restores this one.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The s4 scenario."""
from Platform.LinuxClient import exchange_layout as layout, transition
from Platform.LinuxClient.record import Disk, LinuxScenario, Needs, NextProcess, OsBoot, Verdict

SWAP = Disk("swap", 1024)
# The disk's modules (insmod needs them in this order, with what they need).
VIRTIO_BLOCK_MODULES = ("virtio_pci", "virtio_blk")


def _hibernated(seen: transition.Exchanged, context) -> tuple:
    first = context.processes[0] if context.processes else None
    names = transition.events(first)
    faults = []
    if seen.lines.status("swapon")[0] != 0:
        faults.append(f"swapon /dev/vda: {seen.lines.status('swapon')}")
    faults += transition.handed_over(context, "hibernate", "a hibernation")
    if "SUSPEND_DISK" not in names or (first and first.error):
        faults.append(f"QMP events {names}{f', {first.error}' if first and first.error else ''}")
    return not faults, "; ".join(faults) or (
        f"swap on the virtio disk, echo disk at {seen.lines.marks.get('hibernate')} s; QMP {', '.join(names)}")


RECORD = LinuxScenario(
    "s4", "hibernation to a virtio disk, resumed by a second QEMU process with the same VARS copy and disk",
    parse=transition.exchanged,
    verdicts=(Verdict("linux.s4-hibernated", _hibernated),),
    family=layout.FAMILY,
    shown=("linux.s4-hibernated",),
    needs=Needs(modules=VIRTIO_BLOCK_MODULES),
    boot=OsBoot(disks=(SWAP,), next_process=NextProcess(("s4-resume",))))
