# The nvdimm scenario, sourced by init (pmx.scenario=nvdimm, on 4 processors):
# the view of nvdimm-view.sh, then the label commands that the platform's
# _DSM serves from SMM: the label area read, initialised, a raw namespace
# created on it and listed, the labels read back as JSON, and two readers of
# the label area at once. Tags: nvdimm-view's (labels among them).
# Labels: read-labels, disable-region, init-labels, enable-region,
# create-namespace (JSON), list-N (JSON), labels-json (JSON), read-labels-after,
# concurrent-1 and concurrent-2.
# Before a warm reset (pmx.end=reboot), nvdimm-after-reset lists the
# namespace again in the next boot.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

tool read-labels ndctl read-labels nmem0 -o /tmp/read-labels.bin
labels read-labels
# The label area is written only while the region is disabled; -f: whatever
# an earlier run left there.
tool disable-region ndctl disable-region all
tool init-labels ndctl init-labels -f nmem0
tool enable-region ndctl enable-region all
json create-namespace ndctl create-namespace -m raw -r region0
json list-N ndctl list -N
json labels-json ndctl read-labels -j nmem0
tool read-labels-after ndctl read-labels nmem0 -o /tmp/read-labels-after.bin
labels read-labels-after

# Two processes reading the whole label area at once, each through its own _DSM calls.
ndctl read-labels nmem0 -o /tmp/concurrent-1.bin > /tmp/concurrent-1.out 2> /tmp/concurrent-1.err &
first=$!
ndctl read-labels nmem0 -o /tmp/concurrent-2.bin > /tmp/concurrent-2.out 2> /tmp/concurrent-2.err &
second=$!
for reader in 1 2; do
    if [ "$reader" = 1 ]; then wait "$first"; else wait "$second"; fi
    status=$?
    pmx nvdimm run "concurrent-$reader" status "$status" stderr "$(tr '\n' ' ' < "/tmp/concurrent-$reader.err" | cut -c1-300)"
    labels "concurrent-$reader"
done
