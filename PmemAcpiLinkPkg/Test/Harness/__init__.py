# The harness of PmemAcpiLink's QEMU scenarios: machines and their launcher,
# platform builds, boots, observations, scenarios, their scheduler and
# results, and the kernel and initramfs of a Linux client.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's QEMU/OVMF harness."""
