# The s3 scenario, sourced by init (pmx.scenario=s3, on the SMM platform):
# exchanges through the AML of the sample's SSDT, the block's pages kept, a suspend
# to RAM (S3) that the harness answers with a wake-up, then the block's
# pages again, before and after exchanges made after the resume. A request
# that SMM served during the resume shows as bytes changed between the
# dumps "before" and "resumed". Tags: transition.sh's, and
#   exchange before-1|before-2|after-1|after-2 ...: see init
# Dumps: before, resumed, after.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/transition.sh

[ -n "$addr" ] || exit 1
boot_id before
exchange before-1
exchange before-2
tables before
block_digest before
suspend_to_ram
block_digest resumed
compare before resumed
exchange after-1
exchange after-2
block_digest after
compare resumed after
tables after
boot_id after
kernel_lines 'PM: suspend (entry|exit)|ACPI: PM: (Preparing to enter|Low-level resume|Waking up)'
