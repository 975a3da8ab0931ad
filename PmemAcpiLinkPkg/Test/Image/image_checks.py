#!/usr/bin/env python3
# Checks of the built driver images of each toolchain: PE32+ header, the
# generated start-up lists in AutoGen.c, the dispatch condition, and what
# RELEASE leaves out.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: image_checks.py <Build/PmemAcpiLinkPkg dir> [results dir]"""
import pathlib
import re
import struct
import sys
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from Harness import results as suite_results  # noqa: E402
from Harness.firmware import package_images  # noqa: E402
from Harness.results import verdict  # noqa: E402

MODULE = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink"

# The start-up order the driver relies on: the level policy before the
# console, the console before the table libraries, the module entry last.
CONSTRUCTORS = [
    "DebugLevelPolicyConstructor",
    "BaseDebugLibSerialPortConstructor",
    "UefiBootServicesTableLibConstructor",
    "UefiRuntimeServicesTableLibConstructor",
    "UefiLibConstructor",
    "DxeServicesTableLibConstructor",
]
DESTRUCTORS = ["DebugLevelPolicyDestructor"]
ENTRY_POINTS = ["PmemAcpiLinkEntryPoint"]
VARIABLE_ARCH_PROTOCOL = uuid.UUID("1E5668E2-8481-11D4-BCF1-0080C73C8881")
EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12
DEPEX_PUSH, DEPEX_END = 0x02, 0x08
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
# The toolchains the driver is built with, each with the prefix of its
# result lines (the GCC lines keep their plain names).
TOOLCHAINS = (("GCC", ""), ("CLANGDWARF", "CLANGDWARF."))


def function_body(source: str, name: str) -> str:
    match = re.search(rf"^{name} \([^)]*\)\s*\{{(.*?)^\}}", source, re.S | re.M)
    if not match:
        raise AssertionError(f"{name} not found in AutoGen.c")
    return match.group(1)


def called(body: str) -> list:
    return re.findall(r"^\s*(?:Status = |return )?(\w+) \(", body, re.M)


def check_autogen(target_dir: pathlib.Path) -> None:
    source = (target_dir / MODULE / "DEBUG" / "AutoGen.c").read_text()
    constructors = [c for c in called(function_body(source, "ProcessLibraryConstructorList"))
                    if not c.startswith("ASSERT")]
    assert constructors == CONSTRUCTORS, f"constructor order {constructors}"
    # Every constructor's status goes through an assertion, none stops the list.
    body = function_body(source, "ProcessLibraryConstructorList")
    assert len(re.findall(r"ASSERT_(?:EFI|RETURN)_ERROR \(Status\);", body)) == len(CONSTRUCTORS)
    assert "return" not in body
    destructors = [c for c in called(function_body(source, "ProcessLibraryDestructorList"))
                   if not c.startswith("ASSERT")]
    assert destructors == DESTRUCTORS, f"destructors {destructors}"
    assert called(function_body(source, "ProcessModuleEntryPointList")) == ENTRY_POINTS
    assert re.search(r"^\s*return EFI_SUCCESS;\s*$", function_body(source, "ProcessModuleUnloadList"), re.M)
    assert called(function_body(source, "ProcessModuleUnloadList")) == []
    assert re.search(r"const UINT32 _gUefiDriverRevision = 0x0+U;", source)
    assert re.search(r"const UINT8 _gDriverUnloadImageCount = 0U;", source)


def check_depex(target_dir: pathlib.Path) -> None:
    depex = (target_dir / MODULE / "OUTPUT" / "PmemAcpiLink.depex").read_bytes()
    assert depex == bytes([DEPEX_PUSH]) + VARIABLE_ARCH_PROTOCOL.bytes_le + bytes([DEPEX_END]), depex.hex()


def check_pe(image: pathlib.Path) -> None:
    data = image.read_bytes()
    assert data[:2] == b"MZ"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    subsystem, = struct.unpack_from("<H", data, optional + 68)
    assert machine == 0x8664, hex(machine)
    assert magic == 0x20B, f"optional header magic {magic:#x}, not PE32+"
    assert subsystem == EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER, subsystem
    # Relocatable: the loader may place it anywhere. Position-independent
    # code may need no fixups at all, so the flag is what counts.
    characteristics, = struct.unpack_from("<H", data, pe + 22)
    assert not characteristics & IMAGE_FILE_RELOCS_STRIPPED, "relocations stripped"


def check_release_is_silent(image: pathlib.Path) -> None:
    data = image.read_bytes()
    assert b"[PMX]" not in data and b"ASSERT" not in data, "RELEASE image carries message texts"


def main() -> int:
    build = pathlib.Path(sys.argv[1])
    results = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    checks = []
    for toolchain, prefix in TOOLCHAINS:
        for target in ("DEBUG", "RELEASE"):
            target_dir = package_images(build, target, toolchain)
            image = target_dir / "PmemAcpiLink.efi"
            checks += [
                (f"{prefix}{target}.pe32plus-runtime-driver", lambda i=image: check_pe(i)),
                (f"{prefix}{target}.startup-lists", lambda d=target_dir: check_autogen(d)),
                (f"{prefix}{target}.dispatch-condition", lambda d=target_dir: check_depex(d)),
            ]
        checks.append((f"{prefix}RELEASE.no-message-texts",
                       lambda i=package_images(build, "RELEASE", toolchain) / "PmemAcpiLink.efi":
                       check_release_is_silent(i)))
    found = []
    for name, check in checks:
        try:
            check()
            found.append(verdict(name, True))
        except (AssertionError, OSError) as error:
            found.append(verdict(name, False, str(error)))
    if not results:
        for result in found:
            print(suite_results.line("image", result))
        return 1 if any(r.verdict == "FAIL" for r in found) else 0
    return suite_results.write(results, "image", found)


if __name__ == "__main__":
    sys.exit(main())
