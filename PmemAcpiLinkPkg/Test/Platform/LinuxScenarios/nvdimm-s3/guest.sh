# The nvdimm-s3 scenario, sourced by init (pmx.scenario=nvdimm-s3, on the
# NVDIMM reference platform): the view of nvdimm-view.sh, a namespace
# created on the labels, a suspend to RAM (S3) that the harness answers
# with a wake-up, and the same view, namespace and labels after the resume,
# each through _DSM calls that SMM serves. The block's pages are dumped
# before the suspend and after the resume, and the mailbox's Served count
# read there and at the end: the resume's own SMI finds no call marked
# pending, so SMM serves nothing then. Tags: nvdimm-view.sh's (labels among
# them) and transition.sh's.
# Labels: list-DH, disable-region, init-labels, enable-region,
# create-namespace (JSON), list-N (JSON); after the resume list-DH-after,
# list-N-after (JSON), read-labels-after.
# Dumps: before, resumed. Served counts: before, resumed, after.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh
. /lib/pmx/transition.sh

[ -n "$addr" ] || exit 1
tool disable-region ndctl disable-region all
tool init-labels ndctl init-labels -f nmem0
tool enable-region ndctl enable-region all
json create-namespace ndctl create-namespace -m raw -r region0
json list-N ndctl list -N
tool read-labels ndctl read-labels nmem0 -o /tmp/read-labels.bin
labels read-labels
boot_id before
served before "$NVDIMM_RESPONSE_OFFSET"
block_digest before
suspend_to_ram
block_digest resumed
served resumed "$NVDIMM_RESPONSE_OFFSET"
compare before resumed
boot_id after
json list-DH-after ndctl list -DH
json list-N-after ndctl list -N
tool read-labels-after ndctl read-labels nmem0 -o /tmp/read-labels-after.bin
labels read-labels-after
served after "$NVDIMM_RESPONSE_OFFSET"
kernel_lines 'PM: suspend (entry|exit)|ACPI: PM: (Preparing to enter|Low-level resume|Waking up)'
