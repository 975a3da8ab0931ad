# Checks of built images: the package's, a platform's dispatched one and the
# driver built with settings out of range.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""PmemAcpiLink's image checks."""
