# What the transition scenarios (s3, kexec, kdump, s4, nvdimm-s3 and the
# stages after them) share, sourced by each of them. Tags:
#   transition boot-id <label> <the kernel's boot id>: the same after a resume, new after kexec or a boot
#   transition mark <name> <seconds of /proc/uptime>
#   transition status <step> <exit status> [<its message, one line>]
#   transition ssdt <label> <table file> pmxa=<count> value=0x<hex> checksum=<sum mod 256> placeholder=<count>
#     (each table that declares PMXA, scanned again)
#   transition digest <label> <md5 of the block's pages> | transition digest <label> unreadable
#   transition changed <from>-<to> 0x<block offset> <byte before> <byte after> (hex; the first 32)
#   transition changed-bytes <from>-<to> <count>
#   transition kernel <a dmesg line of the power-management transition>
#   transition answer <label> <a read of the test device's sun: _SUN's value, or error>
#   transition served <label> <the Served count of a response header, as SMM last left it>
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

boot_id() {
    pmx transition boot-id "$1" "$(cat /proc/sys/kernel/random/boot_id)"
}

mark() {
    read -r up rest < /proc/uptime
    pmx transition mark "$1" "$up"
}

# status STEP STATUS [MESSAGE FILE]
status() {
    pmx transition status "$1" "$2" "$([ -n "$3" ] && [ -f "$3" ] && tr '\n' ' ' < "$3" | cut -c1-200)"
}

# tables LABEL
tables() {
    at_label=$1
    for table in /sys/firmware/acpi/tables/SSDT* /sys/firmware/acpi/tables/dynamic/SSDT*; do
        [ -f "$table" ] || continue
        found=$(scan_table "$table")
        [ -n "$found" ] || continue
        set -- $found
        pmx transition ssdt "$at_label" "$1 pmxa=$6 value=$(printf '0x%x' "$8") checksum=$5 placeholder=$9"
    done
}

# block_digest LABEL: the block's pages into /tmp/block-LABEL, and their digest.
block_digest() {
    rm -f "/tmp/block-$1"
    block_dump "/tmp/block-$1"
    if [ "$(wc -c < "/tmp/block-$1")" = $((BLOCK_PAGES * 4096)) ]; then
        set -- "$1" "$(md5sum < "/tmp/block-$1")"
        pmx transition digest "$1" "${2%% *}"
    else
        pmx transition digest "$1" unreadable
    fi
}

# compare FROM TO: the bytes of two dumps that differ.
compare() {
    block_changes "/tmp/block-$1" "/tmp/block-$2" 32 "$1-$2" transition
}

# served LABEL OFFSET: the Served count, the fifth word of the response header at OFFSET of the block.
served() {
    set -- "$1" $(block_words "$2" 5)
    pmx transition served "$1" $((0x$6))
}

# kernel_lines PATTERN: the kernel's own account of the transition (not its list of pages it never saves).
kernel_lines() {
    dmesg | grep -E "$1" | grep -v nosave | while IFS= read -r line; do
        pmx transition kernel "$line"
    done
}

# next_command_line [WORDS...]: this kernel's command line for the one it
# starts (kexec, the crash kernel), without what belongs to this boot alone;
# that kernel's init runs the scenarios after this one.
next_command_line() {
    words=
    set -f
    for word in $(cat /proc/cmdline); do
        case "$word" in
            initrd=*|BOOT_IMAGE=*|crashkernel=*|pmx.scenario=*|\\*) ;;
            *) words="$words $word" ;;
        esac
    done
    set +f
    echo "${words# } pmx.scenario=$(following) $*"
}

# wait_for PATH: a device that a module just probed.
wait_for() {
    tries=0
    while [ ! -e "$1" ] && [ "$tries" -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -e "$1" ]
}

# suspend_to_ram: S3 ("deep"), the machine woken by the harness.
suspend_to_ram() {
    echo deep > /sys/power/mem_sleep 2>/tmp/mem-sleep.err
    status mem-sleep $? /tmp/mem-sleep.err
    mark suspend
    echo mem > /sys/power/state 2>/tmp/suspend.err
    status suspend $? /tmp/suspend.err
    mark resumed
}
