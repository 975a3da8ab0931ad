# The NVDIMM view, which every NVDIMM scenario sources first: what Linux's
# own NVDIMM stack (the nfit, libnvdimm, nd_btt and nd_pmem modules, Debian's
# ndctl) makes of the platform's NFIT and of the NVDIMM device's _DSM, which the firmware serves
# through the block from SMM. Tags:
#   nvdimm ndctl-version <version> | nvdimm ndctl-version error <why>
#   nvdimm nfit-bound <ACPI devices bound to the nfit driver, or none>
#   nvdimm nd-devices <entries of /sys/bus/nd/devices, or none>
#   nvdimm block-devices <the /dev/pmem* nodes, or none>
#   nvdimm dimm <attribute> <value>: nmem0's commands, nfit/handle, nfit/dsm_mask, ...
#   nvdimm run <label> status <exit status> stderr <its stderr, one line>
#   nvdimm json <label> <the command's JSON output on one line>
# Labels: list-DH (ndctl list -DH).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

nd=/sys/bus/nd/devices
dimm=$nd/nmem0

# tool LABEL COMMAND...: runs it with its output in /tmp/LABEL.out and prints its status and stderr.
tool() {
    label=$1
    shift
    "$@" > "/tmp/$label.out" 2> "/tmp/$label.err"
    status=$?
    pmx nvdimm run "$label" status "$status" stderr "$(tr '\n' ' ' < "/tmp/$label.err" | cut -c1-300)"
    return "$status"
}

# json LABEL COMMAND...: tool, then the JSON it printed, on one line.
json() {
    label=$1
    tool "$@"
    status=$?
    [ -s "/tmp/$label.out" ] && pmx nvdimm json "$label" "$(tr -d '\n' < "/tmp/$label.out")"
    return "$status"
}

# labels LABEL: what tool LABEL ndctl read-labels -o wrote (/tmp/LABEL.bin):
#   nvdimm labels <label> bytes <size of what was read> md5 <its md5sum>
labels() {
    file=/tmp/$1.bin
    [ -f "$file" ] || return 0
    set -- "$1" "$(wc -c < "$file")" "$(md5sum < "$file")"
    pmx nvdimm labels "$1" bytes "$2" md5 "${3%% *}"
}

# Lists a directory's entries on one line, "none" when it has none.
entries() {
    set -- $(ls "$@" 2>/dev/null)
    echo "${*:-none}"
}

if version=$(ndctl --version 2>&1); then
    pmx nvdimm ndctl-version "$version"
else
    pmx nvdimm ndctl-version error "$(printf '%s' "$version" | tr '\n' ' ')"
fi

# The modules are loaded by now; the region and its namespace may still be
# probing. Nothing to wait for without the NVDIMM root device.
if [ -d /sys/bus/acpi/devices/ACPI0012:00 ]; then
    tries=0
    while [ ! -e "$nd/region0" ] || [ ! -e /dev/pmem0 ]; do
        [ "$tries" -lt 50 ] || break
        sleep 0.2
        tries=$((tries + 1))
    done
fi
pmx nvdimm nfit-bound "$(entries -d /sys/bus/acpi/drivers/nfit/ACPI0012:* | sed "s#/sys/bus/acpi/drivers/nfit/##g")"
pmx nvdimm nd-devices "$(entries "$nd")"
pmx nvdimm block-devices "$(entries -d /dev/pmem*)"
for attribute in commands nfit/handle nfit/family nfit/dsm_mask nfit/id nfit/vendor nfit/device nfit/serial \
        nfit/format nfit/flags; do
    [ -r "$dimm/$attribute" ] && pmx nvdimm dimm "$attribute" "$(tr '\n' ' ' < "$dimm/$attribute")"
done
json list-DH ndctl list -DH
