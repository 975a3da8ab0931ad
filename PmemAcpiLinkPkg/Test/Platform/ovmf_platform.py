#!/usr/bin/env python3
# The platform build: OVMF (OvmfPkg/OvmfPkgX64.dsc and .fdf of the EDK II
# tree) with PmemAcpiLink dispatched from its DXE firmware volume, as a
# platform team would integrate it.
#
# The platform's own DSC and FDF are never edited: a DSC and an FDF derived
# from them are generated under the workspace's Build/ directory, and only
# these edits are made:
#   - the output directory and the flash definition point at the copies;
#   - every BaseCryptLib line points at BaseCryptLibNull (the snapshot has no
#     OpenSSL sources);
#   - the DSC ends with the package's integration block
#     (PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc), exactly as a platform includes
#     it, and the test consumer that uses the block as the platform's NVDIMM
#     drivers would;
#   - the DXE volume gets the driver and the consumer.
# The performance variant (--perf) has an output directory of its own and
# adds what the DXE core needs to record every image's LoadImage and
# StartImage, and a way to read the records:
#   - the DXE core links DxeCorePerformanceLib and the DXE modules
#     DxePerformanceLib, with PcdPerformanceLibraryPropertyMask 0x1;
#   - the DXE volume also gets the benchmarks' reference driver and the
#     shell's dp command, which reads the records from the boot performance
#     table that the DXE core publishes at EndOfDxe.
# Each edit must find what it changes; when the platform files no longer
# match, the generator stops with a message that names the missing line
# rather than building a firmware without the driver.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  ovmf_platform.py build|generate [--target DEBUG|RELEASE] [--jobs N] [--perf]

Environment: EDK2_PATH (the EDK II tree with OvmfPkg), WORKSPACE.
Prints the directory that holds OVMF_CODE.fd and OVMF_VARS.fd.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
PLATFORM_DSC = "OvmfPkg/OvmfPkgX64.dsc"
PLATFORM_FDF = "OvmfPkg/OvmfPkgX64.fdf"
# The build flags under which OVMF builds from the snapshot's sources.
DEFINES = {
    "NETWORK_ENABLE": "FALSE",
    "TPM2_ENABLE": "FALSE",
    "SECURE_BOOT_ENABLE": "FALSE",
    "CC_MEASUREMENT_ENABLE": "FALSE",
}
INTEGRATION_BLOCK = "PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc"
DRIVER_INF = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf"
CONSUMER_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf"
CRYPT_NULL = "CryptoPkg/Library/BaseCryptLibNull/BaseCryptLibNull.inf"

GENERATED = "Build/PmemAcpiLinkOvmf/Platform"
OUTPUT_DIRECTORY = "Build/PmemAcpiLinkOvmf"
DSC_NAME = "PmemAcpiLinkOvmfX64.dsc"
FDF_NAME = "PmemAcpiLinkOvmfX64.fdf"

# The performance variant never shares a directory with the platform build.
PERF_GENERATED = "Build/PmemAcpiLinkOvmfPerf/Platform"
PERF_OUTPUT_DIRECTORY = "Build/PmemAcpiLinkOvmfPerf"
REFERENCE_INF = "PmemAcpiLinkPkg/Test/Benchmark/ReferenceDriver/ReferenceDriver.inf"
DP_INF = "ShellPkg/DynamicCommand/DpDynamicCommand/DpDynamicCommand.inf"
CORE_PERFORMANCE_LIB = "MdeModulePkg/Library/DxeCorePerformanceLib/DxeCorePerformanceLib.inf"
DXE_PERFORMANCE_LIB = "MdeModulePkg/Library/DxePerformanceLib/DxePerformanceLib.inf"
# The module types of the DXE phase that OVMF builds without SMM.
DXE_MODULE_TYPES = ("DXE_RUNTIME_DRIVER", "UEFI_DRIVER", "DXE_DRIVER", "UEFI_APPLICATION")


class PlatformError(Exception):
    """The platform tree is missing or no longer matches what the generator edits."""


def substitute(text: str, pattern: str, replacement: str, what: str, source: str, count: int = 1) -> str:
    """re.sub that insists on finding its pattern: count=0 means at least once."""
    result, found = re.subn(pattern, replacement, text, count=count, flags=re.M)
    if found == 0:
        raise PlatformError(f"{source}: {what} not found (pattern {pattern!r}); "
                            "the pinned OVMF changed, so the driver cannot be added to it")
    return result


def platform_files(edk2: pathlib.Path) -> tuple:
    dsc, fdf = edk2 / PLATFORM_DSC, edk2 / PLATFORM_FDF
    for path in (dsc, fdf):
        if not path.is_file():
            raise PlatformError(
                f"{path} is missing: the EDK II tree at {edk2} has no OvmfPkg. Unpack "
                "edk2-stable202605-platform.tar.xz over it (make setup does that for the "
                "pinned snapshot), or point EDK2_PATH at a tree with OvmfPkg, UefiCpuPkg, "
                "ShellPkg, CryptoPkg and the other platform packages")
    return dsc.read_text(), fdf.read_text()


def directories(perf: bool) -> tuple:
    """The output directory and the directory of the generated files."""
    return (PERF_OUTPUT_DIRECTORY, PERF_GENERATED) if perf else (OUTPUT_DIRECTORY, GENERATED)


def add_to_section(text: str, section: str, line: str) -> str:
    """Puts line first in the platform DSC's section, which must exist."""
    return substitute(text, rf"^\[{re.escape(section)}\][ \t]*$", rf"\g<0>\n  {line}",
                      f"section [{section}]", PLATFORM_DSC)


def performance_dsc(text: str) -> str:
    """The DXE core and the DXE modules measure; the platform's own
    BasePerformanceLibNull stays for SEC and PEI."""
    text = add_to_section(text, "LibraryClasses.common.DXE_CORE", f"PerformanceLib|{CORE_PERFORMANCE_LIB}")
    for module_type in DXE_MODULE_TYPES:
        text = add_to_section(text, f"LibraryClasses.common.{module_type}", f"PerformanceLib|{DXE_PERFORMANCE_LIB}")
    return add_to_section(text, "PcdsFixedAtBuild", "gEfiMdePkgTokenSpaceGuid.PcdPerformanceLibraryPropertyMask|0x1")


def derive_dsc(text: str, perf: bool = False) -> str:
    output, generated = directories(perf)
    text = substitute(text, r"^(\s*OUTPUT_DIRECTORY\s*=\s*)\S+", rf"\g<1>{output}",
                      "OUTPUT_DIRECTORY", PLATFORM_DSC)
    text = substitute(text, r"^(\s*FLASH_DEFINITION\s*=\s*)\S+", rf"\g<1>{generated}/{FDF_NAME}",
                      "FLASH_DEFINITION", PLATFORM_DSC)
    text = substitute(text, r"^(\s*BaseCryptLib\|)CryptoPkg/Library/BaseCryptLib/\w*CryptLib\.inf",
                      rf"\g<1>{CRYPT_NULL}", "a BaseCryptLib|...CryptLib.inf line", PLATFORM_DSC, count=0)
    if perf:
        text = performance_dsc(text)
    text += f"""
#
# PmemAcpiLink, as the package's integration block gives it.
#
!include {INTEGRATION_BLOCK}

#
# Test component: a consumer of the block, as the platform's NVDIMM drivers
# use it. It prints through the platform's own debug library.
#
[Components.X64]
  {CONSUMER_INF}
"""
    if perf:
        text += f"""
#
# Performance variant: the reference driver of the start-up benchmark, which
# prints nothing, and the shell's dp command.
#
[Components.X64]
  {REFERENCE_INF} {{
    <LibraryClasses>
      DebugLib|MdePkg/Library/BaseDebugLibNull/BaseDebugLibNull.inf
  }}
  {DP_INF} {{
    <PcdsFixedAtBuild>
      gEfiShellPkgTokenSpaceGuid.PcdShellLibAutoInitialize|FALSE
  }}
"""
    return text


def derive_fdf(text: str, perf: bool = False) -> str:
    section = re.search(r"^\[FV\.DXEFV\].*?(?=^\[|\Z)", text, re.M | re.S)
    if section is None:
        raise PlatformError(f"{PLATFORM_FDF}: section [FV.DXEFV] not found; the driver has no volume to go into")
    added = [DRIVER_INF, CONSUMER_INF] + ([REFERENCE_INF, DP_INF] if perf else [])
    body = substitute(section.group(0), r"^(INF[ \t]+MdeModulePkg/Universal/BdsDxe/BdsDxe\.inf[ \t]*)$",
                      r"\g<1>" + "".join(rf"\nINF  {inf}" for inf in added),
                      "the BdsDxe line of [FV.DXEFV]", PLATFORM_FDF)
    return text[:section.start()] + body + text[section.end():]


def write_if_changed(path: pathlib.Path, text: str) -> None:
    """Keeps the time stamp of an unchanged file, so the build stays incremental."""
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def generate(edk2: pathlib.Path, workspace: pathlib.Path, perf: bool = False) -> pathlib.Path:
    """Writes the derived DSC and FDF; returns the DSC's path relative to the workspace."""
    dsc, fdf = platform_files(edk2)
    header = (f"# Generated from {{name}} of {edk2} by {pathlib.Path(__file__).name}; do not edit.\n"
              "# SPDX-License-Identifier: BSD-2-Clause-Patent\n")
    generated = pathlib.Path(directories(perf)[1])
    derived_dsc, derived_fdf = derive_dsc(dsc, perf), derive_fdf(fdf, perf)
    write_if_changed(workspace / generated / DSC_NAME, header.format(name=PLATFORM_DSC) + derived_dsc)
    write_if_changed(workspace / generated / FDF_NAME, header.format(name=PLATFORM_FDF) + derived_fdf)
    return generated / DSC_NAME


def firmware_dir(workspace: pathlib.Path, target: str, perf: bool = False) -> pathlib.Path:
    return workspace / directories(perf)[0] / f"{target}_GCC" / "FV"


def build(target: str, jobs: int, perf: bool = False) -> pathlib.Path:
    edk2 = pathlib.Path(os.environ["EDK2_PATH"])
    workspace = pathlib.Path(os.environ.get("WORKSPACE", ROOT))
    dsc = generate(edk2, workspace, perf)
    command = [str(ROOT / "tools/edk2-build.sh"), "-p", str(dsc), "-a", "X64", "-t", "GCC", "-b", target,
               "-n", str(jobs)]
    for name, value in DEFINES.items():
        command += ["-D", f"{name}={value}"]
    if subprocess.run(command).returncode != 0:
        raise PlatformError(f"the platform build of {dsc} failed")
    return firmware_dir(workspace, target, perf)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["build", "generate"])
    parser.add_argument("--target", default="DEBUG", choices=["DEBUG", "RELEASE"])
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--perf", action="store_true",
                        help=f"the performance variant, in {PERF_OUTPUT_DIRECTORY}")
    args = parser.parse_args()
    try:
        if args.command == "generate":
            print(generate(pathlib.Path(os.environ["EDK2_PATH"]),
                           pathlib.Path(os.environ.get("WORKSPACE", ROOT)), args.perf))
        else:
            print(build(args.target, args.jobs, args.perf))
    except PlatformError as error:
        print(f"platform: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
