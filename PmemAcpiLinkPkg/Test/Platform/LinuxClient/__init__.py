# The Linux client after the firmware: one record per Linux scenario (see
# record.py and table.py), the runner that judges them on a serial log
# (runs.py), and what the scenarios share (common.py and the family modules).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's Linux scenarios."""
