# The nvdimm-tables scenario, sourced by init (pmx.scenario=nvdimm-tables):
# the NFIT and the SSDT of the NVDIMM root device as Linux installed them,
# byte by byte from /sys/firmware/acpi/tables, and what Linux made of them:
# the region's range and the DIMM's identity as sysfs shows them. Tags:
#   nvdimm-table <file> <offset, 8 hex digits> <16 bytes or fewer, 2 hex digits each>
#     (the NFIT, and each SSDT that holds the string ACPI0012)
#   nvdimm-sysfs <attribute> <value>: region0's resource and size, nmem0's nfit/ attributes
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

for table in /sys/firmware/acpi/tables/NFIT* /sys/firmware/acpi/tables/SSDT* /sys/firmware/acpi/tables/dynamic/SSDT*; do
    [ -f "$table" ] || continue
    case "${table##*/}" in
        SSDT*) grep -q ACPI0012 "$table" || continue ;;
    esac
    od -Ax -v -tx1 "$table" | while read -r offset bytes; do
        [ -n "$bytes" ] && pmx nvdimm-table "${table##*/}" "$offset" "$bytes"
    done
done
for attribute in region0/resource region0/size nmem0/nfit/handle nmem0/nfit/vendor nmem0/nfit/device \
        nmem0/nfit/rev_id nmem0/nfit/serial nmem0/nfit/format; do
    [ -r "/sys/bus/nd/devices/$attribute" ] && pmx nvdimm-sysfs "$attribute" "$(cat "/sys/bus/nd/devices/$attribute")"
done
