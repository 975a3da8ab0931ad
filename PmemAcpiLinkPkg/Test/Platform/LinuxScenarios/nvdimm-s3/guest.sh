# The nvdimm-s3 scenario, sourced by init (pmx.scenario=nvdimm-s3, on the
# NVDIMM reference platform): the view of nvdimm-view.sh, a namespace
# created on the labels, a suspend to RAM (S3) that the harness answers
# with a wake-up, and the same view, namespace and labels after the resume,
# each through _DSM calls that SMM serves. Tags: nvdimm-view.sh's
# (labels among them) and transition.sh's.
# Labels: list-DH, disable-region, init-labels, enable-region,
# create-namespace (JSON), list-N (JSON); after the resume list-DH-after,
# list-N-after (JSON), read-labels-after.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh
. /lib/pmx/transition.sh

tool disable-region ndctl disable-region all
tool init-labels ndctl init-labels -f nmem0
tool enable-region ndctl enable-region all
json create-namespace ndctl create-namespace -m raw -r region0
json list-N ndctl list -N
tool read-labels ndctl read-labels nmem0 -o /tmp/read-labels.bin
labels read-labels
boot_id before
suspend_to_ram
boot_id after
json list-DH-after ndctl list -DH
json list-N-after ndctl list -N
tool read-labels-after ndctl read-labels nmem0 -o /tmp/read-labels-after.bin
labels read-labels-after
kernel_lines 'PM: suspend (entry|exit)|ACPI: PM: (Preparing to enter|Low-level resume|Waking up)'
