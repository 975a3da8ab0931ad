#!/usr/bin/env python3
# Tests of the dispatched image's checks where a mistake would let a wrong
# image pass.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Image.test_dispatched_image"""
import unittest

from Image import dispatched_image

# Lines as EDK II's AutoGen.c writes a module's fixed settings.
AUTOGEN = """#define _PCD_TOKEN_PcdDebugPropertyMask  0U
#define _PCD_SIZE_PcdDebugPropertyMask 1
#define _PCD_VALUE_PcdDebugPropertyMask  0x1FU
GLOBAL_REMOVE_IF_UNREFERENCED const UINT8 _gPcd_FixedAtBuild_PcdDebugPropertyMask = _PCD_VALUE_PcdDebugPropertyMask;
#define _PCD_VALUE_PcdSerialPciDeviceInfo  (VOID *)_gPcd_FixedAtBuild_PcdSerialPciDeviceInfo
GLOBAL_REMOVE_IF_UNREFERENCED const UINT8 _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[1] = {0xFF};
"""


class FixedSettings(unittest.TestCase):
    def test_a_different_value_is_a_different_setting(self):
        reference = dispatched_image.fixed_settings(AUTOGEN)
        self.assertIn(("PcdDebugPropertyMask", "0x1FU"), reference)
        for name, changed in (("scalar", AUTOGEN.replace("0x1FU", "0x2FU")),
                              ("array", AUTOGEN.replace("{0xFF}", "{0x00, 0xFF}").replace("[1]", "[2]"))):
            with self.subTest(name):
                self.assertNotEqual(dispatched_image.fixed_settings(changed), reference)


if __name__ == "__main__":
    unittest.main()
