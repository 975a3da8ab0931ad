# A UEFI variable written and read back through efivarfs, which goes
# through OVMF's own SMM variable service; sourced by the scenarios that
# check it (load, kexec-after). Tags:
#   efivar written|read <name> <hex bytes: the attributes, then the data>
#   efivar error <what failed>
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

# NON_VOLATILE | BOOTSERVICE_ACCESS | RUNTIME_ACCESS: after ExitBootServices
# SetVariable takes no volatile variable. Removed again at the end: efivarfs
# makes every variable immutable but those it knows, and it knows any name
# under Linux's own vendor GUID (LINUX_EFI_CRASH_GUID).
variable=PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0
attributes='\007\000\000\000'
data='PMX-LOAD'

efivar_round_trip() {
    efivars=/sys/firmware/efi/efivars
    if ! grep -q " $efivars efivarfs " /proc/mounts && ! mount -t efivarfs efivarfs "$efivars" 2>/tmp/mount-error; then
        pmx efivar error "mount -t efivarfs: $(cat /tmp/mount-error)"
        return 0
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
}
