# The s4 scenario, sourced by init (pmx.scenario=s4, on the SMM platform
# with a virtio disk): the disk as swap, exchanges through the AML, the
# block's pages kept in RAM, then hibernation (S4: QEMU ends). A second
# QEMU process boots the same firmware, VARS and disk, and its kernel
# (s4-resume) restores this one, which goes on here: the block's pages
# again, then exchanges answered by the new boot's SMM. What it prints after
# the resume follows s4-resume's lines in the second process's log. Tags:
# transition.sh's, and
#   exchange before-1|before-2|after-1|after-2 ...: see init
# Steps: mkswap, swapon, hibernate (seen after the resume). Dumps: before, resumed.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh

[ -n "$addr" ] || exit 1
wait_for /dev/vda
mkswap /dev/vda > /tmp/mkswap.out 2>&1
status mkswap $? /tmp/mkswap.out
swapon /dev/vda 2>/tmp/swapon.err
status swapon $? /tmp/swapon.err
boot_id before
exchange before-1
exchange before-2
tables before
block_digest before
mark hibernate
handover hibernate
echo disk > /sys/power/state 2>/tmp/hibernate.err
status hibernate $? /tmp/hibernate.err
mark resumed
boot_id after
block_digest resumed
compare before resumed
tables after
exchange after-1
exchange after-2
kernel_lines 'PM: (hibernation|Image|resume|Restoring|Restarting)|hibernation exit|Basic memory bitmaps'
swapoff /dev/vda 2>/dev/null
