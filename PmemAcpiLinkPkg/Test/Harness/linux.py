# Linux as the operating system after the firmware: Debian's kernel with its
# modules, and initramfs archives built from one description each.
#
# The kernel is the linux-image-*-amd64 package that linux-image-amd64
# depends on, fetched with apt-get download and kept in the cache unpacked:
# its /boot/vmlinuz-<release> and its /lib/modules/<release> tree. Debian's
# package ships no modules.dep (its postinst runs depmod), so the tree gets
# one written from each module's .modinfo "depends=", the list that modpost
# records of the modules it needs.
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
"""Debian's kernel, its modules, Debian packages and the initramfs built from them."""
import dataclasses
import gzip
import hashlib
import lzma
import os
import pathlib
import re
import shutil
import stat
import struct
import subprocess
import tempfile
import typing

KERNEL_META_PACKAGE = "linux-image-amd64"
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

DIRECTORY, EXECUTABLE, SYMLINK, CHARACTER_DEVICE = 0o040755, 0o100755, 0o120777, 0o020600
# The module compressions the kernel's build offers, and how each is undone here
# (busybox's insmod is not sure to read any of them).
MODULE_SUFFIXES = (".ko", ".ko.xz", ".ko.zst", ".ko.gz")


class LinuxError(Exception):
    """The kernel or initramfs could not be prepared; the message says which and why."""


class KernelError(LinuxError):
    """The kernel package could not be resolved, fetched or unpacked."""


class ModuleError(LinuxError):
    """A kernel module, or a module it needs, is not in the kernel's tree."""

    def __init__(self, module: str, message: str):
        super().__init__(message)
        self.module = module


class PackageError(LinuxError):
    """A Debian package could not be fetched or unpacked, or lacks a file asked of it."""

    def __init__(self, package: str, message: str):
        super().__init__(message)
        self.package = package


@dataclasses.dataclass(frozen=True)
class Kernel:
    vmlinuz: pathlib.Path
    release: str
    modules: pathlib.Path   # lib/modules/<release> of the package, with its modules.dep


@dataclasses.dataclass(frozen=True)
class Deb:
    package: str
    version: str
    path: pathlib.Path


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


def prepare(cache_dir: pathlib.Path, initramfs: Initramfs) -> tuple:
    """(Kernel, initramfs path), downloading and building what cache_dir lacks."""
    cache_dir = pathlib.Path(cache_dir)
    cache_dir.mkdir(parents=True, exist_ok=True)
    kernel = fetch_kernel(cache_dir)
    return kernel, build_initramfs(cache_dir, initramfs, kernel)


# ---------------------------------------------------------------- Debian packages

def _run(command: list, cwd: pathlib.Path = None) -> subprocess.CompletedProcess:
    try:
        return subprocess.run([str(part) for part in command], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace")
    except OSError as error:
        raise LinuxError(f"cannot run {command[0]}: {error}") from error


def _why(result: subprocess.CompletedProcess) -> str:
    """apt's own reason: its E: lines, else the last lines it printed."""
    lines = [line.strip() for line in (result.stderr + result.stdout).splitlines() if line.strip()]
    errors = [line for line in lines if line.startswith("E:")]
    return "; ".join(errors or lines[-3:]) or f"exit status {result.returncode}"


def _fetch_debs(directory: pathlib.Path, names: list, resolve) -> tuple:
    """({name: Deb}, {name: (package, version, apt's reason)} of those that failed) in directory.

    resolve(names) gives {name: (package, version, '') or (None, None,
    reason)}. A failed resolution or download runs apt-get update once, then
    tries those names again: stale package lists name versions the archive no
    longer has.
    """
    directory.mkdir(parents=True, exist_ok=True)
    debs, failures = {}, {}
    for attempt in range(2):
        if attempt:
            update = _run(["apt-get", "update"])
            if update.returncode != 0:
                failures = {name: (package, version, f"{reason} (apt-get update failed too: {_why(update)})")
                            for name, (package, version, reason) in failures.items()}
                break
        failures = {}
        for name, (package, version, reason) in resolve([name for name in names if name not in debs]).items():
            if package is not None:
                # apt-get download names the file so, with the epoch's colon escaped.
                cached = sorted(directory.glob(f"{package}_{version.replace(':', '%3a')}_*.deb"))
                deb, reason = (cached[0], "") if cached else _download(package, version, directory)
                if deb:
                    debs[name] = Deb(package, version, deb)
                    continue
            failures[name] = (package, version, reason)
        if not failures:
            break
    return debs, failures


def _download(package: str, version: str, directory: pathlib.Path) -> tuple:
    """(the fetched .deb in directory, '') or (None, apt's reason for failing)."""
    # A download that dies halfway must not be mistaken for a cached file.
    with tempfile.TemporaryDirectory(dir=directory, prefix=".download-") as scratch:
        result = _run(["apt-get", "download", f"{package}={version}"], cwd=scratch)
        fetched = sorted(pathlib.Path(scratch).glob("*.deb"))
        if result.returncode != 0 or len(fetched) != 1:
            return None, f"apt-get download {package}={version}: {_why(result)}"
        os.replace(fetched[0], directory / fetched[0].name)
    return directory / fetched[0].name, ""


def _candidate(package: str) -> tuple:
    """(package, version apt would install, '') or (None, None, reason)."""
    result = _run(["apt-cache", "show", "--no-all-versions", package])
    found = re.search(r"^Version:\s*(\S+)", result.stdout, re.M)
    if result.returncode != 0 or not found:
        return None, None, f"apt-cache show {package}: {_why(result)}"
    return package, found.group(1), ""


def _candidates(names: list) -> dict:
    """_candidate of each name, from one apt-cache call where all are known.

    A call takes about a second where apt keeps no binary cache (as Docker's
    Debian images are set up), so the packages are not asked for one by one.
    """
    result = _run(["apt-cache", "show", "--no-all-versions", *names]) if names else None
    versions = {}
    for stanza in result.stdout.split("\n\n") if result else ():
        package = re.search(r"^Package:\s*(\S+)", stanza, re.M)
        version = re.search(r"^Version:\s*(\S+)", stanza, re.M)
        if package and version:
            versions.setdefault(package.group(1), version.group(1))
    # Among packages it found, apt-cache says nothing of the one it did not: asked alone, it says why.
    return {name: (name, versions[name], "") if name in versions else _candidate(name) for name in names}


def fetch_packages(cache_dir: pathlib.Path, names) -> list:
    """The .deb of each named package's current version, from cache_dir/linux/packages or downloaded there."""
    names = list(names)
    debs, failures = _fetch_debs(pathlib.Path(cache_dir) / "linux" / "packages", list(dict.fromkeys(names)),
                                 _candidates)
    if failures:
        raise PackageError(next(iter(failures)), "; ".join(
            f"cannot fetch the Debian package {name}{f' {version}' if version else ''}: {reason}"
            for name, (_, version, reason) in failures.items()))
    return [debs[name] for name in names]


def _extract(deb: Deb, target: pathlib.Path, error) -> None:
    """dpkg-deb -x; a damaged file is removed so that it is fetched afresh next time."""
    result = _run(["dpkg-deb", "-x", deb.path, target])
    if result.returncode != 0:
        deb.path.unlink(missing_ok=True)
        raise error(f"dpkg-deb -x {deb.path.name}: {_why(result)}; the file was removed from the cache")


# ---------------------------------------------------------------- kernel

def _kernel_package() -> tuple:
    """(package, version, '') that the meta package depends on, or (None, None, reason)."""
    result = _run(["apt-cache", "show", "--no-all-versions", KERNEL_META_PACKAGE])
    if result.returncode != 0:
        return None, None, f"apt-cache show {KERNEL_META_PACKAGE}: {_why(result)}"
    depends = re.search(r"^Depends:(.*)$", result.stdout, re.M)
    match = re.search(r"(linux-image-\d[^\s,|()]*-amd64)\s*(?:\(\s*=\s*([^\s)]+)\s*\))?",
                      depends.group(1) if depends else "")
    if not match:
        return None, None, f"{KERNEL_META_PACKAGE} depends on no linux-image-*-amd64 package"
    package, version = match.groups()
    if version is None:
        return _candidate(package)
    return package, version, ""


def fetch_kernel(cache_dir: pathlib.Path) -> Kernel:
    """The current kernel package, downloaded into cache_dir/linux and unpacked there if missing."""
    debs, failures = _fetch_debs(pathlib.Path(cache_dir) / "linux", [KERNEL_META_PACKAGE],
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
    target = deb.path.with_suffix("")
    kernel = _unpacked_kernel(target)
    if kernel:
        return kernel
    with tempfile.TemporaryDirectory(dir=deb.path.parent, prefix=".unpack-") as scratch:
        tree, kept = pathlib.Path(scratch, "tree"), pathlib.Path(scratch, "kept")
        _extract(deb, tree, KernelError)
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


# ---------------------------------------------------------------- modules

def _without_suffix(path: str) -> str:
    """A module file's path without its .ko and compression suffix."""
    for suffix in MODULE_SUFFIXES:
        if path.endswith(suffix):
            return path[:-len(suffix)]
    return path


def _module_name(path: str) -> str:
    """The name the kernel gives a module file: no directory, no suffix, '-' read as '_'."""
    return _without_suffix(path.rsplit("/", 1)[-1]).replace("-", "_")


def _module_bytes(path: pathlib.Path) -> bytes:
    """The module's ELF image, uncompressed."""
    if path.name.endswith(".ko.xz"):
        return lzma.decompress(path.read_bytes())
    if path.name.endswith(".ko.gz"):
        return gzip.decompress(path.read_bytes())
    if path.name.endswith(".ko.zst"):
        try:
            result = subprocess.run(["zstd", "-dcq", str(path)], stdin=subprocess.DEVNULL, capture_output=True)
        except OSError as error:
            raise ModuleError(_module_name(path.name), f"cannot decompress {path.name}: {error}") from error
        if result.returncode != 0:
            raise ModuleError(_module_name(path.name), f"zstd -d {path.name}: {result.stderr.decode().strip()}")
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
    raise ModuleError(_module_name(name), f"{name} is not an x86-64 ELF module with a .modinfo section")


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
    files = {_module_name(path.name): path.relative_to(modules).as_posix()
             for path in sorted(modules.rglob("*.ko*")) if path.name.endswith(MODULE_SUFFIXES)}
    needs = {}
    for name, path in files.items():
        depends = _modinfo(_module_bytes(modules / path), path).get("depends", "")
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
        files[_module_name(path)] = path
        needs[_module_name(path)] = [_module_name(dependency) for dependency in dependencies.split()]
    builtin = kernel.modules / "modules.builtin"
    built_in = {_module_name(line) for line in builtin.read_text().split()} if builtin.is_file() else set()
    wanted = [name for name in map(_module_name, names) if name not in built_in]
    return [kernel.modules / files[name] for name in _dependencies_first(needs, wanted, kernel.release)]


# ---------------------------------------------------------------- initramfs

def _is_static_elf(data: bytes) -> bool:
    """An x86-64 ELF executable without a PT_INTERP program header (no dynamic loader needed)."""
    if data[:5] != b"\x7fELF\x02" or len(data) < 64 or struct.unpack_from("<H", data, 0x12)[0] != 62:
        return False
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for index in range(phnum):
        offset = phoff + index * phentsize
        if offset + 4 > len(data) or struct.unpack_from("<I", data, offset)[0] == 3:  # PT_INTERP
            return False
    return True


def _dynamic_needs(data: bytes) -> tuple:
    """(PT_INTERP path or '', DT_NEEDED names) of an x86-64 ELF file; ('', []) for anything else."""
    if data[:5] != b"\x7fELF\x02" or len(data) < 64:
        return "", []
    try:
        phoff, = struct.unpack_from("<Q", data, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
        headers = [struct.unpack_from("<IIQQQQ", data, phoff + index * phentsize) for index in range(phnum)]
        interp, dynamic, loads = "", None, []
        for kind, _, offset, vaddr, _, size in headers:
            if kind == 3:    # PT_INTERP
                interp = data[offset:offset + size].split(b"\0")[0].decode()
            elif kind == 2:  # PT_DYNAMIC
                dynamic = (offset, size)
            elif kind == 1:  # PT_LOAD
                loads.append((vaddr, offset, size))
        if dynamic is None:
            return interp, []
        entries = [struct.unpack_from("<qQ", data, dynamic[0] + at) for at in range(0, dynamic[1], 16)]
        strtab = next(value for tag, value in entries if tag == 5)   # DT_STRTAB, a virtual address
        base = next(offset + strtab - vaddr for vaddr, offset, size in loads if vaddr <= strtab < vaddr + size)
        return interp, [data[base + value:data.index(b"\0", base + value)].decode()
                        for tag, value in entries if tag == 1]           # DT_NEEDED
    except (struct.error, StopIteration, ValueError, UnicodeDecodeError):
        return "", []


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
        interp, needed = _dynamic_needs(data)
        if interp and not present(interp):
            missing.append(f"/{path} ({origin}) needs {interp}")
        for name in needed:
            if not any(present(f"{directory}/{name}") for directory in LIBRARY_DIRECTORIES):
                missing.append(f"/{path} ({origin}) needs {name}")
    return missing


def newc(entries: list) -> bytes:
    """A cpio newc archive of (name, mode, data, (rdev major, minor)) entries, owned by root."""
    archive = bytearray()

    def pad():
        archive.extend(b"\0" * (-len(archive) % 4))

    for inode, (name, mode, data, rdev) in enumerate([*entries, ("TRAILER!!!", 0, b"", (0, 0))], 1):
        encoded = name.encode() + b"\0"
        is_dir = (mode & 0o170000) == 0o040000
        fields = (0 if name == "TRAILER!!!" else inode, mode, 0, 0, 2 if is_dir else 1, 0,
                  len(data), 0, 0, rdev[0], rdev[1], len(encoded), 0)
        archive += b"070701" + "".join(f"{field:08X}" for field in fields).encode()
        archive += encoded
        pad()
        archive += data
        pad()
    return bytes(archive)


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
    return f"lib/modules/{kernel.release}/{_without_suffix(module.relative_to(kernel.modules).as_posix())}.ko"


def _package_files(deb: Deb, package: Package, archive: _Archive, scratch: pathlib.Path) -> None:
    root = scratch / deb.package
    _extract(deb, root, lambda message: PackageError(deb.package, f"cannot unpack {deb.package}: {message}"))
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
    busybox = initramfs.busybox
    if not busybox.is_file():
        raise LinuxError(f"{busybox} not found: install the {BUSYBOX_PACKAGE} package")
    busybox_data = busybox.read_bytes()
    if not _is_static_elf(busybox_data):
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
    for path, inner in initramfs.inner:
        archive.add(path.strip("/"), stat.S_IFREG | 0o644, build_initramfs(cache_dir, inner, kernel).read_bytes(),
                    f"initramfs {path}")
    modules = module_load_order(kernel, initramfs.modules)
    debs = list(zip(fetch_packages(cache_dir, [package.name for package in initramfs.packages]),
                    initramfs.packages))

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
        return path

    for module in modules:
        archive.add(_archive_name(kernel, module), stat.S_IFREG | 0o644, _module_bytes(module),
                    f"module {_module_name(module.name)}")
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
    return path
