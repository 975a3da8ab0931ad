# The nvdimm-bad-input scenario, sourced by init (pmx.scenario=nvdimm-bad-input,
# after nvdimm): malformed _DSM requests from the OS. Through Linux's own path,
# ndctl asks for label data past the label area; then user space writes
# requests straight into the NVDIMM request area of the block through
# /dev/mem and raises the SMI itself (the reference's APM command to the
# APM port through /dev/port), so that neither the kernel nor the AML checks
# them first. Each direct case sets the response's State to pending (the mark
# that SMM serves) after the request, compares the block's pages before and
# after the SMI, and the label area is read through ndctl before and after all
# of them. Tags: those of nvdimm-view.sh and
#   nvdimm labels before-bad-input|after-bad-input bytes <size> md5 <md5sum>
#   nvdimm bad <case> request <the request's words as the block holds them>
#   nvdimm bad <case> state <response State> status <its DsmStatus> polls <reads that found it pending>
#   nvdimm bad <case> changed 0x<block offset> <byte before> <byte after> (hex; the first 16)
#   nvdimm bad <case> changed-bytes <count>
#   nvdimm once first <State Sequence DsmStatus OutputLength Served DriverType>: a good call after its SMI
#   nvdimm once second-smi changed ... | changed-bytes <count>: what a second SMI with no mark changed
# Labels of the OS's own path: os-read-past-area, os-read-offset-past-area.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

# The NVDIMM reference's mailbox (Samples/NvdimmReference/NvdimmDsmMailbox.h).
request=$NVDIMM_REQUEST_OFFSET     # Version Sequence Handle Function Revision InputLength, 2 reserved, Input at +0x20
response=$NVDIMM_RESPONSE_OFFSET   # State Sequence DsmStatus OutputLength Served DriverType, 2 reserved, Output at +0x20
version=$NVDIMM_MAILBOX_VERSION
pending=$NVDIMM_STATE_PENDING
handle=$NVDIMM_HANDLE              # the DIMM's NFIT device handle, its _ADR
revision=$NVDIMM_REVISION
label_size=$NVDIMM_LABEL_AREA_SIZE

[ -n "$addr" ] || exit 1

labels() {
    if tool "$1" ndctl read-labels nmem0 -o "/tmp/$1.bin"; then
        set -- "$1" "$(wc -c < "/tmp/$1.bin")" "$(md5sum < "/tmp/$1.bin")"
        pmx nvdimm labels "$1" bytes "$2" md5 "${3%% *}"
    fi
}

labels before-bad-input
# Linux's own path refuses these before any _DSM call.
# ndctl takes decimal numbers only.
tool os-read-past-area ndctl read-labels nmem0 -O $((label_size - 4)) -s 8 -o /tmp/os-1.bin
tool os-read-offset-past-area ndctl read-labels nmem0 -O $((label_size)) -s 4 -o /tmp/os-2.bin

# Case, then the request's words: Version Sequence Handle Function Revision InputLength, then Input.
while read -r case words; do
    set -- $words
    block_write "$request" "$1" "$2" "$3" "$4" "$5" "$6" 0 0
    shift 6
    [ $# = 0 ] || block_write $((request + 0x20)) "$@"
    block_write "$response" "$pending"
    pmx nvdimm bad "$case" request $(block_words "$request" $((8 + $#)))
    block_dump /tmp/before
    raise_smi "$NVDIMM_APM_COMMAND"
    polls=$(block_await "$response" "$pending" "$NVDIMM_STATE_NOT_SERVED")
    state=$(block_words "$response" 1)
    block_dump /tmp/after
    pmx nvdimm bad "$case" state "$state" status "$(block_words $((response + 8)) 1)" polls "$polls"
    block_changes /tmp/before /tmp/after 16 "" nvdimm bad "$case"
done <<EOF_CASES
bad-version $((version + 1)) 0xBAD00001 $handle 4 $revision 0
bad-handle $version 0xBAD00002 $((handle + 1)) 4 $revision 0
unknown-function $version 0xBAD00003 $handle 9 $revision 0
read-past-area $version 0xBAD00004 $handle 5 $revision 8 $((label_size - 4)) 8
read-offset-past-area $version 0xBAD00005 $handle 5 $revision 8 $label_size 4
read-length-wraps $version 0xBAD00006 $handle 5 $revision 8 16 0xFFFFFFF8
write-past-area $version 0xBAD00007 $handle 6 $revision 16 $((label_size - 4)) 8 0x41414141 0x41414141
input-past-mailbox $version 0xBAD00008 $handle 6 $revision 0xFFFFFFF0 0 8
EOF_CASES

# One call, two SMIs: a Get Label Data of the area's first bytes is served
# at the first, whose answer replaces the mark; the second finds no mark and
# changes nothing, Served included.
block_write "$request" "$version" "$NVDIMM_ONCE_SEQUENCE" "$handle" 5 "$revision" 8 0 0 0 "$NVDIMM_ONCE_LENGTH"
block_write "$response" "$pending"
raise_smi "$NVDIMM_APM_COMMAND"
polls=$(block_await "$response" "$pending" "$NVDIMM_STATE_NOT_SERVED")
pmx nvdimm once first $(block_words "$response" 6)
block_dump /tmp/before
raise_smi "$NVDIMM_APM_COMMAND"
block_dump /tmp/after
block_changes /tmp/before /tmp/after 16 "" nvdimm once second-smi

labels after-bad-input
