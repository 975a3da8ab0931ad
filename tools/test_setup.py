#!/usr/bin/env python3
# Tests of the set-up's handling of the EDK II snapshot: the base and the
# platform tarballs, each checked against the sha256 beside it, on small
# stand-in tarballs in a scratch cache.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
import hashlib
import io
import os
import pathlib
import subprocess
import tarfile
import tempfile
import unittest

SETUP = pathlib.Path(__file__).resolve().parent / "setup.sh"
PLATFORM_FILES = {"edk2/OvmfPkg/OvmfPkgX64.dsc": ("[Defines]\n", 0o644)}


def make_tarball(path: pathlib.Path, files: dict) -> None:
    """Write an xz tarball of files ({name: (text, mode)}) and its sha256 beside it."""
    with tarfile.open(path, "w:xz") as archive:
        for name, (text, mode) in files.items():
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = mode
            archive.addfile(info, io.BytesIO(data))
    digest = hashlib.sha256(path.read_bytes()).hexdigest()
    path.with_name(path.name + ".sha256").write_text(f"{digest}  {path.name}\n")


class SnapshotTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = pathlib.Path(scratch.name)
        self.base = self.root / "edk2-stable202605.tar.xz"
        self.platform = self.root / "edk2-stable202605-platform.tar.xz"
        self.tree = self.root / "cache" / "edk2-stable202605" / "edk2"
        # A GenFw already in place stands for built BaseTools.
        make_tarball(self.base, {
            "edk2/MdePkg/MdePkg.dec": ("[Defines]\n", 0o644),
            "edk2/BaseTools/Source/C/bin/GenFw": ("#!/bin/sh\n", 0o755),
        })
        make_tarball(self.platform, PLATFORM_FILES)

    def run_setup(self, tree=None):
        env = dict(os.environ, EDK2_PATH=str(tree or self.tree), EDK2_CACHE_TREE=str(self.tree),
                   EDK2_TARBALL=str(self.base), EDK2_PLATFORM_TARBALL=str(self.platform))
        return subprocess.run(["bash", str(SETUP)], env=env, capture_output=True, text=True, timeout=120)

    def alter(self, path: pathlib.Path) -> None:
        data = bytearray(path.read_bytes())
        data[len(data) // 2] ^= 0x01
        path.write_bytes(bytes(data))

    def test_both_tarballs_unpack_once_into_one_tree(self):
        first = self.run_setup()
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertTrue((self.tree / "MdePkg" / "MdePkg.dec").is_file())
        self.assertTrue((self.tree / "OvmfPkg" / "OvmfPkgX64.dsc").is_file())
        (self.tree / "MdePkg" / "kept").write_text("")
        second = self.run_setup()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertNotIn("unpacking", second.stdout)
        self.assertTrue((self.tree / "MdePkg" / "kept").is_file(), "a second run unpacked again")

    def test_a_bad_base_tarball_is_named_and_stops_the_set_up(self):
        cases = {
            "missing": (lambda: self.base.unlink(), "is missing"),
            "no checksum": (lambda: self.base.with_name(self.base.name + ".sha256").unlink(), ".sha256 is missing"),
            "altered": (lambda: self.alter(self.base), "checksum mismatch"),
        }
        for name, (fault, message) in cases.items():
            with self.subTest(name):
                self.setUp()
                fault()
                result = self.run_setup()
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertIn(self.base.name, result.stderr)
                self.assertFalse(self.tree.exists(), "a bad snapshot left a tree")

    def test_a_bad_platform_tarball_is_named_and_the_base_tree_still_works(self):
        cases = {
            "missing": (lambda: self.platform.unlink(), "is missing"),
            "altered": (lambda: self.alter(self.platform), "checksum mismatch"),
        }
        for name, (fault, message) in cases.items():
            with self.subTest(name):
                self.setUp()
                fault()
                result = self.run_setup()
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn(self.platform.name, result.stderr)
                self.assertIn("the platform build and its scenarios cannot run", result.stderr)
                self.assertTrue((self.tree / "MdePkg" / "MdePkg.dec").is_file())
                self.assertFalse((self.tree / "OvmfPkg").exists(), "an unchecked platform tarball was unpacked")
                # Once the right tarball is there, the next run unpacks it.
                make_tarball(self.platform, PLATFORM_FILES)
                again = self.run_setup()
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertTrue((self.tree / "OvmfPkg" / "OvmfPkgX64.dsc").is_file())

    def test_a_tree_of_the_users_own_is_left_alone(self):
        own = self.root / "own-edk2"
        (own / "BaseTools" / "Source" / "C" / "bin").mkdir(parents=True)
        genfw = own / "BaseTools" / "Source" / "C" / "bin" / "GenFw"
        genfw.write_text("#!/bin/sh\n")
        genfw.chmod(0o755)
        self.alter(self.base)
        result = self.run_setup(tree=own)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(p.name for p in own.iterdir()), ["BaseTools"])
        self.assertFalse(self.tree.exists())


if __name__ == "__main__":
    unittest.main()
