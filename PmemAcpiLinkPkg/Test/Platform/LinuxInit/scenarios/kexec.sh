# The kexec scenario, sourced by init (pmx.scenario=kexec, on the SMM
# platform): one exchange through the AML, then kexec into the same kernel
# (/boot/vmlinuz) with the second stage's initramfs (/boot/initrd.img),
# whose init runs kexec-after, exchange and load. Tags: transition.sh's, and
#   exchange before-kexec ...: see init
# Steps: kexec-load, kexec-exec (printed only when kexec -e returned).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /scenarios/transition.sh

[ -n "$addr" ] || exit 1
boot_id before
exchange before-kexec
tables before
kexec -l /boot/vmlinuz --initrd=/boot/initrd.img --append="$(next_command_line kexec-after,exchange,load)" \
    2>/tmp/kexec.err
status kexec-load $? /tmp/kexec.err
mark kexec
# Let the console drain: kexec stops the UART's driver.
sleep 0.5
kexec -e 2>/tmp/kexec.err
status kexec-exec $? /tmp/kexec.err
