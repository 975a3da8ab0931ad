# Linux as the operating system after the firmware: Debian's kernel with its
# modules (kernel.py), and initramfs archives built from one description
# each, of Debian packages (debian.py), checked programs (elf.py), in a cpio
# archive (cpio.py).
#
# An initramfs (cpio newc, gzip with mtime 0) holds a static busybox as
# /bin/busybox, the init script, the scenario scripts under /scenarios/, any
# files given, the selected files of Debian packages (fetched with apt-get
# download too, symlinks kept), and kernel modules with everything they
# need, uncompressed, listed in load order in /lib/modules/load-order for
# init to insmod; for an OS that boots a kernel of its own (kexec), it may
# also hold the kernel's vmlinuz and other initramfs archives, built first
# from their own descriptions. It is cached under a hash of exactly these inputs. A
# program whose loader or libraries (its ELF NEEDED entries) are not in the
# archive is refused when it is built, naming what is missing.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Debian's kernel and the initramfs built from Debian packages, modules and files."""
import dataclasses
import gzip
import hashlib
import os
import pathlib
import stat
import tempfile
import typing

from . import elf
from .cpio import CHARACTER_DEVICE, DIRECTORY, EXECUTABLE, SYMLINK, newc
from .debian import Deb, LinuxError, PackageError, extract, fetch_packages
from .kernel import Kernel, fetch_kernel, module_bytes, module_load_order, module_name, without_suffix

BUSYBOX_PACKAGE = "busybox-static"
BUSYBOX = pathlib.Path("/bin/busybox")
# What init reads to know which modules to load, in order.
MODULE_LIST = "lib/modules/load-order"
# A package's programs and libraries, wherever it puts them.
PACKAGE_FILES = ("bin", "sbin", "usr/bin", "usr/sbin", "lib*", "usr/lib*")
# Where the dynamic loader looks for a library without an ld.so.cache (Debian's multiarch first).
LIBRARY_DIRECTORIES = ("lib/x86_64-linux-gnu", "usr/lib/x86_64-linux-gnu", "lib64", "lib", "usr/lib")
# Bumped when the archive layout changes, so that cached initramfs files are rebuilt.
INITRAMFS_LAYOUT = b"initramfs-layout-2"


@dataclasses.dataclass(frozen=True)
class Package:
    """A Debian package's files to put into an initramfs, at the same paths."""
    name: str
    # Paths or glob patterns relative to the package's root, each of which must match; a
    # directory brings its whole tree. None: its programs and libraries (PACKAGE_FILES).
    paths: typing.Optional[tuple] = None

    def selection(self) -> tuple:
        """(whether each pattern must match, the patterns)."""
        return (False, PACKAGE_FILES) if self.paths is None else (True, tuple(self.paths))


class File(typing.NamedTuple):
    path: str                                    # in the archive, relative to its root
    source: typing.Union[pathlib.Path, bytes]
    mode: int = 0o644                            # permission bits of the regular file


@dataclasses.dataclass(frozen=True)
class Initramfs:
    """Everything an initramfs is built from."""
    init: pathlib.Path
    scenarios: pathlib.Path = None               # its *.sh files go to /scenarios/ (or they come as files)
    files: tuple = ()                            # File entries
    packages: tuple = ()                         # Package entries
    modules: tuple = ()                          # module names, loaded by init with what they need
    busybox: pathlib.Path = BUSYBOX
    kernel_at: str = ""                          # where the archive holds the kernel's vmlinuz; empty: nowhere
    inner: tuple = ()                            # (path, Initramfs): archives built first and held at path


class Prepared(typing.NamedTuple):
    """What a boot of Linux takes: the kernel, the initramfs and the Debian packages the initramfs holds."""
    kernel: Kernel
    initramfs: pathlib.Path
    packages: tuple   # Deb, each once, those of the archives inside it included

    def versions(self) -> list:
        """'<package> <version>' of the kernel's package, then of each package in the initramfs."""
        return [f"{deb.package} {deb.version}" for deb in (self.kernel.deb, *self.packages)]


def prepare(cache_dir: pathlib.Path, initramfs: Initramfs) -> Prepared:
    """The kernel and the initramfs, downloading and building what cache_dir lacks."""
    cache_dir = pathlib.Path(cache_dir)
    cache_dir.mkdir(parents=True, exist_ok=True)
    kernel = fetch_kernel(cache_dir)
    return Prepared(kernel, *_build(cache_dir, initramfs, kernel))


def _unresolved(archive: "_Archive") -> list:
    """'<program> needs <library>' for each loader or library that a program in archive lacks.

    Libraries are looked up by name in the loader's default directories, a
    symlink followed to its target inside the archive.
    """
    def present(path: str, hops: int = 8) -> bool:
        entry = archive.entries.get(path.strip("/"))
        if entry and stat.S_ISLNK(entry[0]) and hops:
            target = entry[1].decode()
            return present(target if target.startswith("/") else f"{path.rsplit('/', 1)[0]}/{target}", hops - 1)
        return bool(entry) and not stat.S_ISLNK(entry[0])

    missing = []
    for path, (mode, data, _, origin) in sorted(archive.entries.items()):
        if not stat.S_ISREG(mode):
            continue
        interp, needed = elf.dynamic_needs(data)
        if interp and not present(interp):
            missing.append(f"/{path} ({origin}) needs {interp}")
        for name in needed:
            if not any(present(f"{directory}/{name}") for directory in LIBRARY_DIRECTORIES):
                missing.append(f"/{path} ({origin}) needs {name}")
    return missing


class _Archive:
    """Entries by archive path, each once: the same path twice must mean the same thing."""

    def __init__(self):
        self.entries = {}

    def add(self, path: str, mode: int, data: bytes, origin: str, rdev: tuple = (0, 0)) -> None:
        known = self.entries.get(path)
        if known and (known[0], known[1], known[2]) != (mode, data, rdev) \
                and not (stat.S_ISDIR(mode) and stat.S_ISDIR(known[0])):
            raise LinuxError(f"/{path} comes from both {known[3]} and {origin}")
        if not known:
            self.entries[path] = (mode, data, rdev, origin)

    def add_tree(self, root: pathlib.Path, path: pathlib.Path, origin: str) -> None:
        """path (inside root) as it is: a directory, a symlink or a regular file."""
        status = path.lstat()
        name = path.relative_to(root).as_posix()
        if stat.S_ISLNK(status.st_mode):
            self.add(name, SYMLINK, os.readlink(path).encode(), origin)
        elif stat.S_ISDIR(status.st_mode):
            self.add(name, stat.S_IFDIR | stat.S_IMODE(status.st_mode), b"", origin)
        else:
            self.add(name, stat.S_IFREG | stat.S_IMODE(status.st_mode), path.read_bytes(), origin)

    def sorted(self) -> list:
        """Every entry after its parent directories, which the kernel's unpacker does not create."""
        for path in list(self.entries):
            parts = path.split("/")
            for depth in range(1, len(parts)):
                self.add("/".join(parts[:depth]), DIRECTORY, b"", "a parent directory")
        return [(path, mode, data, rdev) for path, (mode, data, rdev, _)
                in sorted(self.entries.items(), key=lambda item: item[0].split("/"))]


def _archive_name(kernel: Kernel, module: pathlib.Path) -> str:
    """Where a module goes in the archive: its place in lib/modules/<release>, as a plain .ko."""
    return f"lib/modules/{kernel.release}/{without_suffix(module.relative_to(kernel.modules).as_posix())}.ko"


def _package_files(deb: Deb, package: Package, archive: _Archive, scratch: pathlib.Path) -> None:
    root = scratch / deb.package
    extract(deb, root, lambda message: PackageError(deb.package, f"cannot unpack {deb.package}: {message}"))
    required, patterns = package.selection()
    origin = f"package {deb.package}"
    found = False
    for pattern in patterns:
        matches = sorted(root.glob(pattern.strip("/")))
        if required and not matches:
            raise PackageError(deb.package, f"package {deb.package} {deb.version} has nothing at /{pattern}")
        found = found or bool(matches)
        for match in matches:
            archive.add_tree(root, match, origin)
            if match.is_symlink() or not match.is_dir():
                continue
            for directory, subdirectories, names in os.walk(match):
                for name in sorted(subdirectories + names):
                    archive.add_tree(root, pathlib.Path(directory, name), origin)
    if not found:
        raise PackageError(deb.package, f"package {deb.package} {deb.version} has no programs or libraries"
                                        f" (nothing at {', '.join('/' + pattern for pattern in patterns)})")


def build_initramfs(cache_dir: pathlib.Path, initramfs: Initramfs, kernel: Kernel) -> pathlib.Path:
    """The gzip'd newc initramfs of initramfs's inputs, cached under a hash of all of them."""
    return _build(cache_dir, initramfs, kernel)[0]


def _build(cache_dir: pathlib.Path, initramfs: Initramfs, kernel: Kernel) -> tuple:
    """(build_initramfs's archive, the Debs it holds, those of the archives inside it included)."""
    busybox = initramfs.busybox
    if not busybox.is_file():
        raise LinuxError(f"{busybox} not found: install the {BUSYBOX_PACKAGE} package")
    busybox_data = busybox.read_bytes()
    if not elf.is_static(busybox_data):
        raise LinuxError(f"{busybox} is not a static x86-64 executable: the initramfs has no"
                         f" libraries, install the {BUSYBOX_PACKAGE} package")
    archive = _Archive()
    archive.add("bin", DIRECTORY, b"", "the layout")
    archive.add("bin/busybox", EXECUTABLE, busybox_data, str(busybox))
    archive.add("bin/sh", SYMLINK, b"busybox", "the layout")
    archive.add("dev", DIRECTORY, b"", "the layout")
    # The kernel opens it for init's stdio before devtmpfs is up.
    archive.add("dev/console", CHARACTER_DEVICE, b"", "the layout", (5, 1))
    archive.add("proc", DIRECTORY, b"", "the layout")
    archive.add("sys", DIRECTORY, b"", "the layout")
    archive.add("init", EXECUTABLE, initramfs.init.read_bytes(), str(initramfs.init))
    archive.add("scenarios", DIRECTORY, b"", "the layout")
    for script in sorted(initramfs.scenarios.glob("*.sh")) if initramfs.scenarios else ():
        archive.add(f"scenarios/{script.name}", stat.S_IFREG | 0o644, script.read_bytes(), str(script))
    for file in initramfs.files:
        data = file.source if isinstance(file.source, bytes) else pathlib.Path(file.source).read_bytes()
        archive.add(file.path.strip("/"), stat.S_IFREG | file.mode, data, f"file {file.path}")
    if initramfs.kernel_at:
        archive.add(initramfs.kernel_at.strip("/"), stat.S_IFREG | 0o644, kernel.vmlinuz.read_bytes(),
                    f"kernel {kernel.release}")
    held = []
    for path, inner in initramfs.inner:
        built, inner_debs = _build(cache_dir, inner, kernel)
        archive.add(path.strip("/"), stat.S_IFREG | 0o644, built.read_bytes(), f"initramfs {path}")
        held += inner_debs
    modules = module_load_order(kernel, initramfs.modules)
    debs = list(zip(fetch_packages(cache_dir, [package.name for package in initramfs.packages]),
                    initramfs.packages))
    held = tuple(dict.fromkeys([deb for deb, _ in debs] + held))

    key = hashlib.sha256()

    def mix(*fields) -> None:
        for field in fields:
            data = field if isinstance(field, bytes) else str(field).encode()
            key.update(len(data).to_bytes(8, "little") + data)

    mix(INITRAMFS_LAYOUT)
    for path, (mode, data, rdev, _) in sorted(archive.entries.items()):
        mix("entry", path, mode, rdev, hashlib.sha256(data).digest())
    for module in modules:
        mix("module", _archive_name(kernel, module), hashlib.sha256(module.read_bytes()).digest())
    for deb, package in debs:
        mix("package", deb.package, deb.version, repr(package.selection()))
    path = pathlib.Path(cache_dir) / f"initramfs-{key.hexdigest()[:16]}.cpio.gz"
    if path.is_file():
        return path, held

    for module in modules:
        archive.add(_archive_name(kernel, module), stat.S_IFREG | 0o644, module_bytes(module),
                    f"module {module_name(module.name)}")
    if modules:
        archive.add(MODULE_LIST, stat.S_IFREG | 0o644,
                    "".join(f"/{_archive_name(kernel, module)}\n" for module in modules).encode(), "the layout")
    with tempfile.TemporaryDirectory(dir=cache_dir, prefix=".packages-") as scratch:
        for deb, package in debs:
            _package_files(deb, package, archive, pathlib.Path(scratch))
    missing = _unresolved(archive)
    if missing:
        raise LinuxError("the initramfs lacks libraries its programs load: " + "; ".join(missing)
                         + " (add the packages that hold them)")
    path.parent.mkdir(parents=True, exist_ok=True)
    scratch = path.with_name(f".{path.name}.{os.getpid()}")
    scratch.write_bytes(gzip.compress(newc(archive.sorted()), mtime=0))
    os.replace(scratch, path)
    return path, held
