# The kdump-crash scenario, sourced by init in the crash kernel
# (pmx.scenario=kdump-crash): the crashed kernel's memory as /proc/vmcore,
# the block through /dev/mem (which the crash kernel refuses: the block lies
# outside the RAM it was given), and exchanges through the AML, which reach
# the block as the firmware's ACPI code does. Tags: transition.sh's, and
#   transition vmcore <bytes> | transition vmcore missing
#   transition devmem <the block's first word, or "none"> <dd's message>
#   transition answer in-crash-1|in-crash-2 <what a read of the device's sun
#     gave: _SUN's value, or error>
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh

boot_id crash
mark crash-kernel
if [ -e /proc/vmcore ]; then
    pmx transition vmcore "$(stat -c %s /proc/vmcore)"
else
    pmx transition vmcore missing
fi
[ -n "$addr" ] || exit 1
word=$(dd if=/dev/mem bs=4 skip=$((addr / 4)) count=1 2>/tmp/devmem.err | od -An -tx4)
pmx transition devmem "$(echo ${word:-none})" "$(grep -v records /tmp/devmem.err | tr '\n' ' ')"
tables crash
for n in 1 2; do
    read -r answer < "$device/sun" 2>/dev/null || answer=error
    pmx transition answer "in-crash-$n" "$answer"
done
