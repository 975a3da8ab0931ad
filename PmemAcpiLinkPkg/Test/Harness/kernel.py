# Debian's kernel and its modules. The kernel is the linux-image-*-amd64
# package that linux-image-amd64 depends on, fetched with apt-get download
# and kept in the cache unpacked: its /boot/vmlinuz-<release> and its
# /lib/modules/<release> tree. Debian's package ships no modules.dep (its
# postinst runs depmod), so the tree gets one written from each module's
# .modinfo "depends=", the list that modpost records of the modules it needs.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Debian's kernel package, its modules and the order they load in."""
import dataclasses
import gzip
import lzma
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import typing

from .debian import Deb, LinuxError, candidate, extract, fetch_debs, run, why

KERNEL_META_PACKAGE = "linux-image-amd64"
# The module compressions the kernel's build offers, and how each is undone here
# (busybox's insmod is not sure to read any of them).
MODULE_SUFFIXES = (".ko", ".ko.xz", ".ko.zst", ".ko.gz")


class KernelError(LinuxError):
    """The kernel package could not be resolved, fetched or unpacked."""


class ModuleError(LinuxError):
    """A kernel module, or a module it needs, is not in the kernel's tree."""

    def __init__(self, module: str, message: str):
        super().__init__(message)
        self.module = module


@dataclasses.dataclass(frozen=True)
class Kernel:
    vmlinuz: pathlib.Path
    release: str
    modules: pathlib.Path   # lib/modules/<release> of the package, with its modules.dep
    deb: Deb = None         # the package it came from


def _kernel_package() -> tuple:
    """(package, version, '') that the meta package depends on, or (None, None, reason)."""
    result = run(["apt-cache", "show", "--no-all-versions", KERNEL_META_PACKAGE])
    if result.returncode != 0:
        return None, None, f"apt-cache show {KERNEL_META_PACKAGE}: {why(result)}"
    depends = re.search(r"^Depends:(.*)$", result.stdout, re.M)
    match = re.search(r"(linux-image-\d[^\s,|()]*-amd64)\s*(?:\(\s*=\s*([^\s)]+)\s*\))?",
                      depends.group(1) if depends else "")
    if not match:
        return None, None, f"{KERNEL_META_PACKAGE} depends on no linux-image-*-amd64 package"
    package, version = match.groups()
    if version is None:
        return candidate(package)
    return package, version, ""


def fetch_kernel(cache_dir: pathlib.Path) -> Kernel:
    """The current kernel package, downloaded into cache_dir/linux and unpacked there if missing."""
    debs, failures = fetch_debs(pathlib.Path(cache_dir) / "linux", [KERNEL_META_PACKAGE],
                                 lambda names: {name: _kernel_package() for name in names})
    if debs:
        return _unpack_kernel(debs[KERNEL_META_PACKAGE])
    package, version, failure = failures[KERNEL_META_PACKAGE]
    if package is None:
        raise KernelError(f"cannot tell which linux-image-*-amd64 package {KERNEL_META_PACKAGE}"
                          f" depends on: {failure}")
    raise KernelError(f"cannot download the kernel package {package} {version}"
                      f" ({KERNEL_META_PACKAGE}'s dependency): {failure}")


def _unpacked_kernel(target: pathlib.Path) -> typing.Optional[Kernel]:
    kernels = sorted(target.glob("boot/vmlinuz-*"))
    if len(kernels) != 1:
        return None
    release = kernels[0].name[len("vmlinuz-"):]
    modules = target / "lib" / "modules" / release
    return Kernel(kernels[0], release, modules) if (modules / "modules.dep").is_file() else None


def _unpack_kernel(deb: Deb) -> Kernel:
    """The package's vmlinuz and module tree, kept beside the .deb in a directory of its name."""
    return dataclasses.replace(_unpacked_or_unpack(deb), deb=deb)


def _unpacked_or_unpack(deb: Deb) -> Kernel:
    target = deb.path.with_suffix("")
    kernel = _unpacked_kernel(target)
    if kernel:
        return kernel
    with tempfile.TemporaryDirectory(dir=deb.path.parent, prefix=".unpack-") as scratch:
        tree, kept = pathlib.Path(scratch, "tree"), pathlib.Path(scratch, "kept")
        extract(deb, tree, KernelError)
        kernels = sorted(tree.glob("boot/vmlinuz-*"))
        release = kernels[0].name[len("vmlinuz-"):] if len(kernels) == 1 else ""
        modules = tree / "lib" / "modules" / release
        if not release or not modules.is_dir():
            deb.path.unlink(missing_ok=True)
            raise KernelError(f"{deb.path.name} holds no single /boot/vmlinuz-<release> with its"
                              f" /lib/modules/<release>; the file was removed from the cache")
        (kept / "boot").mkdir(parents=True)
        (kept / "lib" / "modules").mkdir(parents=True)
        os.replace(kernels[0], kept / "boot" / kernels[0].name)
        os.replace(modules, kept / "lib" / "modules" / release)
        _write_modules_dep(kept / "lib" / "modules" / release)
        # Another run sharing the cache may have unpacked it meanwhile; an older cache kept only the vmlinuz here.
        if not _unpacked_kernel(target):
            shutil.rmtree(target, ignore_errors=True)
            try:
                os.replace(kept, target)
            except OSError:
                pass  # another run's tree took the place first
    kernel = _unpacked_kernel(target)
    if not kernel:
        raise KernelError(f"cannot keep the unpacked {deb.path.name} at {target}")
    return kernel


def without_suffix(path: str) -> str:
    """A module file's path without its .ko and compression suffix."""
    for suffix in MODULE_SUFFIXES:
        if path.endswith(suffix):
            return path[:-len(suffix)]
    return path


def module_name(path: str) -> str:
    """The name the kernel gives a module file: no directory, no suffix, '-' read as '_'."""
    return without_suffix(path.rsplit("/", 1)[-1]).replace("-", "_")


def module_bytes(path: pathlib.Path) -> bytes:
    """The module's ELF image, uncompressed."""
    if path.name.endswith(".ko.xz"):
        return lzma.decompress(path.read_bytes())
    if path.name.endswith(".ko.gz"):
        return gzip.decompress(path.read_bytes())
    if path.name.endswith(".ko.zst"):
        try:
            result = subprocess.run(["zstd", "-dcq", str(path)], stdin=subprocess.DEVNULL, capture_output=True)
        except OSError as error:
            raise ModuleError(module_name(path.name), f"cannot decompress {path.name}: {error}") from error
        if result.returncode != 0:
            raise ModuleError(module_name(path.name), f"zstd -d {path.name}: {result.stderr.decode().strip()}")
        return result.stdout
    return path.read_bytes()


def _modinfo(data: bytes, name: str) -> dict:
    """The key=value strings of an ELF module's .modinfo section."""
    try:
        if data[:5] != b"\x7fELF\x02":
            raise ValueError("not ELF64")
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

        def section(index: int) -> tuple:
            name_offset, _, _, _, offset, size = struct.unpack_from("<IIQQQQ", data, shoff + index * shentsize)
            return name_offset, offset, size

        names = section(shstrndx)[1]
        for index in range(shnum):
            name_offset, offset, size = section(index)
            start = names + name_offset
            if data[start:data.index(b"\0", start)] == b".modinfo":
                strings = data[offset:offset + size].decode(errors="replace").split("\0")
                return dict(entry.split("=", 1) for entry in strings if "=" in entry)
    except (struct.error, ValueError):
        pass
    raise ModuleError(module_name(name), f"{name} is not an x86-64 ELF module with a .modinfo section")


def _dependencies_first(needs: dict, names, release: str) -> list:
    """Module names with every module they need before them, each once, in the order asked."""
    order = []

    def visit(name: str, needed_by: str) -> None:
        if name in order:
            return
        if name not in needs:
            reason = f", which {needed_by} needs" if needed_by else ""
            raise ModuleError(name, f"kernel {release} has no module {name}{reason}")
        for dependency in needs[name]:
            visit(dependency, name)
        order.append(name)

    for name in names:
        visit(name, "")
    return order


def _write_modules_dep(modules: pathlib.Path) -> None:
    """modules.dep as depmod writes it: each module, then all it needs, the one to load first last."""
    files = {module_name(path.name): path.relative_to(modules).as_posix()
             for path in sorted(modules.rglob("*.ko*")) if path.name.endswith(MODULE_SUFFIXES)}
    needs = {}
    for name, path in files.items():
        depends = _modinfo(module_bytes(modules / path), path).get("depends", "")
        needs[name] = [dependency.replace("-", "_") for dependency in depends.split(",") if dependency]
    lines = []
    for name, path in files.items():
        before = _dependencies_first(needs, [name], modules.name)[:-1]
        lines.append(f"{path}:{''.join(f' {files[dependency]}' for dependency in reversed(before))}\n")
    (modules / "modules.dep").write_text("".join(lines))


def module_load_order(kernel: Kernel, names) -> list:
    """The module files (in kernel.modules) that loading names takes, dependencies first, each once.

    Names may be spelt with '-' or '_'. A module built into the kernel needs
    no file and is left out.
    """
    files, needs = {}, {}
    for line in (kernel.modules / "modules.dep").read_text().splitlines():
        path, _, dependencies = line.partition(":")
        files[module_name(path)] = path
        needs[module_name(path)] = [module_name(dependency) for dependency in dependencies.split()]
    builtin = kernel.modules / "modules.builtin"
    built_in = {module_name(line) for line in builtin.read_text().split()} if builtin.is_file() else set()
    wanted = [name for name in map(module_name, names) if name not in built_in]
    return [kernel.modules / files[name] for name in _dependencies_first(needs, wanted, kernel.release)]
