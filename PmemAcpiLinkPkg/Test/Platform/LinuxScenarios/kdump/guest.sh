# The kdump scenario, sourced by init (pmx.scenario=kdump,kdump-crash, with
# crashkernel= on the command line, on the SMM platform): one exchange through the AML,
# the same kernel and the second stage's initramfs loaded as the crash
# kernel (kexec -p), then a crash (sysrq c), on which the crash kernel's
# init runs the scenarios after this one (kdump-crash). Tags: transition.sh's, and
#   exchange before-crash ...: see init
#   transition crash-loaded <the kernel's kexec_crash_loaded>
# Steps: kdump-load, crash (printed only when the crash did not happen).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh

[ -n "$addr" ] || exit 1
boot_id before
exchange before-crash
tables before
# One processor and devices reset: the crash kernel starts from a machine the crash left as it was.
kexec -p "$NEXT_KERNEL" --initrd="$NEXT_INITRD" --append="$(next_command_line irqpoll nr_cpus=1 reset_devices)" \
    2>/tmp/kexec.err
status kdump-load $? /tmp/kexec.err
pmx transition crash-loaded "$(cat /sys/kernel/kexec_crash_loaded)"
mark crash
handover crash
sleep 0.5
echo c > /proc/sysrq-trigger
status crash $?
