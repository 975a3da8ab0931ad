# The OVMF platform: its variants, scenarios and runner, and the Linux client
# (LinuxClient/, LinuxScenarios/). A consumer's folder holds C and its
# findings.py, which is imported as Platform.<folder>.findings without an
# __init__.py of the folder's own (a namespace package).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's OVMF platform."""
