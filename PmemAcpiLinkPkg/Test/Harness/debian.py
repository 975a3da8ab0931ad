# Debian packages as apt names them: the version apt would install, fetched
# with apt-get download into a cache directory and unpacked with dpkg-deb,
# and the error that every part of preparing Linux raises.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Debian packages: their current versions, fetched and unpacked."""
import dataclasses
import os
import pathlib
import re
import subprocess
import tempfile


class LinuxError(Exception):
    """The kernel or initramfs could not be prepared; the message says which and why."""


class PackageError(LinuxError):
    """A Debian package could not be fetched or unpacked, or lacks a file asked of it."""

    def __init__(self, package: str, message: str):
        super().__init__(message)
        self.package = package


@dataclasses.dataclass(frozen=True)
class Deb:
    package: str
    version: str
    path: pathlib.Path


def run(command: list, cwd: pathlib.Path = None) -> subprocess.CompletedProcess:
    try:
        return subprocess.run([str(part) for part in command], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace")
    except OSError as error:
        raise LinuxError(f"cannot run {command[0]}: {error}") from error


def why(result: subprocess.CompletedProcess) -> str:
    """apt's own reason: its E: lines, else the last lines it printed."""
    lines = [line.strip() for line in (result.stderr + result.stdout).splitlines() if line.strip()]
    errors = [line for line in lines if line.startswith("E:")]
    return "; ".join(errors or lines[-3:]) or f"exit status {result.returncode}"


def fetch_debs(directory: pathlib.Path, names: list, resolve) -> tuple:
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
            update = run(["apt-get", "update"])
            if update.returncode != 0:
                failures = {name: (package, version, f"{reason} (apt-get update failed too: {why(update)})")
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
        result = run(["apt-get", "download", f"{package}={version}"], cwd=scratch)
        fetched = sorted(pathlib.Path(scratch).glob("*.deb"))
        if result.returncode != 0 or len(fetched) != 1:
            return None, f"apt-get download {package}={version}: {why(result)}"
        os.replace(fetched[0], directory / fetched[0].name)
    return directory / fetched[0].name, ""


def candidate(package: str) -> tuple:
    """(package, version apt would install, '') or (None, None, reason)."""
    result = run(["apt-cache", "show", "--no-all-versions", package])
    found = re.search(r"^Version:\s*(\S+)", result.stdout, re.M)
    if result.returncode != 0 or not found:
        return None, None, f"apt-cache show {package}: {why(result)}"
    return package, found.group(1), ""


def _candidates(names: list) -> dict:
    """candidate of each name, from one apt-cache call where all are known.

    A call takes about a second where apt keeps no binary cache (as Docker's
    Debian images are set up), so the packages are not asked for one by one.
    """
    result = run(["apt-cache", "show", "--no-all-versions", *names]) if names else None
    versions = {}
    for stanza in result.stdout.split("\n\n") if result else ():
        package = re.search(r"^Package:\s*(\S+)", stanza, re.M)
        version = re.search(r"^Version:\s*(\S+)", stanza, re.M)
        if package and version:
            versions.setdefault(package.group(1), version.group(1))
    # Among packages it found, apt-cache says nothing of the one it did not: asked alone, it says why.
    return {name: (name, versions[name], "") if name in versions else candidate(name) for name in names}


def fetch_packages(cache_dir: pathlib.Path, names) -> list:
    """The .deb of each named package's current version, from cache_dir/linux/packages or downloaded there."""
    names = list(names)
    debs, failures = fetch_debs(pathlib.Path(cache_dir) / "linux" / "packages", list(dict.fromkeys(names)),
                                 _candidates)
    if failures:
        raise PackageError(next(iter(failures)), "; ".join(
            f"cannot fetch the Debian package {name}{f' {version}' if version else ''}: {reason}"
            for name, (_, version, reason) in failures.items()))
    return [debs[name] for name in names]


def extract(deb: Deb, target: pathlib.Path, error) -> None:
    """dpkg-deb -x; a damaged file is removed so that it is fetched afresh next time."""
    result = run(["dpkg-deb", "-x", deb.path, target])
    if result.returncode != 0:
        deb.path.unlink(missing_ok=True)
        raise error(f"dpkg-deb -x {deb.path.name}: {why(result)}; the file was removed from the cache")
