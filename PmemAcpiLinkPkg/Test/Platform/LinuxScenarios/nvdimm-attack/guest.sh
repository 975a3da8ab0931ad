# The nvdimm-attack scenario, sourced by init (pmx.scenario=nvdimm-attack, on
# 4 processors, after nvdimm): pmx-attack rewrites a label call's Offset (a
# valid one, then the label area's end) and Length (valid, then
# $NVDIMM_ATTACK_BAD_LENGTH) on one processor while it marks the call pending
# and raises the reference's SMI on another: first a Get Label Data, then a
# Set Label Data of a pattern; then the range's bytes are written back with
# one clean call, and the view of nvdimm-view.sh follows. The label area is
# read through ndctl before, between and after. Tags: those of nvdimm-view.sh and
#   nvdimm-attack get|set <a line of pmx-attack>
#   nvdimm-attack restore <a line of pmx-attack: access, reference>
#   nvdimm-attack labels <label> md5 <md5sum> range <the attacked range's words>
#   nvdimm-attack label-changes <label> <label> <first changed offset> <last> <count>
# Labels: before, after-get, after-set, restored.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/race.sh

[ -n "$addr" ] || exit 1
request=$NVDIMM_REQUEST_OFFSET
offset_field=$((request + NVDIMM_INPUT_FIELD))
length_field=$((offset_field + 4))
at=$NVDIMM_ATTACK_OFFSET
length=$NVDIMM_ATTACK_LENGTH
# The response's header, the status DWORD, then the data a read returns.
words=$((NVDIMM_RESPONSE_HEADER_WORDS + 1 + length / 4))

labels() {
    ndctl read-labels nmem0 -o "/tmp/$1.bin" 2>/dev/null
    set -- "$1" "$(md5sum < "/tmp/$1.bin")"
    pmx nvdimm-attack labels "$1" md5 "${2%% *}" range $(od -An -v -tx4 -j "$at" -N "$length" "/tmp/$1.bin")
}

label_changes() {
    pmx nvdimm-attack label-changes "$1" "$2" $(cmp -l "/tmp/$1.bin" "/tmp/$2.bin" |
        awk 'NR == 1 { first = $1 - 1 } { last = $1 - 1; n++ } END { print (n ? first : -1), (n ? last : -1), n + 0 }')
}

# PHASE SMIS SEQUENCE FUNCTION INPUT-LENGTH [DATA WORD...] [-- TOGGLES]: one label call raced (or made once).
call() {
    phase=$1
    shift
    race "nvdimm-attack $phase" "$NVDIMM_APM_COMMAND" "$NVDIMM_STATE_PENDING" "$1" "$request" "$NVDIMM_RESPONSE_OFFSET" \
        "$words" "$NVDIMM_MAILBOX_VERSION" "$2" "$NVDIMM_HANDLE" "$3" "$NVDIMM_REVISION" "$4" 0 0 "$at" "$length" \
        $(shift 4; echo "$@")
}

toggles="-- $offset_field:$at:$NVDIMM_LABEL_AREA_SIZE $length_field:$length:$NVDIMM_ATTACK_BAD_LENGTH"
pattern=
i=0
while [ "$i" -lt $((length / 4)) ]; do
    pattern="$pattern $((NVDIMM_ATTACK_PATTERN + i))"
    i=$((i + 1))
done

labels before
call get "$NVDIMM_ATTACK_GET_SMIS" "$NVDIMM_ATTACK_SEQUENCE" 5 8 $toggles
labels after-get
call set "$NVDIMM_ATTACK_SET_SMIS" $((NVDIMM_ATTACK_SEQUENCE + 1)) 6 $((8 + length)) $pattern $toggles
labels after-set
label_changes before after-set
call restore 0 $((NVDIMM_ATTACK_SEQUENCE + 2)) 6 $((8 + length)) $(od -An -v -tu4 -j "$at" -N "$length" /tmp/before.bin)
labels restored

. /lib/pmx/nvdimm-view.sh
