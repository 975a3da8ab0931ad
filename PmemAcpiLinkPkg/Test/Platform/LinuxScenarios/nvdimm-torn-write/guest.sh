# The nvdimm-torn-write scenario, sourced by init (pmx.scenario=nvdimm-torn-write,
# last before Linux resets the machine): one label write through the mailbox,
# which the reference keeps as the next generation in the store's other slot;
# then that slot's area is put back half-way to the old bytes through
# busybox devmem (the store lies above the kernel's direct map), as a reset in
# the middle of the write would leave a store that wrote its header first.
# nvdimm-after-torn-write looks at the next boot. Tags:
#   nvdimm-torn header <label> <slot> <its 8 header words>
#   nvdimm-torn labels <label> md5 <md5sum> range <the written range's words>
#   nvdimm-torn write <a line of pmx-attack: access, reference>
#   nvdimm-torn torn <slot> | nvdimm-torn error <why not>
# Labels: before, written, torn.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/race.sh

[ -n "$addr" ] || exit 1
at=$NVDIMM_TORN_OFFSET
length=$NVDIMM_TORN_LENGTH
pmem=$(sed -n 's/^ *\([0-9a-f]*\)-[0-9a-f]* : Persistent Memory.*/\1/p' /proc/iomem | head -n 1)
[ -n "$pmem" ] || { pmx nvdimm-torn error "no Persistent Memory in /proc/iomem"; exit 0; }
store=$((0x$pmem - NVDIMM_STORE_BELOW_PMEM))

headers() {
    for slot in 0 1; do
        base=$((store + slot * NVDIMM_STORE_SLOT_SIZE))
        pmx nvdimm-torn header "$1" "$slot" $(for word in 0 1 2 3 4 5 6 7; do devmem $((base + 4 * word)) 32; done)
    done
}

labels() {
    ndctl read-labels nmem0 -o "/tmp/$1.bin" 2>/dev/null
    set -- "$1" "$(md5sum < "/tmp/$1.bin")"
    pmx nvdimm-torn labels "$1" md5 "${2%% *}" range $(od -An -v -tx4 -j "$at" -N "$length" "/tmp/$1.bin")
}

headers before
labels before
pattern=
i=0
while [ "$i" -lt $((length / 4)) ]; do
    pattern="$pattern $((NVDIMM_TORN_PATTERN + i))"
    i=$((i + 1))
done
# Version Sequence Handle Function Revision InputLength, 2 reserved, then Offset Length and the data.
race "nvdimm-torn write" "$NVDIMM_APM_COMMAND" "$NVDIMM_STATE_PENDING" 0 "$NVDIMM_REQUEST_OFFSET" \
    "$NVDIMM_RESPONSE_OFFSET" "$NVDIMM_RESPONSE_HEADER_WORDS" \
    "$NVDIMM_MAILBOX_VERSION" "$NVDIMM_TORN_SEQUENCE" "$NVDIMM_HANDLE" 6 "$NVDIMM_REVISION" $((8 + length)) 0 0 \
    "$at" "$length" $pattern
headers written
labels written

# The newer slot takes the old bytes back into the second half of the range.
generation0=$(devmem $((store + NVDIMM_STORE_GENERATION_FIELD)) 32)
generation1=$(devmem $((store + NVDIMM_STORE_SLOT_SIZE + NVDIMM_STORE_GENERATION_FIELD)) 32)
newer=0
[ $((generation1)) -gt $((generation0)) ] && newer=1
area=$((store + newer * NVDIMM_STORE_SLOT_SIZE + NVDIMM_STORE_AREA_OFFSET))
i=$((length / 2))
for word in $(od -An -v -tu4 -j $((at + length / 2)) -N $((length / 2)) /tmp/before.bin); do
    devmem $((area + at + i)) 32 "$word"
    i=$((i + 4))
done
pmx nvdimm-torn torn "$newer"
headers torn
