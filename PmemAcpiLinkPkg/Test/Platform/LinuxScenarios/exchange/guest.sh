# The exchange scenario, sourced by init (pmx.scenario=exchange): what Linux
# sees of the block whose address it found in the sample's SSDT, and exchanges
# with the test SMM consumer made through that table's AML. Tags:
#   iomem <line of /proc/iomem>
#   efimap <efi: mem.. line of dmesg, the memory map that the firmware handed over>
#   bytes <label> offset=0x<o> at=0x<phys> <8 values, 0xNN or ??>
#   device <sysfs path> status <its _STA> | device missing <sysfs path>
#   response boot <8 words>: the response area as _INI's exchange left it
#   exchange on-demand-<n> ...: three exchanges, one per read of sun (see init)
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

memory_views

# read() of /dev/mem: offsets and lengths are multiples of 4, as block_words reads.
read8() {
    out="$1 offset=$(printf '0x%x' "$2") at=$(printf '0x%x' $((addr + $2)))"
    bytes=$(dd if=/dev/mem bs=4 skip=$(((addr + $2) / 4)) count=2 2>/dev/null | od -An -v -tx1)
    for byte in $bytes; do
        out="$out 0x$byte"
    done
    [ -n "$bytes" ] || out="$out ?? ?? ?? ?? ?? ?? ?? ??"
    pmx bytes "$out"
}

[ -n "$addr" ] || exit 1
block_samples read8

if [ -d "$device" ]; then
    pmx device "$device" status "$(cat "$device/status")"
else
    pmx device missing "$device"
fi
pmx response boot $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")
for n in 1 2 3; do
    exchange "on-demand-$n"
done
