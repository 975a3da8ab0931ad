# The read-block scenario, sourced by init (pmx.scenario=read-block): what
# Linux sees of the PmemAcpiLink block at $addr. Tags:
#   iomem <line of /proc/iomem>
#   efimap <efi: mem.. line of dmesg, the memory map that the firmware handed over>
#   bytes <label> offset=0x<o> at=0x<phys> <8 values, 0xNN or ??>
#   devmem-error 0x<phys> <message>
# Debian's kernel has STRICT_DEVMEM: iomem=relaxed lets /dev/mem read ACPI
# NVS, and busybox devmem reads it reliably one byte at a time.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

memory_views

# One devmem per byte: width 8 is the access that reads ACPI NVS reliably.
read8() {
    label=$1
    offset=$2
    base=$((addr + offset))
    out="$label offset=$(printf '0x%x' "$offset") at=$(printf '0x%x' "$base")"
    i=0
    while [ "$i" -lt 8 ]; do
        at=$(printf '0x%x' $((base + i)))
        if byte=$(devmem "$at" 8 2>&1); then
            out="$out $byte"
        else
            out="$out ??"
            pmx devmem-error "$at" "$byte"
        fi
        i=$((i + 1))
    done
    pmx bytes "$out"
}

[ -z "$addr" ] || block_samples read8
