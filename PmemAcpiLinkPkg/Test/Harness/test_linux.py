#!/usr/bin/env python3
# Tests of Harness.linux, kernel and debian: the kernel download and its cache, module
# dependencies, Debian packages, and the initramfs archive and its cache key,
# with stand-in apt-cache, apt-get and dpkg-deb on PATH that serve package
# trees made here. No QEMU and no network.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Harness.test_linux"""
import lzma
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
from dataclasses import replace
from unittest import mock

from Harness import debian, kernel as linux_kernel, linux

RELEASE = "6.1.0-99-amd64"
KERNEL_PACKAGE = f"linux-image-{RELEASE}"
KERNEL_DEB = f"{KERNEL_PACKAGE}_6.1.999-1_amd64.deb"

# Stand-ins for apt-cache, apt-get and dpkg-deb: each call is logged. apt-cache
# show knows the kernel and the packages with a file in versions/; apt-get download
# fails while the file "fail-download" exists; a .deb holds the name of its tree
# in trees/, which dpkg-deb -x copies.
FAKE_APT_CACHE = """#!/bin/sh
echo "apt-cache $*" >> "$FAKE_LOG"
shift 2
found=0
for package in "$@"; do
    if [ "$package" = linux-image-amd64 ]; then
        printf 'Package: linux-image-amd64\nVersion: 6.1.999-1\n'
        printf 'Depends: linux-image-6.1.0-99-amd64 (= 6.1.999-1)\n\n'
    elif [ -f "$FAKE_DIR/versions/$package" ]; then
        printf 'Package: %s\nVersion: %s\n\n' "$package" "$(cat "$FAKE_DIR/versions/$package")"
    else
        continue
    fi
    found=1
done
if [ "$found" = 0 ]; then
    # As apt-cache: a reason only when it found none of the packages.
    echo "N: Unable to locate package $1" >&2
    echo "E: No packages found" >&2
    exit 100
fi
"""
FAKE_APT_GET = """#!/bin/sh
echo "apt-get $*" >> "$FAKE_LOG"
if [ "$1" = download ]; then
    if [ -e "$FAKE_DIR/fail-download" ]; then
        echo "E: Failed to fetch http://deb.debian.org/pool/main/x.deb  Temporary failure resolving 'deb.debian.org'" >&2
        exit 100
    fi
    package=${2%%=*}
    echo "$package" > "${package}_$(echo "${2#*=}" | sed 's/:/%3a/')_amd64.deb"
fi
"""
FAKE_DPKG_DEB = """#!/bin/sh
echo "dpkg-deb $*" >> "$FAKE_LOG"
tree="$FAKE_DIR/trees/$(cat "$2")"
if [ ! -d "$tree" ]; then
    echo "dpkg-deb: error: '$2' is not a Debian format archive" >&2
    exit 2
fi
mkdir -p "$3" && cp -a "$tree/." "$3"
"""


def module(name: str, depends: str = "") -> bytes:
    """A relocatable x86-64 ELF whose only section is the .modinfo that modpost writes."""
    modinfo = f"license=GPL\0depends={depends}\0name={name}\0".encode()
    names = b"\0.modinfo\0.shstrtab\0"
    shoff = 64 + len(modinfo) + len(names)
    header = b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack("<HHIQQQIHHHHHH", 1, 62, 1, 0, 0, shoff,
                                                               0, 64, 0, 0, 64, 3, 2)
    sections = bytes(64) + struct.pack("<IIQQQQIIQQ", 1, 1, 0, 0, 64, len(modinfo), 0, 0, 1, 0) \
        + struct.pack("<IIQQQQIIQQ", 10, 3, 0, 0, 64 + len(modinfo), len(names), 0, 0, 1, 0)
    return header + modinfo + names + sections


# An x86-64 ELF executable without program headers: what the static-busybox check accepts.
STATIC_ELF = b"\x7fELF\x02\x01\x01" + bytes(9) + struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, 0,
                                                             0, 64, 56, 0, 64, 0, 0)

# The kernel package's modules as Debian's 6.1 ships them (plain .ko, no
# modules.dep), with the nfit chain's real dependencies, a "-" spelling in
# depends= as the crypto modules have, and one compressed module.
MODULES = {
    "kernel/drivers/nvdimm/libnvdimm.ko": module("libnvdimm"),
    "kernel/drivers/nvdimm/nd_btt.ko": module("nd_btt", "libnvdimm"),
    "kernel/drivers/nvdimm/nd_pmem.ko": module("nd_pmem", "libnvdimm,nd_btt"),
    "kernel/drivers/acpi/nfit/nfit.ko": module("nfit", "libnvdimm"),
    "kernel/arch/x86/crypto/camellia-x86_64.ko": module("camellia_x86_64"),
    "kernel/arch/x86/crypto/camellia-aesni-avx-x86_64.ko": module("camellia_aesni_avx_x86_64", "camellia-x86_64"),
    "kernel/drivers/dax/dax_pmem.ko.xz": lzma.compress(module("dax_pmem", "libnvdimm"), format=lzma.FORMAT_XZ),
}
BUILTIN = "kernel/drivers/dax/dax.ko\n"


class StandIns:
    """A scratch directory with the stand-in tools on PATH, package trees and a cache."""

    def __init__(self, test: unittest.TestCase):
        self.directory = pathlib.Path(tempfile.mkdtemp())
        test.addCleanup(shutil.rmtree, self.directory)
        tools = self.directory / "tools"
        tools.mkdir()
        for name, script in (("apt-cache", FAKE_APT_CACHE), ("apt-get", FAKE_APT_GET), ("dpkg-deb", FAKE_DPKG_DEB)):
            (tools / name).write_text(script)
            (tools / name).chmod(0o755)
        self.log = self.directory / "calls.log"
        self.log.touch()
        os.environ.update({"PATH": f"{tools}:{os.environ['PATH']}", "FAKE_LOG": str(self.log),
                           "FAKE_DIR": str(self.directory)})
        self.cache = self.directory / "cache"
        self.busybox = self.directory / "busybox"
        self.busybox.write_bytes(STATIC_ELF)
        self.init = self.write(self.directory / "init", b"#!/bin/sh\n. /scenarios/read-block.sh\n")
        self.scenarios = self.directory / "scenarios"
        self.write(self.scenarios / "read-block.sh", b"pmx iomem\n")
        self.write(self.scenarios / "nvdimm.sh", b"pmx nvdimm\n")
        kernel = self.tree(KERNEL_PACKAGE)
        self.write(kernel / f"boot/vmlinuz-{RELEASE}", b"kernel\n")
        self.write(kernel / "usr/share/doc/linux-image/changelog.gz", b"changes")
        for path, data in MODULES.items():
            self.write(kernel / f"lib/modules/{RELEASE}" / path, data)
        self.write(kernel / f"lib/modules/{RELEASE}/modules.builtin", BUILTIN.encode())

    def tree(self, package: str, version: str = None) -> pathlib.Path:
        if version:
            self.write(self.directory / "versions" / package, version.encode())
        return self.directory / "trees" / package

    @staticmethod
    def write(path: pathlib.Path, data: bytes, mode: int = 0o644) -> pathlib.Path:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        path.chmod(mode)
        return path

    def initramfs(self, **inputs) -> linux.Initramfs:
        """An initramfs of the stand-ins' init, scenarios and busybox, and of inputs."""
        return linux.Initramfs(**{"init": self.init, "scenarios": self.scenarios, "busybox": self.busybox, **inputs})

    def calls(self, command: str) -> int:
        return sum(1 for line in self.log.read_text().splitlines() if line.startswith(command))


class StandInTest(unittest.TestCase):
    def setUp(self):
        environment = mock.patch.dict(os.environ)
        environment.start()
        self.addCleanup(environment.stop)
        self.stand_ins = StandIns(self)


class KernelTest(StandInTest):
    def test_download_failure_names_the_package_after_one_update(self):
        (self.stand_ins.directory / "fail-download").touch()
        with self.assertRaises(linux_kernel.KernelError) as raised:
            linux_kernel.fetch_kernel(self.stand_ins.cache)
        message = str(raised.exception)
        self.assertIn(KERNEL_PACKAGE, message)
        self.assertIn("Temporary failure resolving 'deb.debian.org'", message)
        self.assertEqual(self.stand_ins.calls("apt-get update"), 1)
        self.assertEqual(self.stand_ins.calls(f"apt-get download {KERNEL_PACKAGE}=6.1.999-1"), 2)
        self.assertEqual(list((self.stand_ins.cache / "linux").glob("*.deb")), [])

    def test_second_call_downloads_nothing(self):
        kernel = linux_kernel.fetch_kernel(self.stand_ins.cache)
        self.assertEqual(kernel.release, RELEASE)
        self.assertEqual(kernel.vmlinuz.name, f"vmlinuz-{RELEASE}")
        self.assertEqual(kernel.vmlinuz.read_text(), "kernel\n")
        self.assertEqual(kernel.modules.parts[-3:], ("lib", "modules", RELEASE))
        self.assertEqual((kernel.modules / "kernel/drivers/nvdimm/nd_pmem.ko").read_bytes(),
                         MODULES["kernel/drivers/nvdimm/nd_pmem.ko"])
        self.assertEqual(linux_kernel.fetch_kernel(self.stand_ins.cache), kernel)
        self.assertEqual(self.stand_ins.calls("apt-get download"), 1)
        self.assertEqual(self.stand_ins.calls("apt-get update"), 0)
        self.assertEqual(self.stand_ins.calls("dpkg-deb"), 1)
        # The kernel and its modules are kept of the unpacked package, nothing else.
        unpacked = self.stand_ins.cache / "linux" / KERNEL_DEB[:-len(".deb")]
        self.assertEqual(sorted(path.name for path in unpacked.iterdir()), ["boot", "lib"])
        self.assertEqual([path.name for path in (unpacked / "boot").iterdir()], [kernel.vmlinuz.name])

    def test_cache_of_only_the_vmlinuz_gets_the_modules_from_its_deb(self):
        linux_dir = self.stand_ins.cache / "linux"
        self.stand_ins.write(linux_dir / KERNEL_DEB, f"{KERNEL_PACKAGE}\n".encode())
        old = self.stand_ins.write(linux_dir / KERNEL_DEB[:-len(".deb")] / f"vmlinuz-{RELEASE}", b"kernel\n")
        kernel = linux_kernel.fetch_kernel(self.stand_ins.cache)
        self.assertEqual(self.stand_ins.calls("apt-get download"), 0)
        self.assertEqual([path.name for path in linux_kernel.module_load_order(kernel, ["nfit"])], ["libnvdimm.ko", "nfit.ko"])
        self.assertFalse(old.exists())
        self.assertEqual(kernel.vmlinuz.read_text(), "kernel\n")

    def test_damaged_package_is_removed_and_fetched_afresh(self):
        linux_dir = self.stand_ins.cache / "linux"
        # (case, the cached .deb's content, text the error must hold)
        cases = [("not a package", b"garbage\n", "not a Debian format archive"),
                 ("no modules", b"kernel-without-modules\n", "no single /boot/vmlinuz-<release> with its")]
        self.stand_ins.write(self.stand_ins.tree("kernel-without-modules") / f"boot/vmlinuz-{RELEASE}", b"kernel\n")
        for case, content, reason in cases:
            with self.subTest(case):
                self.stand_ins.write(linux_dir / KERNEL_DEB, content)
                with self.assertRaises(linux_kernel.KernelError) as raised:
                    linux_kernel.fetch_kernel(self.stand_ins.cache)
                self.assertIn(reason, str(raised.exception))
                self.assertIn("removed from the cache", str(raised.exception))
                self.assertFalse((linux_dir / KERNEL_DEB).exists())
        self.assertEqual(linux_kernel.fetch_kernel(self.stand_ins.cache).release, RELEASE)
        self.assertEqual(self.stand_ins.calls("apt-get download"), 1)


class ModuleTest(StandInTest):
    def setUp(self):
        super().setUp()
        self.kernel = linux_kernel.fetch_kernel(self.stand_ins.cache)

    def test_modules_load_after_what_they_need(self):
        # (modules asked for, the files to load in order)
        cases = [
            (["nfit"], ["libnvdimm.ko", "nfit.ko"]),
            (["nd_pmem"], ["libnvdimm.ko", "nd_btt.ko", "nd_pmem.ko"]),
            (["nfit", "nd_pmem", "nd_btt", "libnvdimm"], ["libnvdimm.ko", "nfit.ko", "nd_btt.ko", "nd_pmem.ko"]),
            (["nd-pmem"], ["libnvdimm.ko", "nd_btt.ko", "nd_pmem.ko"]),
            (["camellia_aesni_avx_x86_64"], ["camellia-x86_64.ko", "camellia-aesni-avx-x86_64.ko"]),
            (["dax_pmem"], ["libnvdimm.ko", "dax_pmem.ko.xz"]),
            (["dax", "nfit"], ["libnvdimm.ko", "nfit.ko"]),   # dax is built into the kernel
            ([], []),
        ]
        for names, files in cases:
            with self.subTest(names=names):
                order = linux_kernel.module_load_order(self.kernel, names)
                self.assertEqual([path.name for path in order], files)
                self.assertTrue(all(path.is_file() for path in order))

    def test_missing_module_is_named_with_the_kernel(self):
        with self.assertRaises(linux_kernel.ModuleError) as raised:
            linux_kernel.module_load_order(self.kernel, ["nfit", "nd_blk"])
        self.assertEqual(raised.exception.module, "nd_blk")
        self.assertEqual(str(raised.exception), f"kernel {RELEASE} has no module nd_blk")


class PackageTest(StandInTest):
    def test_package_that_cannot_be_had_is_named(self):
        self.stand_ins.write(self.stand_ins.tree("ndctl", "76.1-1") / "usr/bin/ndctl", b"ndctl", 0o755)
        self.stand_ins.write(self.stand_ins.tree("docs-only", "1.0-1") / "usr/share/doc/docs-only/README", b"")
        # (case, package, set-up, text the error must hold, apt-get updates)
        cases = [
            ("unknown to apt", linux.Package("libndctl7"), None,
             "cannot fetch the Debian package libndctl7: apt-cache show libndctl7: E: No packages found", 1),
            ("unknown among known ones", linux.Package("libndctl7"), "ndctl first",
             "cannot fetch the Debian package libndctl7: apt-cache show libndctl7: E: No packages found", 1),
            ("download fails", linux.Package("ndctl"), "fail-download",
             "cannot fetch the Debian package ndctl 76.1-1: apt-get download ndctl=76.1-1: E: Failed to fetch", 1),
            ("damaged .deb", linux.Package("ndctl"), "damage",
             "cannot unpack ndctl: dpkg-deb -x ndctl_76.1-1_amd64.deb: dpkg-deb: error:", 0),
            ("path it lacks", linux.Package("ndctl", ("usr/bin/ndctl", "usr/sbin/ndctl")), None,
             "package ndctl 76.1-1 has nothing at /usr/sbin/ndctl", 0),
            ("no programs or libraries", linux.Package("docs-only"), None,
             "package docs-only 1.0-1 has no programs or libraries (nothing at /bin, /sbin, /usr/bin", 0),
        ]
        kernel = linux_kernel.fetch_kernel(self.stand_ins.cache)
        for case, package, set_up, reason, updates in cases:
            with self.subTest(case):
                # Each case from an empty package cache, downloads working.
                self.stand_ins.log.write_text("")
                shutil.rmtree(self.stand_ins.cache / "linux" / "packages", ignore_errors=True)
                (self.stand_ins.directory / "fail-download").unlink(missing_ok=True)
                deb = self.stand_ins.cache / "linux" / "packages" / "ndctl_76.1-1_amd64.deb"
                if set_up == "fail-download":
                    (self.stand_ins.directory / set_up).touch()
                if set_up == "damage":
                    self.stand_ins.write(deb, b"garbage\n")
                packages = (linux.Package("ndctl"), package) if set_up == "ndctl first" else (package,)
                initramfs = self.stand_ins.initramfs(packages=packages)
                with self.assertRaises(debian.PackageError) as raised:
                    linux.build_initramfs(self.stand_ins.cache, initramfs, kernel)
                self.assertEqual(raised.exception.package, package.name)
                self.assertIn(reason, str(raised.exception))
                if set_up == "ndctl first":
                    self.assertNotIn("package ndctl", str(raised.exception))
                self.assertEqual(self.stand_ins.calls("apt-get update"), updates)
                if set_up == "damage":
                    self.assertFalse(deb.exists())

    def test_cached_by_name_and_version(self):
        for name, version in (("busybox-static", "1:1.35.0-4"), ("libc6", "2.36-9"), ("ndctl", "76.1-1")):
            self.stand_ins.write(self.stand_ins.tree(name, version) / "bin" / name, b"", 0o755)
        names = ["busybox-static", "libc6", "ndctl", "libc6"]
        first = debian.fetch_packages(self.stand_ins.cache, names)
        self.assertEqual([(deb.package, deb.version, deb.path.name) for deb in first[:2]],
                         [("busybox-static", "1:1.35.0-4", "busybox-static_1%3a1.35.0-4_amd64.deb"),
                          ("libc6", "2.36-9", "libc6_2.36-9_amd64.deb")])
        self.assertEqual(first[3], first[1])
        self.assertEqual(debian.fetch_packages(self.stand_ins.cache, names), first)
        self.assertEqual(self.stand_ins.calls("apt-get download"), 3)
        # One apt-cache call for all the packages of each fetch.
        self.assertEqual(self.stand_ins.calls("apt-cache"), 2)
        self.stand_ins.tree("busybox-static", "1:1.36.1-1")
        second = debian.fetch_packages(self.stand_ins.cache, names)
        self.assertEqual(second[0].path.name, "busybox-static_1%3a1.36.1-1_amd64.deb")
        self.assertEqual(second[1:], first[1:])
        self.assertEqual(self.stand_ins.calls("apt-get download"), 4)


@unittest.skipUnless(shutil.which("cpio"), "needs cpio")
class InitramfsTest(StandInTest):
    def setUp(self):
        super().setUp()
        self.kernel = linux_kernel.fetch_kernel(self.stand_ins.cache)

    def cpio(self, archive: pathlib.Path, *args: str) -> bytes:
        return subprocess.run(f"zcat {archive} | cpio --quiet -i {' '.join(args)}", shell=True,
                              check=True, capture_output=True).stdout

    def listing(self, archive: pathlib.Path) -> dict:
        """cpio -tv's line of each entry, by name, in the archive's order."""
        lines = self.cpio(archive, "-tv").decode().splitlines()
        return {line.split()[-1] if "->" not in line else line.split()[-3]: line for line in lines}

    def test_archive_holds_init_busybox_and_sh_as_root(self):
        archive = linux.build_initramfs(self.stand_ins.cache, self.stand_ins.initramfs(), self.kernel)
        entries = self.listing(archive)
        self.assertEqual(set(entries), {"bin", "bin/busybox", "bin/sh", "dev", "dev/console", "proc", "sys", "init",
                                        "scenarios", "scenarios/read-block.sh", "scenarios/nvdimm.sh"})
        self.assertTrue(all(" root     root " in line for line in entries.values()), entries)
        self.assertTrue(entries["init"].startswith("-rwxr-xr-x"))
        self.assertTrue(entries["bin/sh"].startswith("l") and entries["bin/sh"].endswith("-> busybox"))
        self.assertTrue(entries["dev/console"].startswith("c") and " 5,   1 " in entries["dev/console"])
        self.assertEqual(self.cpio(archive, "--to-stdout", "init"), self.stand_ins.init.read_bytes())
        self.assertEqual(self.cpio(archive, "--to-stdout", "scenarios/read-block.sh"), b"pmx iomem\n")
        self.assertEqual(self.cpio(archive, "--to-stdout", "bin/busybox"), STATIC_ELF)

    def test_files_packages_and_modules_in_the_archive(self):
        tree = self.stand_ins.tree("libc6", "2.36-9")
        self.stand_ins.write(tree / "lib/x86_64-linux-gnu/libc.so.6", b"libc", 0o755)
        self.stand_ins.write(tree / "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", b"ld.so", 0o755)
        (tree / "lib64").mkdir()
        (tree / "lib64/ld-linux-x86-64.so.2").symlink_to("/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2")
        (tree / "lib/x86_64-linux-gnu/libc.so").symlink_to("libc.so.6")
        self.stand_ins.write(tree / "usr/lib/x86_64-linux-gnu/gconv/UTF-16.so", b"gconv")
        self.stand_ins.write(tree / "usr/share/doc/libc6/copyright", b"(c)")
        self.stand_ins.write(tree / "etc/ld.so.conf.d/x86_64-linux-gnu.conf", b"/lib")
        tool = self.stand_ins.write(self.stand_ins.tree("ndctl", "76.1-1") / "usr/bin/ndctl", b"ndctl", 0o755)
        self.stand_ins.write(tool.parent / "daxctl", b"daxctl", 0o755)
        source = self.stand_ins.write(self.stand_ins.directory / "probe.sh", b"echo probe\n")
        initramfs = self.stand_ins.initramfs(
            files=(linux.File("etc/probe.conf", b"level=1\n"), linux.File("/usr/local/bin/probe", source, 0o755)),
            packages=(linux.Package("libc6"), linux.Package("ndctl", ("usr/bin/ndctl",))),
            modules=("nd_pmem", "dax_pmem"))
        archive = linux.build_initramfs(self.stand_ins.cache, initramfs, self.kernel)
        entries = self.listing(archive)
        modules = f"lib/modules/{RELEASE}/kernel/drivers"
        expected = {
            "etc/probe.conf": "-rw-r--r--", "usr/local/bin/probe": "-rwxr-xr-x",
            "lib/x86_64-linux-gnu/libc.so.6": "-rwxr-xr-x", "lib/x86_64-linux-gnu": "drwxr-xr-x",
            "usr/lib/x86_64-linux-gnu/gconv/UTF-16.so": "-rw-r--r--", "usr/bin/ndctl": "-rwxr-xr-x",
            "usr/local": "drwxr-xr-x", "lib/modules/load-order": "-rw-r--r--",
            f"{modules}/nvdimm/nd_pmem.ko": "-rw-r--r--", f"{modules}/dax/dax_pmem.ko": "-rw-r--r--",
        }
        for name, mode in expected.items():
            self.assertTrue(entries.get(name, "").startswith(mode), (name, entries.get(name)))
        self.assertTrue(entries["lib64/ld-linux-x86-64.so.2"].endswith(
            "-> /lib/x86_64-linux-gnu/ld-linux-x86-64.so.2"))
        self.assertTrue(entries["lib/x86_64-linux-gnu/libc.so"].endswith("-> libc.so.6"))
        # Only what was selected of each package.
        self.assertFalse({"usr/share/doc/libc6/copyright", "etc/ld.so.conf.d/x86_64-linux-gnu.conf",
                          "usr/bin/daxctl"} & set(entries))
        # Every directory before what it holds: the kernel's unpacker creates none.
        names = list(entries)
        for name in names:
            if "/" in name:
                self.assertLess(names.index(name.rsplit("/", 1)[0]), names.index(name), name)
        self.assertEqual(self.cpio(archive, "--to-stdout", "lib/modules/load-order").decode().split(),
                         [f"/{modules}/nvdimm/libnvdimm.ko", f"/{modules}/nvdimm/nd_btt.ko",
                          f"/{modules}/nvdimm/nd_pmem.ko", f"/{modules}/dax/dax_pmem.ko"])
        self.assertEqual(self.cpio(archive, "--to-stdout", f"{modules}/dax/dax_pmem.ko"),
                         module("dax_pmem", "libnvdimm"))
        self.assertEqual(self.cpio(archive, "--to-stdout", "usr/local/bin/probe"), b"echo probe\n")

    def test_cache_key_follows_every_input(self):
        def build(stand_ins: StandIns, initramfs: linux.Initramfs) -> pathlib.Path:
            return linux.build_initramfs(stand_ins.cache, initramfs, linux_kernel.fetch_kernel(stand_ins.cache))

        def world() -> tuple:
            """Fresh stand-ins and an initramfs of every kind of input, with its archive built."""
            stand_ins = StandIns(self)
            stand_ins.write(stand_ins.tree("ndctl", "76.1-1") / "usr/bin/ndctl", b"ndctl", 0o755)
            scenarios = stand_ins.directory / "scenarios"
            init = stand_ins.write(stand_ins.directory / "init", b"#!/bin/sh\n")
            stand_ins.write(scenarios / "read-block.sh", b"pmx iomem\n")
            source = stand_ins.write(stand_ins.directory / "probe", b"probe\n")
            stage = linux.Initramfs(init=init, scenarios=scenarios, busybox=stand_ins.busybox,
                                    files=(linux.File("etc/stage", b"2"),))
            initramfs = linux.Initramfs(init=init, scenarios=scenarios, busybox=stand_ins.busybox,
                                        files=(linux.File("etc/a", b"a"), linux.File("bin/probe", source, 0o755)),
                                        packages=(linux.Package("ndctl"),), modules=("nfit",),
                                        kernel_at="boot/vmlinuz", inner=(("boot/stage.img", stage),))
            return stand_ins, initramfs, build(stand_ins, initramfs)

        def other_stage(initramfs: linux.Initramfs) -> linux.Initramfs:
            (path, stage), = initramfs.inner
            return replace(initramfs, inner=((path, replace(stage, files=(linux.File("etc/stage", b"3"),))),))

        def append(path: pathlib.Path, data: bytes = b"\n") -> None:
            path.write_bytes(path.read_bytes() + data)

        modules = f"linux/{KERNEL_DEB[:-len('.deb')]}/lib/modules/{RELEASE}/kernel/drivers"
        # (case, change: (stand-ins, initramfs) -> the changed initramfs, or None for a change on disk)
        cases = [
            ("init", lambda s, i: append(i.init)),
            ("a scenario", lambda s, i: append(i.scenarios / "read-block.sh")),
            ("another scenario", lambda s, i: s.write(i.scenarios / "nfit.sh", b"") and None),
            ("busybox", lambda s, i: append(i.busybox)),
            ("a file's bytes", lambda s, i: replace(i, files=(linux.File("etc/a", b"b"), i.files[1]))),
            ("a file's mode", lambda s, i: replace(i, files=(linux.File("etc/a", b"a", 0o600), i.files[1]))),
            ("a file's path", lambda s, i: replace(i, files=(linux.File("etc/b", b"a"), i.files[1]))),
            ("a file's source", lambda s, i: append(i.files[1].source)),
            ("a package's version", lambda s, i: s.tree("ndctl", "77-1") and None),
            ("a package's files", lambda s, i: replace(i, packages=(linux.Package("ndctl", ("usr/bin",)),))),
            ("a module's bytes", lambda s, i: append(s.cache / modules / "nvdimm/libnvdimm.ko")),
            ("another module", lambda s, i: replace(i, modules=("nfit", "nd_btt"))),
            ("the kernel's bytes", lambda s, i: append(linux_kernel.fetch_kernel(s.cache).vmlinuz)),
            ("the kernel's place", lambda s, i: replace(i, kernel_at="vmlinuz")),
            ("an inner archive's input", lambda s, i: other_stage(i)),
            ("an inner archive's place", lambda s, i: replace(i, inner=(("boot/other.img", i.inner[0][1]),))),
        ]
        stand_ins, initramfs, built = world()
        modified = built.stat().st_mtime_ns
        self.assertEqual(build(stand_ins, initramfs), built)
        self.assertEqual(built.stat().st_mtime_ns, modified)
        with mock.patch.object(linux, "INITRAMFS_LAYOUT", b"initramfs-layout-next"):
            self.assertNotEqual(build(stand_ins, initramfs), built)
        for case, change in cases:
            with self.subTest(case):
                stand_ins, initramfs, first = world()
                # Another cache, the same inputs: the same archive, byte for byte.
                self.assertEqual((first.name, first.read_bytes()), (built.name, built.read_bytes()))
                second = build(stand_ins, change(stand_ins, initramfs) or initramfs)
                self.assertNotEqual(second.name, first.name)

    def test_kernel_and_inner_archive_for_a_kernel_that_boots_another(self):
        stage = self.stand_ins.initramfs(files=(linux.File("etc/stage", b"second"),))
        outer = self.stand_ins.initramfs(kernel_at="/boot/vmlinuz", inner=(("/boot/initrd.img", stage),))
        archive = linux.build_initramfs(self.stand_ins.cache, outer, self.kernel)
        self.assertEqual(self.cpio(archive, "--to-stdout", "boot/vmlinuz"), self.kernel.vmlinuz.read_bytes())
        inner = self.cpio(archive, "--to-stdout", "boot/initrd.img")
        self.assertEqual(inner, linux.build_initramfs(self.stand_ins.cache, stage, self.kernel).read_bytes())
        nested = pathlib.Path(self.stand_ins.directory, "inner.cpio.gz")
        nested.write_bytes(inner)
        self.assertEqual(self.cpio(nested, "--to-stdout", "etc/stage"), b"second")
        self.assertNotIn("etc/stage", self.listing(archive))

    def test_a_prepared_boot_names_the_versions_it_holds(self):
        # The kernel's package, then every package once, those of an inner archive included; from the cache too.
        for name, version in (("ndctl", "76.1-1"), ("kexec-tools", "1:2.0.25-3")):
            self.stand_ins.write(self.stand_ins.tree(name, version) / "usr/sbin" / name, b"", 0o755)
        stage = self.stand_ins.initramfs(packages=(linux.Package("kexec-tools"), linux.Package("ndctl")))
        outer = self.stand_ins.initramfs(packages=(linux.Package("ndctl"),), inner=(("/boot/initrd.img", stage),))
        for attempt in ("built", "cached"):
            with self.subTest(attempt):
                prepared = linux.prepare(self.stand_ins.cache, outer)
                self.assertEqual(prepared.versions(), [f"{KERNEL_PACKAGE} 6.1.999-1", "ndctl 76.1-1",
                                                       "kexec-tools 1:2.0.25-3"])
                self.assertEqual(prepared.kernel.vmlinuz, self.kernel.vmlinuz)

    def test_busybox_that_cannot_run_alone_is_refused(self):
        dynamic = pathlib.Path(shutil.which("ls") or "/bin/ls")
        for busybox in (self.stand_ins.directory / "no-busybox", dynamic):
            with self.subTest(busybox=str(busybox)):
                with self.assertRaisesRegex(linux.LinuxError, "busybox-static"):
                    linux.build_initramfs(self.stand_ins.cache, self.stand_ins.initramfs(busybox=busybox), self.kernel)

    @unittest.skipUnless(pathlib.Path("/bin/true").is_file(), "needs a dynamically linked /bin/true")
    def test_program_without_its_loader_or_libraries_is_refused(self):
        # /bin/true wants /lib64/ld-linux-x86-64.so.2 and libc.so.6, as any program of Debian's does.
        program = linux.File("usr/bin/true", pathlib.Path("/bin/true"), 0o755)
        tree = self.stand_ins.tree("libc6", "2.36-9")
        self.stand_ins.write(tree / "lib/x86_64-linux-gnu/libc.so.6", b"libc", 0o755)
        self.stand_ins.write(tree / "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", b"ld.so", 0o755)
        (tree / "lib64").mkdir()
        (tree / "lib64/ld-linux-x86-64.so.2").symlink_to("/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2")
        libc = linux.Package("libc6", ("lib/x86_64-linux-gnu/libc.so.6", "lib64"))
        loader = linux.Package("libc6", ("lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "lib64"))
        # (case, packages, what the refusal names; None: built)
        cases = [
            ("neither", (), ["/usr/bin/true (file usr/bin/true) needs /lib64/ld-linux-x86-64.so.2",
                             "/usr/bin/true (file usr/bin/true) needs libc.so.6"]),
            ("the loader's symlink without its target", (libc,), ["needs /lib64/ld-linux-x86-64.so.2"]),
            ("the library without the loader", (loader,), ["needs libc.so.6"]),
            ("both", (linux.Package("libc6"),), None),
        ]
        for case, packages, named in cases:
            with self.subTest(case):
                initramfs = self.stand_ins.initramfs(files=(program,), packages=packages)
                if named is None:
                    self.assertTrue(linux.build_initramfs(self.stand_ins.cache, initramfs, self.kernel).is_file())
                    continue
                with self.assertRaises(linux.LinuxError) as raised:
                    linux.build_initramfs(self.stand_ins.cache, initramfs, self.kernel)
                for text in named:
                    self.assertIn(text, str(raised.exception))
                self.assertEqual(len(str(raised.exception).split("; ")), len(named), raised.exception)

    def test_one_path_from_two_sources_is_refused(self):
        initramfs = self.stand_ins.initramfs(files=(linux.File("init", b"#!/bin/sh\n"),))
        with self.assertRaisesRegex(linux.LinuxError, f"^/init comes from both {self.stand_ins.init} and file init$"):
            linux.build_initramfs(self.stand_ins.cache, initramfs, self.kernel)


if __name__ == "__main__":
    unittest.main()
