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
#   given-up status <response Status word> polls <reads that found PENDING>: a request no SMI
#     served before the poll's bound, which the requester then marked not served
#   given-up later-smi changed ... | changed-bytes <count>: what a later SMI with the exchange's
#     command value changed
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

# Case, then the request: Signature Command Sequence Value DataAddress DataLength.
while read -r case words; do
    set -- $words
    block_write "$EXCHANGE_REQUEST_OFFSET" "$@" 0 0 0
    block_write "$EXCHANGE_RESPONSE_OFFSET" "$pending"
    pmx malformed "$case" request $(block_words "$EXCHANGE_REQUEST_OFFSET" "$EXCHANGE_REQUEST_WORDS")
    block_dump /tmp/before
    raise_smi "$EXCHANGE_APM_COMMAND"
    polls=$(block_await "$EXCHANGE_RESPONSE_OFFSET" "$pending" "$EXCHANGE_STATUS_NOT_SERVED")
    status=$(block_words "$EXCHANGE_RESPONSE_OFFSET" 1)
    block_dump /tmp/after
    pmx malformed "$case" status "$status" polls "$polls"
    block_changes /tmp/before /tmp/after 16 "" malformed "$case"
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
raise_smi "$EXCHANGE_APM_COMMAND"
polls=$(block_await "$EXCHANGE_RESPONSE_OFFSET" "$pending" "$EXCHANGE_STATUS_NOT_SERVED")
pmx response served-once $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")
block_dump /tmp/before
raise_smi "$EXCHANGE_APM_COMMAND"
block_dump /tmp/after
block_changes /tmp/before /tmp/after 16 "" twice second-smi

# A request given up on: marked pending while the port holds a value no
# handler claims, so that no SMI serves it before the poll's bound; the
# requester then marks it not served, and a later SMI with the exchange's
# command value (the port keeps it; S3 resume raises one) serves nothing.
raise_smi "$EXCHANGE_FOREIGN_APM_COMMAND"
block_write "$EXCHANGE_REQUEST_OFFSET" "$signature" "$echo_command" "$EXCHANGE_GIVEN_UP_SEQUENCE" 0x77777777 "$data" 64 0 0 0
block_write "$EXCHANGE_RESPONSE_OFFSET" "$pending"
polls=$(block_await "$EXCHANGE_RESPONSE_OFFSET" "$pending" "$EXCHANGE_STATUS_NOT_SERVED")
pmx given-up status $(block_words "$EXCHANGE_RESPONSE_OFFSET" 1) polls "$polls"
block_dump /tmp/before
raise_smi "$EXCHANGE_APM_COMMAND"
block_dump /tmp/after
block_changes /tmp/before /tmp/after 16 "" given-up later-smi
