# The s4-resume scenario, sourced by init (pmx.scenario=s4-resume) in the
# second QEMU process of the s4 scenario: a fresh kernel asks to resume the
# image on the virtio disk (resume= does nothing while virtio_blk is a
# module, so init's modules are loaded and the disk's device number is
# written to /sys/power/resume). A restored kernel goes on in s4.sh; this
# one gets past the write only when it did not restore the image, and says
# why as the kernel saw it. Tags: transition.sh's. Dumps: fresh (what the
# new boot's firmware left in the block).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh

boot_id fresh
[ -z "$addr" ] || block_digest fresh
wait_for /sys/block/vda/dev
mark resume
# Its exit status is 0 even when the image is refused: the log tells.
cat /sys/block/vda/dev > /sys/power/resume 2>/tmp/resume.err
status resume $? /tmp/resume.err
mark booted-fresh
kernel_lines 'PM: (hibernation|Image|resume|Checking|Looking)|Hibernate inconsistent|[Ii]mage mismatch'
