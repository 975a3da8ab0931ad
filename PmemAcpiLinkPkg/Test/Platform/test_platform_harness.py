#!/usr/bin/env python3
# Tests of the platform harness's own parsing, where a mistake would let a
# wrong platform pass, and of its boots' bound: a QEMU that never ends.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""python3 -m unittest test_platform_harness"""
import pathlib
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
# The harness puts its sibling modules on the path as it loads.
import platform_harness  # noqa: E402
import ovmf_boot  # noqa: E402
import ovmf_harness  # noqa: E402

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
        reference = platform_harness.fixed_settings(AUTOGEN)
        self.assertIn(("PcdDebugPropertyMask", "0x1FU"), reference)
        for name, changed in (("scalar", AUTOGEN.replace("0x1FU", "0x2FU")),
                              ("array", AUTOGEN.replace("{0xFF}", "{0x00, 0xFF}").replace("[1]", "[2]"))):
            with self.subTest(name):
                self.assertNotEqual(platform_harness.fixed_settings(changed), reference)


class BoundedBoot(unittest.TestCase):
    """A QEMU that hangs, fails or cannot start ends the boot with its reason, and the boot's verdict fails."""

    def boot_with(self, qemu: str):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        root = pathlib.Path(scratch.name)
        (root / "CODE.fd").write_bytes(b"")
        (root / "VARS.fd").write_bytes(b"")
        fake = root / "qemu"
        fake.write_text(f"#!/bin/sh\n{qemu}\n")
        fake.chmod(0o755)
        firmware = ovmf_boot.Firmware(root / "CODE.fd", root / "VARS.fd")
        with mock.patch.object(ovmf_boot, "QEMU", str(fake) if qemu else str(root / "absent")):
            return ovmf_boot.boot(root / "work", 0, {}, [ovmf_boot.shell("end", "reset -s")], root / "vars.fd",
                                  firmware=firmware, timeout_s=1)

    def test_every_way_of_not_ending_is_named(self):
        cases = (("hangs", "exec sleep 60", "no shutdown within 1 s"),
                 ("fails", "echo 'could not open pflash' >&2; exit 3", "QEMU exited with 3: could not open pflash"),
                 ("absent", "", "QEMU did not start"))
        for name, qemu, reason in cases:
            with self.subTest(name):
                log = self.boot_with(qemu)
                self.assertIn(reason, log.error)
                self.assertFalse(log.ended)
                (result,) = platform_harness.completed("end")(ovmf_harness.Run([log], None))
                self.assertEqual(result.verdict, "FAIL")
                self.assertIn(reason, result.detail)


if __name__ == "__main__":
    unittest.main()
