# The nvdimm-after-torn-write scenario, sourced by init
# (pmx.scenario=nvdimm-after-torn-write) in the boot after the warm reset
# that followed nvdimm-torn-write: the store's headers as the reference left
# them, the label area through ndctl and the namespaces Linux finds. Tags:
#   nvdimm-torn header after-reset <slot> <its 8 header words>
#   nvdimm-torn labels after-reset md5 <md5sum> range <the torn range's words>
#   and nvdimm run/json list-N (see nvdimm-view.sh)
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

at=$NVDIMM_TORN_OFFSET
pmem=$(sed -n 's/^ *\([0-9a-f]*\)-[0-9a-f]* : Persistent Memory.*/\1/p' /proc/iomem | head -n 1)
store=$((0x${pmem:-0} - NVDIMM_STORE_BELOW_PMEM))
for slot in 0 1; do
    base=$((store + slot * NVDIMM_STORE_SLOT_SIZE))
    pmx nvdimm-torn header after-reset "$slot" $(for word in 0 1 2 3 4 5 6 7; do devmem $((base + 4 * word)) 32; done)
done
ndctl read-labels nmem0 -o /tmp/after-reset.bin 2>/dev/null
set -- "$(md5sum < /tmp/after-reset.bin)"
pmx nvdimm-torn labels after-reset md5 "${1%% *}" range $(od -An -v -tx4 -j "$at" -N "$NVDIMM_TORN_LENGTH" /tmp/after-reset.bin)
json list-N ndctl list -N
