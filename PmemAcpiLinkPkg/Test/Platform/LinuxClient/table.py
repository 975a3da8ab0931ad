# The table of the Linux scenarios, and what their records give the boots:
# the plan of a boot that runs some of them, the initramfs that carries what
# they need, and the numbers file that their scripts read (every record's
# numbers and init's own, one NAME=value line each, which init sources before
# anything else: Python is the numbers' one source).
#
# The table is every folder of Test/Platform/LinuxScenarios that holds a
# record. Adding a scenario: its folder there (LinuxScenarios/__init__.py),
# and its name in the chain of the platform scenario that boots it
# (Test/Platform/variants.py); Docs/harness.md walks through one.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every Linux scenario by name, and the initramfs and plans of sets of them."""
import dataclasses
import hashlib
import os
import pathlib
import subprocess

from Harness import linux
from Platform import LinuxScenarios

from . import common
from .record import Needs, OsPlan

LINUX_INIT = pathlib.Path(__file__).resolve().parents[1] / "LinuxInit"
INIT = LINUX_INIT / "init"
# The shell libraries that the scenarios' scripts source (. /lib/pmx/<name>.sh), and where init finds the
# scripts (/scenarios/<name>.sh).
LIBRARIES, LIBRARY_PATH, SCRIPT_PATH = LINUX_INIT / "lib", "lib/pmx", "scenarios"
NUMBERS_FILE = "etc/pmx-numbers"
# Where an initramfs that needs the next kernel holds it and its second stage.
NEXT_KERNEL, NEXT_INITRD = "/boot/vmlinuz", "/boot/initrd.img"



def _record(name: str):
    record = getattr(LinuxScenarios, name.replace("-", "_")).RECORD
    if record.name != name:
        raise ValueError(f"LinuxScenarios/{name}/record.py names its scenario {record.name!r}, not its folder's name")
    return record


RECORDS = tuple(_record(path.parent.name)
                for path in sorted(LinuxScenarios.FOLDER.glob(f"*/{LinuxScenarios.RECORD_FILE}")))
SCENARIOS = {record.name: record for record in RECORDS}


def plan(names: tuple) -> OsPlan:
    """The boot of Linux that runs the named scenarios in order, and the boots they need after it."""
    unknown = [name for name in names if name not in SCENARIOS]
    if unknown or not names:
        raise KeyError(f"no Linux scenario {unknown or 'named'}; the table has {', '.join(SCENARIOS)}")
    return OsPlan.of(tuple(SCENARIOS[name] for name in names), SCENARIOS)


def numbers() -> dict:
    """NAME: value of every number the scripts share with Python."""
    found = {}
    for name, value in (*common.NUMBERS, ("NEXT_KERNEL", NEXT_KERNEL), ("NEXT_INITRD", NEXT_INITRD),
                        *(pair for record in RECORDS for pair in record.numbers)):
        if found.setdefault(name, value) != value:
            raise ValueError(f"the number {name} is {found[name]!r} and {value!r}")
    return found


def numbers_file() -> bytes:
    def shell(value) -> str:
        if isinstance(value, int):
            return f"0x{value:x}" if value > 0xFF else str(value)
        return "'" + value.replace("'", "'\\''") + "'"
    header = "# The numbers the scripts share with the harness; written by Test/Platform/LinuxClient/table.py.\n"
    return (header + "".join(f"{name}={shell(value)}\n" for name, value in numbers().items())).encode()


def initramfs(records: list, built: dict = None) -> linux.Initramfs:
    """The initramfs of init, every script and the numbers file, with what the records need; built gives the
    executable of each Program (build_programs). Where one needs the next kernel, the kernel too and, as its
    second stage, the same initramfs without them."""
    needs = sum((record.needs for record in records), Needs())
    programs = tuple(linux.File(program.path, (built or {})[program], 0o755) for program in needs.programs)
    stage = linux.Initramfs(INIT, files=(linux.File(NUMBERS_FILE, numbers_file()), *scripts(), *needs.files, *programs),
                            packages=needs.packages, modules=needs.modules)
    if not needs.next_kernel:
        return stage
    return dataclasses.replace(stage, kernel_at=NEXT_KERNEL, inner=((NEXT_INITRD, stage),))


def script(name: str) -> pathlib.Path:
    """The guest script of scenario name."""
    return LinuxScenarios.FOLDER / name / LinuxScenarios.GUEST_SCRIPT


def scripts() -> tuple:
    """The files of every scenario's script and every shell library, where init and the scripts find them."""
    return (*(linux.File(f"{SCRIPT_PATH}/{name}.sh", script(name)) for name in SCENARIOS),
            *(linux.File(f"{LIBRARY_PATH}/{library.name}", library) for library in sorted(LIBRARIES.glob("*.sh"))))


def build_programs(cache_dir: pathlib.Path, records: list) -> dict:
    """Program: its static executable, built from its source into cache_dir unless it is there already."""
    built = {}
    for program in sum((record.needs for record in records), Needs()).programs:
        source = program.source.read_bytes()
        output = pathlib.Path(cache_dir) / "programs" / hashlib.sha256(source).hexdigest()[:16] / program.source.stem
        if not output.is_file():
            output.parent.mkdir(parents=True, exist_ok=True)
            scratch = output.with_name(f".{output.name}.{os.getpid()}")
            try:
                result = subprocess.run(["gcc", "-static", "-O2", "-pthread", "-Wall", "-Werror", "-o", str(scratch),
                                         str(program.source)], capture_output=True, text=True)
            except OSError as error:
                raise linux.LinuxError(f"cannot run gcc for {program.source.name}: {error}") from error
            if result.returncode:
                raise linux.LinuxError(f"gcc -static {program.source.name} failed: {result.stderr.strip()[-500:]}")
            os.replace(scratch, output)
        built[program] = output
    return built


def prepare(cache_dir: pathlib.Path, records: list) -> linux.Prepared:
    """The kernel and the initramfs for the records, building what cache_dir lacks; raises
    Harness.linux.LinuxError."""
    return linux.prepare(cache_dir, initramfs(records, build_programs(cache_dir, records)))
