# The nvdimm-answers scenario, sourced by init (pmx.scenario=nvdimm-answers,
# after nvdimm): every _DSM answer's length, and label transfers at the label
# area's end. First calls written straight into the reference's mailbox with
# the SMI raised from user space, as nvdimm-bad-input does, with Output filled
# with $NVDIMM_OUTPUT_FILL before each: the writes, then ndctl's read of the
# whole area, then the reads and the other functions. Then through ndctl with
# the nfit driver's debug messages of each call on, each step between marks
# in dmesg. Last, the area is put back as it was. Besides
# nvdimm-view.sh's tags:
#   nvdimm labels answers-before|answers-after|answers-reference bytes <size> md5 <md5sum>
#   nvdimm-answer <case> request <the request's words>
#   nvdimm-answer <case> response <State Sequence DsmStatus OutputLength>
#   nvdimm-answer <case> output <Output's first 4 words>
#   nvdimm-answer <case> tail <the data's last 16 bytes as 4 words> (a label read of 16 bytes or more)
#   nvdimm-answer <case> md5 <the data's md5> ndctl <md5 of the same range of answers-reference> (a label read)
#   nvdimm-answer <case> changed output-end 0x<block offset after Output's last changed byte>
#                        beyond <count of changed bytes outside the response> first 0x<the first's offset>
#   nvdimm-answer os-read-to-end data <the last 16 bytes ndctl read, as words>
#   nvdimm-dsm debug on|<why not>
#   nvdimm-dsm <a dmesg line: the script's mark of a step, or the nfit driver's message of a call>
# Labels of ndctl's steps: os-list-DH, os-disable-region, os-write-to-end,
# os-write-past-end, os-enable-region, os-read-to-end, os-read-past-end,
# restore-disable-region, restore-labels, restore-enable-region.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

# The NVDIMM reference's mailbox (Samples/NvdimmReference/NvdimmDsmMailbox.h).
request=$NVDIMM_REQUEST_OFFSET     # Version Sequence Handle Function Revision InputLength, 2 reserved, Input at +0x20
response=$NVDIMM_RESPONSE_OFFSET   # State Sequence DsmStatus OutputLength Served DriverType, 2 reserved, Output at +0x20
output=$((response + 0x20))
version=$NVDIMM_MAILBOX_VERSION
pending=$NVDIMM_STATE_PENDING
handle=$NVDIMM_HANDLE
revision=$NVDIMM_REVISION
area=$NVDIMM_LABEL_AREA_SIZE
most=$NVDIMM_MAX_TRANSFER
end=$((area - 16))                 # the area's last 16 bytes
past=$((area - 15))                # 16 bytes ending one byte past the area

[ -n "$addr" ] || exit 1

# area_read LABEL: the whole label area through ndctl into /tmp/LABEL.bin.
area_read() {
    if tool "$1" ndctl read-labels nmem0 -o "/tmp/$1.bin"; then
        set -- "$1" "$(wc -c < "/tmp/$1.bin")" "$(md5sum < "/tmp/$1.bin")"
        pmx nvdimm labels "$1" bytes "$2" md5 "${3%% *}"
    fi
}

# le_bytes WORD...: the words' bytes, little-endian, on stdout.
le_bytes() {
    bytes=
    for word in "$@"; do
        for shift_by in 0 8 16 24; do
            bytes="$bytes\\$(printf '%03o' $(((word >> shift_by) & 255)))"
        done
    done
    printf "$bytes"
}

# range_md5 FILE OFFSET LENGTH
range_md5() {
    set -- "$(dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | md5sum)"
    echo "${1%% *}"
}

dd if=/dev/zero bs=$((NVDIMM_OUTPUT_SIZE)) count=1 2>/dev/null \
    | tr '\000' "\\$(printf '%03o' "$NVDIMM_OUTPUT_FILL")" > /tmp/fill
sequence=$((0xA0500000))

# Reads rows of: case handle function revision input-length input-words...; one call each.
calls() {
    while read -r case words; do
        set -- $words
        sequence=$((sequence + 1))
        block_write "$request" "$version" "$sequence" "$1" "$2" "$3" "$4" 0 0
        called=$2
        shift 4
        [ $# = 0 ] || block_write $((request + 0x20)) "$@"
        dd if=/tmp/fill of=/dev/mem bs=4 seek=$(((addr + output) / 4)) count=$((NVDIMM_OUTPUT_SIZE / 4)) \
            conv=notrunc 2>/dev/null
        block_write "$response" "$pending"
        pmx nvdimm-answer "$case" request $(block_words "$request" $((8 + $#)))
        block_dump /tmp/before
        raise_smi "$NVDIMM_APM_COMMAND"
        polls=$(block_await "$response" "$pending" "$NVDIMM_STATE_NOT_SERVED")
        block_dump /tmp/after
        answer=$(block_words "$response" 4)
        pmx nvdimm-answer "$case" response $answer
        pmx nvdimm-answer "$case" output $(block_words "$output" 4)
        set -- $answer
        length=$((0x$4))
        if [ "$called" = 5 ] && [ "$length" -gt 4 ] && [ "$length" -le $((NVDIMM_OUTPUT_SIZE)) ]; then
            [ "$length" -lt 20 ] || pmx nvdimm-answer "$case" tail $(block_words $((output + length - 16)) 4)
            set -- $(block_words $((request + 0x20)) 1)
            pmx nvdimm-answer "$case" md5 "$(range_md5 /tmp/after $((output + 4)) $((length - 4)))" \
                ndctl "$(range_md5 /tmp/answers-reference.bin $((0x$1)) $((length - 4)))"
        fi
        # Output's bytes up to the last one that changed; the count of bytes
        # changed outside the response, and the first of them.
        cmp -l /tmp/before /tmp/after | awk -v response=$((response)) -v output=$((output)) \
            -v stop=$((output + NVDIMM_OUTPUT_SIZE)) '
            { at = $1 - 1 }
            at >= output && at < stop { if (at + 1 > end) end = at + 1; next }
            at >= response && at < output { next }
            { if (!beyond++) first = at }
            END { printf "%d 0x%x 0x%x\n", beyond, first, end ? end : output }' > /tmp/changed
        read -r beyond first end_changed < /tmp/changed
        pmx nvdimm-answer "$case" changed output-end "$end_changed" beyond "$beyond" first "$first"
    done
}

area_read answers-before
calls <<EOF_WRITES
write-to-end $handle 6 $revision 24 $end 16 $NVDIMM_MAILBOX_END
write-past-end $handle 6 $revision 24 $past 16 $NVDIMM_MAILBOX_PAST
EOF_WRITES
area_read answers-reference
calls <<EOF_READS
read-to-end $handle 5 $revision 8 $end 16
read-past-end $handle 5 $revision 8 $past 16
read-most-to-end $handle 5 $revision 8 $((area - most)) $most
read-most-past-end $handle 5 $revision 8 $((area - most + 1)) $most
read-over-most $handle 5 $revision 8 0 $((most + 1))
read-none-at-end $handle 5 $revision 8 $area 0
query $handle 0 $revision 0
query-other-revision $handle 0 $((revision + 1)) 0
query-with-input $handle 0 $revision 4 0
health $handle 1 $revision 0
health-with-input $handle 1 $revision 4 0
label-size $handle 4 $revision 0
bad-handle $((handle + 1)) 1 $revision 0
not-advertised $handle 2 $revision 0
EOF_READS

# Through ndctl: the nfit driver prints, for each call, its function and
# input length, the input's words and the answer's length.
control=/proc/dynamic_debug/control
if [ ! -w "$control" ]; then
    mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
    control=/sys/kernel/debug/dynamic_debug/control
fi
# debug +p|-p FORMAT...: the nfit driver's debug messages of these formats on or off.
debug() {
    flag=$1
    shift
    for format in "$@"; do
        echo "module nfit format \"$format\" $flag" > "$control" || return 1
    done
}
mark() {
    echo "<7>pmx-mark $1" > /dev/kmsg
}
if debug +p "input length" "output length" 2>/tmp/debug.err; then
    pmx nvdimm-dsm debug on
else
    pmx nvdimm-dsm debug "$(tr '\n' ' ' < /tmp/debug.err)"
fi
# The whole area as it was but for its last 16 bytes, and the same with 16
# bytes more: ndctl 76's --offset moves no call's offset, so only a whole
# area's transfer ends at the area's end.
cp /tmp/answers-before.bin /tmp/os-whole.bin
le_bytes $NVDIMM_NDCTL_END | dd of=/tmp/os-whole.bin bs=1 seek="$end" conv=notrunc 2>/dev/null
cp /tmp/os-whole.bin /tmp/os-longer.bin
le_bytes $NVDIMM_NDCTL_PAST >> /tmp/os-longer.bin
mark os-list-DH
json os-list-DH ndctl list -DH
# Label writes only while the region is disabled.
tool os-disable-region ndctl disable-region all
mark os-write-to-end
tool os-write-to-end ndctl write-labels nmem0 -i /tmp/os-whole.bin
# A size past the area: ndctl 76 says "wrote" and makes no label call.
mark os-write-past-end
tool os-write-past-end ndctl write-labels nmem0 -i /tmp/os-longer.bin -s $((area + 16))
mark os-enable-region
tool os-enable-region ndctl enable-region all
# The inputs' words too, for the reads only: a write's is its data.
debug +p "nvdimm in"
mark os-read-to-end
tool os-read-to-end ndctl read-labels nmem0 -o /tmp/os-read-to-end.bin
mark os-read-past-end
tool os-read-past-end ndctl read-labels nmem0 -s $((area + 1)) -o /tmp/os-read-past-end.bin
mark os-end
debug -p "input length" "nvdimm in" "output length"
pmx nvdimm-answer os-read-to-end data $(od -An -v -tx4 -j "$end" /tmp/os-read-to-end.bin)
dmesg | sed -n '/pmx-mark os-list-DH/,/pmx-mark os-end/p' | grep -E 'pmx-mark|input length|nvdimm in|output length' \
    | while IFS= read -r line; do
        pmx nvdimm-dsm "$line"
    done

# The area as it was.
tool restore-disable-region ndctl disable-region all
tool restore-labels ndctl write-labels nmem0 -i /tmp/answers-before.bin
tool restore-enable-region ndctl enable-region all
area_read answers-after
