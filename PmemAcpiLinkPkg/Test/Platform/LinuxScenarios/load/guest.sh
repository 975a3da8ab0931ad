# The load scenario, sourced by init (pmx.scenario=load): concurrent readers
# of sun drive exchanges through the AML (each read one evaluation of _SUN,
# which the AML serializes), then a UEFI variable is written and read back
# through efivarfs, which goes through OVMF's own SMM variable service. Tags:
#   response before-load|after-load <8 words>
#   load time <readers> <reads each> <seconds of /proc/uptime before> <after>
#   load answers <reader> <values of sun, in the order read; error for a failed read>...
#     (several lines per reader)
#   efivar ...: see efivar.sh
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/efivar.sh

readers=$LOAD_READERS
reads=$LOAD_READS

[ -n "$addr" ] || exit 1
pmx response before-load $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")
read -r start rest < /proc/uptime
reader=1
while [ "$reader" -le "$readers" ]; do
    (
        i=0
        while [ "$i" -lt "$reads" ]; do
            read -r answer < "$device/sun" 2>/dev/null || answer=error
            echo "$answer"
            i=$((i + 1))
        done > "/tmp/load-$reader"
    ) &
    reader=$((reader + 1))
done
wait
read -r end rest < /proc/uptime
pmx response after-load $(block_words "$EXCHANGE_RESPONSE_OFFSET" "$EXCHANGE_RESPONSE_WORDS")
pmx load time "$readers" "$reads" "$start" "$end"
reader=1
while [ "$reader" -le "$readers" ]; do
    # 25 to a line.
    xargs -n 25 < "/tmp/load-$reader" | while IFS= read -r line; do
        pmx load answers "$reader" "$line"
    done
    reader=$((reader + 1))
done

efivar_round_trip
