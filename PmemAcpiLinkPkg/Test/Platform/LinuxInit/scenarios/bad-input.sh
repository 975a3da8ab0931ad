# The bad-input scenario, sourced by init (pmx.scenario=bad-input): user
# space writes malformed requests into the block through /dev/mem and raises
# the SMI itself, writing the APM command 0x5D to port 0xB2 through /dev/port,
# so that no AML rewrites the request; then one good exchange through the AML.
# Each case sets the response's Status to PENDING (the mark that SMM serves)
# after the request, and compares the whole 65 pages read before the SMI with
# those read after it. Tags:
#   response before-malformed <8 words>
#   malformed <case> request <its 9 words, as the block holds them before the SMI>
#   malformed <case> status <response Status word> polls <reads of it that found PENDING>
#   malformed <case> changed 0x<block offset> <byte before> <byte after> (hex; the first 16)
#   malformed <case> changed-bytes <count>
#   exchange after-malformed ...: see init
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

signature=0x51584D50   # "PMXQ"
echo_command=1
pending=0x444E4550     # "PEND"
data=$((addr + 0x200))
block_size=0x400EC
pages=65

[ -n "$addr" ] || exit 1
pmx response before-malformed $(block_words 0x140 8)

dump() {
    dd if=/dev/mem bs=4096 skip=$((addr / 4096)) count="$pages" of="$1" 2>/dev/null
}

# Case, then the request: Signature Command Sequence Value DataAddress DataLength.
while read -r case words; do
    set -- $words
    block_write 0x100 "$@" 0 0 0
    block_write 0x140 "$pending"
    pmx malformed "$case" request $(block_words 0x100 9)
    dump /tmp/before
    printf '\135' | dd of=/dev/port bs=1 seek=178 count=1 conv=notrunc 2>/dev/null
    polls=0
    status=$(block_words 0x140 1)
    while [ "$status" = "$(printf '%08x' "$pending")" ] && [ "$polls" -lt 1000 ]; do
        polls=$((polls + 1))
        status=$(block_words 0x140 1)
    done
    dump /tmp/after
    pmx malformed "$case" status "$status" polls "$polls"
    cmp -l /tmp/before /tmp/after > /tmp/changed
    head -n 16 /tmp/changed | while read -r at before after; do
        pmx malformed "$case" changed "$(printf '0x%x %02x %02x' $((at - 1)) $((0$before)) $((0$after)))"
    done
    pmx malformed "$case" changed-bytes "$(wc -l < /tmp/changed)"
done <<EOF_CASES
bad-signature $((signature ^ 0x80000000)) $echo_command 0xBAD00001 0x11111111 $data 64
bad-command $signature 0 0xBAD00002 0x22222222 $data 64
data-past-block $signature $echo_command 0xBAD00003 0x33333333 $((addr + block_size)) 0
length-past-block $signature $echo_command 0xBAD00004 0x44444444 $data $((block_size - 0x200 + 1))
length-wraps $signature $echo_command 0xBAD00005 0x55555555 $data 0xFFFFFFFF
EOF_CASES

exchange after-malformed
