# Firmware by key. A variant of the OVMF platform build, (target, SMM,
# performance), gives the generated DSC and FDF, the build's defines, the
# output directory and the firmware files, here and nowhere else; Debian's
# OVMF is the firmware of the shell-loaded scenarios.
#
# The platform's own DSC and FDF (OvmfPkg/OvmfPkgX64.dsc and .fdf of the
# EDK II tree) are never edited: a DSC and an FDF derived from them are
# generated under the workspace's Build/ directory, and only these edits are
# made:
#   - the output directory and the flash definition point at the copies;
#   - every BaseCryptLib line points at BaseCryptLibNull (the snapshot has no
#     OpenSSL sources);
#   - the DSC ends with the package's integration block
#     (PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc), exactly as a platform includes
#     it, and the test consumers that use the block as the platform's NVDIMM
#     drivers would;
#   - the DXE volume gets the driver and the consumers, which take the
#     consumer kit from PmemAcpiLinkPkg/PmemAcpiLinkKit.dsc.inc.
# The SMM variant builds OVMF with SMM_REQUIRE (its variable store behind
# SMM, SMM locked before the boot manager) and adds the SMM consumer. The
# NVDIMM variant is the SMM variant with the NVDIMM reference consumer
# (Test/Platform/NvdimmReference: its DXE and SMM parts) in place of the
# test consumers: both set the driver-type bits, so they cannot share a
# platform. The
# performance variant adds what the DXE core needs to record every image's
# LoadImage and StartImage, and a way to read the records:
#   - the DXE core links DxeCorePerformanceLib and the DXE modules
#     DxePerformanceLib, with PcdPerformanceLibraryPropertyMask 0x1;
#   - the DXE volume also gets the benchmarks' reference driver and the
#     shell's dp command, which reads the records from the boot performance
#     table that the DXE core publishes at EndOfDxe.
# Each variant has an output directory of its own; DEBUG and RELEASE share
# the generated files and EDK II keeps their builds apart. Each edit must
# find what it changes; when the platform files no longer match, the
# generator stops with a message that names the missing line rather than
# building a firmware without the driver.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Firmware variants of the OVMF platform build, and Debian's OVMF."""
import dataclasses
import os
import pathlib
import re
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[3]
TOOLCHAIN = "GCC"
TARGETS = ("DEBUG", "RELEASE")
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
CONSUMER_KIT = "PmemAcpiLinkPkg/PmemAcpiLinkKit.dsc.inc"
DRIVER_INF = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf"
CONSUMER_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf"
SMM_CONSUMER_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
NVDIMM_DXE_INF = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceDxe.inf"
NVDIMM_SMM_INF = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceSmm.inf"
CRYPT_NULL = "CryptoPkg/Library/BaseCryptLibNull/BaseCryptLibNull.inf"
REFERENCE_INF = "PmemAcpiLinkPkg/Test/Benchmark/ReferenceDriver/ReferenceDriver.inf"
DP_INF = "ShellPkg/DynamicCommand/DpDynamicCommand/DpDynamicCommand.inf"
CORE_PERFORMANCE_LIB = "MdeModulePkg/Library/DxeCorePerformanceLib/DxeCorePerformanceLib.inf"
DXE_PERFORMANCE_LIB = "MdeModulePkg/Library/DxePerformanceLib/DxePerformanceLib.inf"
# The module types of the DXE phase that OVMF builds without SMM.
DXE_MODULE_TYPES = ("DXE_RUNTIME_DRIVER", "UEFI_DRIVER", "DXE_DRIVER", "UEFI_APPLICATION")
DSC_NAME = "PmemAcpiLinkOvmfX64.dsc"
FDF_NAME = "PmemAcpiLinkOvmfX64.fdf"
# The test library the consumers share; the consumer kit comes from its own
# block, as a platform includes it.
CONSUMER_LIBRARIES = """    <LibraryClasses>
      FindingReportLib|PmemAcpiLinkPkg/Test/Platform/Library/FindingReportLib/FindingReportLib.inf"""
# The consumers print their findings in a RELEASE build too: with the
# platform's DEBUG message settings, whatever its RELEASE ones.
CONSUMER_MESSAGES = """    <PcdsFixedAtBuild>
      gEfiMdePkgTokenSpaceGuid.PcdDebugPropertyMask|0x2F
      gEfiMdePkgTokenSpaceGuid.PcdDebugPrintErrorLevel|0x8000004F
    <BuildOptions>
      GCC:RELEASE_*_*_CC_FLAGS = -UMDEPKG_NDEBUG"""


class PlatformError(Exception):
    """The platform tree is missing or no longer matches what the generator edits."""


@dataclasses.dataclass(frozen=True)
class Firmware:
    """The firmware a boot runs: its CODE, the VARS template each scenario copies, and what it needs of QEMU."""
    code: pathlib.Path
    vars: pathlib.Path
    shell: pathlib.Path = None   # the shell that boots from the FAT drive, when the platform carries none
    debug_log: bool = False      # the firmware writes its own log to port 0x402
    smm: bool = False            # SMM and a flash that only SMM may write
    variable_driver: str = "VariableRuntimeDxe"


DEBIAN_OVMF = Firmware(pathlib.Path("/usr/share/OVMF/OVMF_CODE_4M.fd"), pathlib.Path("/usr/share/OVMF/OVMF_VARS_4M.fd"))


@dataclasses.dataclass(frozen=True)
class Variant:
    target: str = "DEBUG"
    smm: bool = False
    perf: bool = False
    nvdimm: bool = False   # the NVDIMM reference consumer instead of the test consumers; needs SMM

    def __post_init__(self):
        if self.target not in TARGETS:
            raise PlatformError(f"no target {self.target!r}: {' or '.join(TARGETS)}")
        if self.nvdimm and not self.smm:
            raise PlatformError("the NVDIMM reference consumer needs SMM: its _DSM methods reach SMM through the block")

    @property
    def name(self) -> str:
        """The variant's name in suites and directories, e.g. smm-release or smm-nvdimm-debug."""
        return "-".join([*(["smm"] if self.smm else []), *(["nvdimm"] if self.nvdimm else []),
                         *(["perf"] if self.perf else []), self.target.lower()])

    @classmethod
    def named(cls, name: str) -> "Variant":
        """The variant of a name that .name gives, e.g. Variant.named("smm-release")."""
        *flags, target = name.split("-")
        smm, nvdimm = "smm" in flags, "nvdimm" in flags
        variant = cls(target.upper(), smm, "perf" in flags, nvdimm) \
            if target.upper() in TARGETS and (smm or not nvdimm) else None
        if variant is None or variant.name != name:
            raise PlatformError(f"no platform variant {name!r}; the tested ones: "
                                f"{', '.join(v.name for v in PLATFORM_VARIANTS)}")
        return variant

    @property
    def suite(self) -> str:
        """The results suite of the variant's platform scenarios; the first platform's is plain platform."""
        return "platform" if self == Variant() else f"platform-{self.name}"

    @property
    def output_directory(self) -> str:
        return "Build/PmemAcpiLinkOvmf" + ("Smm" if self.smm else "") + ("Nvdimm" if self.nvdimm else "") + \
            ("Perf" if self.perf else "")

    @property
    def generated(self) -> str:
        return f"{self.output_directory}/Platform"

    @property
    def defines(self) -> dict:
        return {**DEFINES, **({"SMM_REQUIRE": "TRUE"} if self.smm else {})}

    def fv_dir(self, workspace: pathlib.Path) -> pathlib.Path:
        return pathlib.Path(workspace) / self.output_directory / f"{self.target}_{TOOLCHAIN}" / "FV"

    def firmware(self, workspace: pathlib.Path) -> Firmware:
        fv = self.fv_dir(workspace)
        return Firmware(fv / "OVMF_CODE.fd", fv / "OVMF_VARS.fd", fv.parent / "X64" / "Shell.efi",
                        debug_log=True, smm=self.smm,
                        variable_driver="VariableSmmRuntimeDxe" if self.smm else "VariableRuntimeDxe")

    def images(self, workspace: pathlib.Path) -> pathlib.Path:
        """Where the build leaves the modules it built, the driver's build directory among them."""
        return self.fv_dir(workspace).parent / "X64"


# The platforms that make platform builds and make test boots: OVMF's
# default configuration; the server configuration with SMM as it is
# developed (DEBUG) and as it ships (RELEASE); and the server with the NVDIMM
# reference (make run boots the last two DEBUG ones).
PLATFORM_VARIANTS = (Variant(), Variant(smm=True), Variant("RELEASE", smm=True), Variant(smm=True, nvdimm=True))


def workspace() -> pathlib.Path:
    return pathlib.Path(os.environ.get("WORKSPACE", ROOT))


def package_images(build: pathlib.Path, target: str, toolchain: str = TOOLCHAIN) -> pathlib.Path:
    """The package build's image directory of a target (Build/PmemAcpiLinkPkg/<target>_<toolchain>/X64)."""
    return pathlib.Path(build) / f"{target}_{toolchain}" / "X64"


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


def consumers(variant: Variant) -> list:
    if variant.nvdimm:
        return [NVDIMM_DXE_INF, NVDIMM_SMM_INF]
    return [CONSUMER_INF] + ([SMM_CONSUMER_INF] if variant.smm else [])


def derive_dsc(text: str, variant: Variant = Variant()) -> str:
    text = substitute(text, r"^(\s*OUTPUT_DIRECTORY\s*=\s*)\S+", rf"\g<1>{variant.output_directory}",
                      "OUTPUT_DIRECTORY", PLATFORM_DSC)
    text = substitute(text, r"^(\s*FLASH_DEFINITION\s*=\s*)\S+", rf"\g<1>{variant.generated}/{FDF_NAME}",
                      "FLASH_DEFINITION", PLATFORM_DSC)
    text = substitute(text, r"^(\s*BaseCryptLib\|)CryptoPkg/Library/BaseCryptLib/\w*CryptLib\.inf",
                      rf"\g<1>{CRYPT_NULL}", "a BaseCryptLib|...CryptLib.inf line", PLATFORM_DSC, count=0)
    if variant.perf:
        text = performance_dsc(text)
    components = "".join(f"  {inf} {{\n{CONSUMER_LIBRARIES}\n{CONSUMER_MESSAGES}\n  }}\n" for inf in consumers(variant))
    text += f"""
#
# PmemAcpiLink and its consumer kit, as the package's blocks give them.
#
!include {INTEGRATION_BLOCK}
!include {CONSUMER_KIT}

#
# Test components: consumers of the block, as the platform's NVDIMM drivers
# use it. They print through the platform's debug console.
#
[Components.X64]
{components}"""
    if variant.perf:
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


def derive_fdf(text: str, variant: Variant = Variant()) -> str:
    section = re.search(r"^\[FV\.DXEFV\].*?(?=^\[|\Z)", text, re.M | re.S)
    if section is None:
        raise PlatformError(f"{PLATFORM_FDF}: section [FV.DXEFV] not found; the driver has no volume to go into")
    added = [DRIVER_INF, *consumers(variant)] + ([REFERENCE_INF, DP_INF] if variant.perf else [])
    body = substitute(section.group(0), r"^(INF[ \t]+MdeModulePkg/Universal/BdsDxe/BdsDxe\.inf[ \t]*)$",
                      r"\g<1>" + "".join(rf"\nINF  {inf}" for inf in added),
                      "the BdsDxe line of [FV.DXEFV]", PLATFORM_FDF)
    return text[:section.start()] + body + text[section.end():]


def write_if_changed(path: pathlib.Path, text: str) -> None:
    """Keeps the time stamp of an unchanged file, so the build stays incremental."""
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def generate(edk2: pathlib.Path, workspace: pathlib.Path, variant: Variant = Variant()) -> pathlib.Path:
    """Writes the derived DSC and FDF; returns the DSC's path relative to the workspace."""
    dsc, fdf = platform_files(edk2)
    header = (f"# Generated from {{name}} of {edk2} by {pathlib.Path(__file__).name}; do not edit.\n"
              "# SPDX-License-Identifier: BSD-2-Clause-Patent\n")
    generated = pathlib.Path(variant.generated)
    derived_dsc, derived_fdf = derive_dsc(dsc, variant), derive_fdf(fdf, variant)
    write_if_changed(workspace / generated / DSC_NAME, header.format(name=PLATFORM_DSC) + derived_dsc)
    write_if_changed(workspace / generated / FDF_NAME, header.format(name=PLATFORM_FDF) + derived_fdf)
    return generated / DSC_NAME


def build(variant: Variant, jobs: int) -> pathlib.Path:
    """Builds the variant incrementally; returns its FV directory."""
    if not os.environ.get("EDK2_PATH"):
        raise PlatformError("EDK2_PATH is not set: run through make, or name the EDK II tree with OvmfPkg")
    dsc = generate(pathlib.Path(os.environ["EDK2_PATH"]), workspace(), variant)
    command = [str(ROOT / "tools/edk2-build.sh"), "-p", str(dsc), "-a", "X64", "-t", TOOLCHAIN,
               "-b", variant.target, "-n", str(jobs)]
    for name, value in variant.defines.items():
        command += ["-D", f"{name}={value}"]
    if subprocess.run(command).returncode != 0:
        raise PlatformError(f"the platform build of {dsc} ({variant.name}) failed")
    return variant.fv_dir(workspace())
