# The harness of PmemAcpiLink's QEMU scenarios: machines and their launcher,
# firmware variants, boots, observations, scenarios, their scheduler and
# results, and the Linux client's kernel and initramfs.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's QEMU/OVMF harness."""
