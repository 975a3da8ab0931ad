# The nvdimm-after-reset scenario, sourced by init (pmx.scenario=nvdimm-after-reset)
# in the boot after a warm reset of a machine whose previous boot ran the
# nvdimm scenario: the view of nvdimm-view.sh, then what the labels that SMM
# kept across the reset give Linux. Tags: those of nvdimm-view.sh and
#   nvdimm labels <label> bytes <size> md5 <md5sum>
# Labels: list-N (JSON), labels-json (JSON), read-labels.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

json list-N ndctl list -N
json labels-json ndctl read-labels -j nmem0
if tool read-labels ndctl read-labels nmem0 -o /tmp/read-labels.bin; then
    set -- "$(wc -c < /tmp/read-labels.bin)" "$(md5sum < /tmp/read-labels.bin)"
    pmx nvdimm labels read-labels bytes "$1" md5 "${2%% *}"
fi
