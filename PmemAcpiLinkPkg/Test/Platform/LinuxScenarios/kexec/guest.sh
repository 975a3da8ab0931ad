# The kexec scenario, sourced by init (pmx.scenario=...,kexec,kexec-after, on
# the SMM platform): one exchange through the AML, then kexec into the same
# kernel ($NEXT_KERNEL) with the second stage's initramfs ($NEXT_INITRD),
# whose init runs the scenarios after this one. Tags: transition.sh's, and
#   exchange before-kexec ...: see init
# Steps: kexec-load, kexec-exec (printed only when kexec -e returned).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh

[ -n "$addr" ] || exit 1
boot_id before
exchange before-kexec
tables before
kexec -l "$NEXT_KERNEL" --initrd="$NEXT_INITRD" --append="$(next_command_line)" 2>/tmp/kexec.err
status kexec-load $? /tmp/kexec.err
mark kexec
handover kexec
# Let the console drain: kexec stops the UART's driver.
sleep 0.5
kexec -e 2>/tmp/kexec.err
status kexec-exec $? /tmp/kexec.err
