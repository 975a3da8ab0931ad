# The bad-input scenario, sourced by init (pmx.scenario=bad-input): user
# space writes malformed requests into the block through /dev/mem and raises
# the SMI itself, writing the test consumer's APM command to the APM port
# through /dev/port, so that no AML rewrites the request; then one good
# exchange through the AML.
# Each case sets the response's Status to PENDING (the mark that SMM serves)
# after the request, and compares the block's pages read before the SMI with
# those read after it. Tags:
#   response before-malformed <8 words>
#   malformed <case> request <its 9 words, as the block holds them before the SMI>
#   malformed <case> status <response Status word> polls <reads of it that found PENDING>
#   malformed <case> changed 0x<block offset> <byte before> <byte after> (hex; the first 16)
#   malformed <case> changed-bytes <count>
#   exchange after-malformed ...: see init
#   response served-once <8 words>: a good request from user space, after its SMI
#   twice second-smi changed ... | changed-bytes <count>: what a second SMI with no mark changed
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

signature=$EXCHANGE_SIGNATURE
echo_command=$EXCHANGE_COMMAND_ECHO
pending=$EXCHANGE_STATUS_PENDING
data=$((addr + EXCHANGE_DATA_OFFSET))
block_size=$BLOCK_INTERFACE_SIZE

[ -n "$addr" ] || exit 1
pmx response before-malformed $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")

dump() {
    dd if=/dev/mem bs=4096 skip=$((addr / 4096)) count="$BLOCK_PAGES" of="$1" 2>/dev/null
}

smi() {
    printf "\\$(printf '%03o' "$EXCHANGE_APM_COMMAND")" | dd of=/dev/port bs=1 seek="$APM_PORT" count=1 conv=notrunc 2>/dev/null
}

# LABEL: the bytes of the block that differ between /tmp/before and /tmp/after.
changes() {
    cmp -l /tmp/before /tmp/after > /tmp/changed
    head -n 16 /tmp/changed | while read -r at before after; do
        pmx $1 changed "$(printf '0x%x %02x %02x' $((at - 1)) $((0$before)) $((0$after)))"
    done
    pmx $1 changed-bytes "$(wc -l < /tmp/changed)"
}

# Case, then the request: Signature Command Sequence Value DataAddress DataLength.
while read -r case words; do
    set -- $words
    block_write "$EXCHANGE_REQUEST_OFFSET" "$@" 0 0 0
    block_write "$EXCHANGE_RESPONSE_OFFSET" "$pending"
    pmx malformed "$case" request $(block_words "$EXCHANGE_REQUEST_OFFSET" "$EXCHANGE_REQUEST_WORDS")
    dump /tmp/before
    smi
    polls=0
    status=$(block_words "$EXCHANGE_RESPONSE_OFFSET" 1)
    while [ "$status" = "$(printf '%08x' "$pending")" ] && [ "$polls" -lt 1000 ]; do
        polls=$((polls + 1))
        status=$(block_words "$EXCHANGE_RESPONSE_OFFSET" 1)
    done
    dump /tmp/after
    pmx malformed "$case" status "$status" polls "$polls"
    changes "malformed $case"
done <<EOF_CASES
bad-signature $((signature ^ 0x80000000)) $echo_command 0xBAD00001 0x11111111 $data 64
bad-command $signature 0 0xBAD00002 0x22222222 $data 64
data-past-block $signature $echo_command 0xBAD00003 0x33333333 $((addr + block_size)) 0
length-past-block $signature $echo_command 0xBAD00004 0x44444444 $data $((block_size - EXCHANGE_DATA_OFFSET + 1))
length-wraps $signature $echo_command 0xBAD00005 0x55555555 $data 0xFFFFFFFF
EOF_CASES

exchange after-malformed

# One request, two SMIs: the first serves it and its answer replaces the
# mark; the second finds no mark and changes nothing, Served included.
block_write "$EXCHANGE_REQUEST_OFFSET" "$signature" "$echo_command" "$EXCHANGE_ONCE_SEQUENCE" 0x66666666 "$data" 64 0 0 0
block_write "$EXCHANGE_RESPONSE_OFFSET" "$pending"
smi
polls=0
while [ "$(block_words "$EXCHANGE_RESPONSE_OFFSET" 1)" = "$(printf '%08x' "$pending")" ] && [ "$polls" -lt 1000 ]; do
    polls=$((polls + 1))
done
pmx response served-once $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")
dump /tmp/before
smi
dump /tmp/after
changes "twice second-smi"
