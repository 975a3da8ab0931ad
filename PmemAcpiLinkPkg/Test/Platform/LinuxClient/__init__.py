# The Linux client after the firmware: the form of a Linux scenario's record
# (record.py), the table of them, one folder each in ../LinuxScenarios
# (table.py), the runner that judges them on a serial log (runs.py), and
# what the scenarios share (common.py and the family modules).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's Linux scenarios."""
