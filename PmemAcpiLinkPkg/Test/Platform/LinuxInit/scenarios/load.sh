# The load scenario, sourced by init (pmx.scenario=load): concurrent readers
# of sun drive exchanges through the AML (each read one evaluation of _SUN,
# which the AML serializes), then a UEFI variable is written and read back
# through efivarfs, which goes through OVMF's own SMM variable service. Tags:
#   response before-load|after-load <8 words>
#   load time <readers> <reads each> <seconds of /proc/uptime before> <after>
#   load answers <reader> <values of sun, in the order read; error for a failed read>...
#     (several lines per reader)
#   efivar written|read <name> <hex bytes: the attributes, then the data>
#   efivar error <what failed>
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

readers=$LOAD_READERS
reads=$LOAD_READS
# NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS: after ExitBootServices
# SetVariable takes no volatile variable. Removed again at the end: efivarfs
# makes every variable immutable but those it knows, and it knows any name
# under Linux's own vendor GUID (LINUX_EFI_CRASH_GUID).
variable=PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0
attributes='\007\000\000\000'
data='PMX-LOAD'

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

efivars=/sys/firmware/efi/efivars
if ! grep -q " $efivars efivarfs " /proc/mounts && ! mount -t efivarfs efivarfs "$efivars" 2>/tmp/mount-error; then
    pmx efivar error "mount -t efivarfs: $(cat /tmp/mount-error)"
    exit 0
fi
# efivarfs takes the attributes and the data in one write().
printf "$attributes$data" > /tmp/variable
pmx efivar written "$variable" $(od -An -v -tx1 /tmp/variable)
if ! dd if=/tmp/variable of="$efivars/$variable" bs=64 conv=notrunc 2>/tmp/write-error; then
    pmx efivar error "write of $efivars/$variable: $(grep -v records /tmp/write-error)"
elif ! read_back=$(od -An -v -tx1 "$efivars/$variable" 2>&1); then
    pmx efivar error "read of $efivars/$variable: $read_back"
else
    pmx efivar read "$variable" $read_back
fi
rm -f "$efivars/$variable" || pmx efivar error "rm of $efivars/$variable failed"
