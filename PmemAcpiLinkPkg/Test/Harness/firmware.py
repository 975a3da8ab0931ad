# Firmware by key. A platform build (its name, target, SMM, the modules it
# carries and whether the DXE core measures) gives the generated DSC and FDF,
# the build's defines, the output directory and the firmware files, here and
# nowhere else; which builds there are, and what each carries, the platform's
# variant declarations say (Test/Platform/variants.py). Debian's OVMF is the
# firmware of the shell-loaded scenarios.
#
# The platform's own DSC and FDF (OvmfPkg/OvmfPkgX64.dsc and .fdf of the
# EDK II tree) are never edited: a DSC and an FDF derived from them are
# generated under the workspace's Build/ directory, and only these edits are
# made:
#   - the output directory and the flash definition point at the copies;
#   - every BaseCryptLib line points at BaseCryptLibNull (the snapshot has no
#     OpenSSL sources);
#   - the integration block's macros that a component sets (a board's moved
#     locations, its own platform hook; the PEIM's block set aside in PEI)
#     are defined in the DSC's [Defines] section, as a platform sets them;
#   - the DSC ends with the package's DSC files that the modules take, as a
#     platform includes them (the driver's integration block,
#     PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc, which builds it; the consumer kit,
#     PmemAcpiLinkPkg/PmemAcpiLinkKit.dsc.inc, which the consumers of the
#     block link), then a component entry for each other module, with its own
#     library classes and settings (the consumers take the test library they
#     share and print their findings in a RELEASE build too);
#   - the DXE volume gets every DXE module, after BDS, and the PEI volume
#     every PEIM, after PlatformPei;
#   - a platform module that must wait for one of ours links the NULL
#     library whose [Depex] says so (the MM IPL waits for the PEIM that sets
#     the block aside for Standalone MM).
#   - a Standalone MM build's processors meet in MM as OVMF has them meet
#     under QEMU's SMI broadcast (SYNC_PCDS, below).
# With SMM the build has SMM_REQUIRE (its variable store behind SMM, SMM
# locked before the boot manager); with Standalone MM STANDALONE_MM_ENABLE
# too (StandaloneMmIplPei, StandaloneMmCore and the MM_STANDALONE variable
# stack in place of the traditional SMM IPL and core). A measuring build adds what the DXE core
# needs to record every image's LoadImage and StartImage: the DXE core links
# DxeCorePerformanceLib and the DXE modules DxePerformanceLib, with
# PcdPerformanceLibraryPropertyMask 0x1 (the shell's dp command, a module of
# its own, reads the records from the boot performance table that the DXE
# core publishes at EndOfDxe).
# Builds of one flavour (the name without its target) share an output
# directory, where EDK II keeps their targets apart; each target has its own
# generated files there, so that the DEBUG and RELEASE builds of a flavour
# may carry different modules (the package as it is developed, and as it
# ships).
# Each edit must find what it changes; when the platform files no longer
# match, the generator stops with a message that names the missing line
# rather than building a firmware without the driver.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Builds of the OVMF platform, and Debian's OVMF."""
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
# The volumes a module goes into, each after the platform module that the
# edit finds there.
DXE_VOLUME, PEI_VOLUME = "DXEFV", "PEIFV"
VOLUME_ANCHORS = {DXE_VOLUME: "MdeModulePkg/Universal/BdsDxe/BdsDxe.inf",
                  PEI_VOLUME: "OvmfPkg/PlatformPei/PlatformPei.inf"}
MM_IPL = "StandaloneMmPkg/Drivers/StandaloneMmIplPei/StandaloneMmIplPei.inf"
# Standalone MM in OVMF: VariableStandaloneMm runs out of MMRAM in the
# default 8 MiB TSEG (it asserts "Out of Resources"); QEMU's q35 offers a
# larger one.
STANDALONE_MM_QEMU = ("-global", "mch.extended-tseg-mbytes=64")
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
CRYPT_NULL = "CryptoPkg/Library/BaseCryptLibNull/BaseCryptLibNull.inf"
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
    qemu_options: tuple = ()     # what the firmware needs of QEMU besides the machine (Harness.machine)


DEBIAN_OVMF = Firmware(pathlib.Path("/usr/share/OVMF/OVMF_CODE_4M.fd"), pathlib.Path("/usr/share/OVMF/OVMF_VARS_4M.fd"))


@dataclasses.dataclass(frozen=True)
class Component:
    """A module that a platform build adds to its DXE volume, and how its DSC builds it."""
    inf: str
    block: str = ""       # the lines of its component entry: <LibraryClasses>, <PcdsFixedAtBuild>, <BuildOptions>
    includes: tuple = ()  # the package's DSC files it takes, included as a platform includes them
    entry: bool = True    # False: an included file has its entry
    macros: tuple = ()    # (name, value) of the included files' macros it sets: a board's locations, the PEIM's
                          # PMEM_ACPI_LINK_BLOCK_FROM_PEI_HOB
    volume: str = DXE_VOLUME
    waiting: tuple = ()   # (platform module INF, NULL library INF whose [Depex] makes the module wait for this one)


DRIVER = Component(DRIVER_INF, includes=(INTEGRATION_BLOCK,), entry=False)


def block_macros() -> dict:
    """The integration block's PMEM_ACPI_LINK_* macros and their defaults, as the block defines them."""
    text = (ROOT / INTEGRATION_BLOCK).read_text()
    return dict(re.findall(r"^!ifndef (PMEM_ACPI_LINK_\w+)\n\s*DEFINE \1 = (\S+)\n!endif$", text, re.M))


def consumer(inf: str) -> Component:
    """A test consumer of the block: the consumer kit, the test library the consumers share, and its findings
    printed in RELEASE too."""
    return Component(inf, f"{CONSUMER_LIBRARIES}\n{CONSUMER_MESSAGES}", includes=(CONSUMER_KIT,))


def sample(inf: str) -> Component:
    """A module of one of the package's samples, built as a platform builds it: the consumer kit's block and
    the platform's own libraries, nothing of the tests."""
    return Component(inf, includes=(CONSUMER_KIT,))


@dataclasses.dataclass(frozen=True)
class PlatformBuild:
    name: str                  # "<flavour>-<target>", e.g. smm-nvdimm-debug, or the target alone
    target: str = "DEBUG"
    smm: bool = False
    components: tuple = (DRIVER,)
    measure: bool = False      # the DXE core records every image's LoadImage and StartImage
    standalone_mm: bool = False   # with smm: Standalone MM (MM_STANDALONE drivers) in place of traditional SMM

    def __post_init__(self):
        if self.target not in TARGETS:
            raise PlatformError(f"no target {self.target!r}: {' or '.join(TARGETS)}")
        if self.name.split("-")[-1] != self.target.lower():
            raise PlatformError(f"the build {self.name!r} does not end in its target, {self.target.lower()}")
        if self.standalone_mm and not self.smm:
            raise PlatformError(f"the build {self.name!r}: Standalone MM is a form of SMM")

    @property
    def flavour(self) -> str:
        return self.name[:-len(self.target)].rstrip("-")

    @property
    def output_directory(self) -> str:
        """Build/PmemAcpiLinkOvmf and the flavour's words, e.g. Build/PmemAcpiLinkOvmfSmmNvdimm."""
        return "Build/PmemAcpiLinkOvmf" + "".join(word.capitalize() for word in self.flavour.split("-") if word)

    @property
    def generated(self) -> str:
        return f"{self.output_directory}/Platform/{self.target}"

    @property
    def defines(self) -> dict:
        return {**DEFINES, **({"SMM_REQUIRE": "TRUE"} if self.smm else {}),
                **({"STANDALONE_MM_ENABLE": "TRUE"} if self.standalone_mm else {})}

    def fv_dir(self, workspace: pathlib.Path) -> pathlib.Path:
        return pathlib.Path(workspace) / self.output_directory / f"{self.target}_{TOOLCHAIN}" / "FV"

    def firmware(self, workspace: pathlib.Path) -> Firmware:
        fv = self.fv_dir(workspace)
        return Firmware(fv / "OVMF_CODE.fd", fv / "OVMF_VARS.fd", fv.parent / "X64" / "Shell.efi",
                        debug_log=True, smm=self.smm,
                        variable_driver="VariableSmmRuntimeDxe" if self.smm else "VariableRuntimeDxe",
                        qemu_options=STANDALONE_MM_QEMU if self.standalone_mm else ())

    def images(self, workspace: pathlib.Path) -> pathlib.Path:
        """Where the build leaves the modules it built, the driver's build directory among them."""
        return self.fv_dir(workspace).parent / "X64"


def workspace() -> pathlib.Path:
    return pathlib.Path(os.environ.get("WORKSPACE", ROOT))


def package_images(build: pathlib.Path, target: str, toolchain: str = TOOLCHAIN) -> pathlib.Path:
    """The package build's image directory of a target (Build/PmemAcpiLinkPkg/<target>_<toolchain>/X64)."""
    return pathlib.Path(build) / f"{target}_{toolchain}" / "X64"


def test_images(build: pathlib.Path, target: str, toolchain: str = TOOLCHAIN) -> pathlib.Path:
    """The test firmware build's image directory of a target (Test/PmemAcpiLinkPkgTest.dsc, whose output lies
    inside the package build's: Build/PmemAcpiLinkPkg/Test/<target>_<toolchain>/X64): the probe, the benchmarks'
    reference driver and timer."""
    return pathlib.Path(build) / "Test" / f"{target}_{toolchain}" / "X64"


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


# How PiSmmCpu's processors meet in MM: OVMF's defaults are for QEMU's old
# unicast SMIs, and its SMI feature negotiation switches them to the
# traditional mode once QEMU grants SMI broadcast. With Standalone MM that
# negotiation still runs in DXE (SmmControl2Dxe), after the MM IPL has copied
# the mode into MM's HOB list in PEI, so MM would run the relaxed mode under
# broadcast SMIs; the Standalone MM builds take the negotiated values from
# the start (QEMU's q35 with smm=on grants broadcast).
SYNC_PCDS = (("PcdCpuSmmSyncMode", "0x00"), ("PcdCpuSmmApSyncTimeout", "1000000"),
             ("PcdCpuSmmApSyncTimeout2", "1000000"))


def standalone_mm_sync(text: str) -> str:
    for name, value in SYNC_PCDS:
        text = substitute(text, rf"^([ \t]*gUefiCpuPkgTokenSpaceGuid\.{name}\|)\S+", rf"\g<1>{value}",
                          f"the {name} default", PLATFORM_DSC)
    return text


def derive_dsc(text: str, platform: PlatformBuild) -> str:
    text = substitute(text, r"^(\s*OUTPUT_DIRECTORY\s*=\s*)\S+", rf"\g<1>{platform.output_directory}",
                      "OUTPUT_DIRECTORY", PLATFORM_DSC)
    text = substitute(text, r"^(\s*FLASH_DEFINITION\s*=\s*)\S+", rf"\g<1>{platform.generated}/{FDF_NAME}",
                      "FLASH_DEFINITION", PLATFORM_DSC)
    text = substitute(text, r"^(\s*BaseCryptLib\|)CryptoPkg/Library/BaseCryptLib/\w*CryptLib\.inf",
                      rf"\g<1>{CRYPT_NULL}", "a BaseCryptLib|...CryptLib.inf line", PLATFORM_DSC, count=0)
    if platform.measure:
        text = performance_dsc(text)
    macros = "".join(f"\n  DEFINE {name} = {value}" for c in platform.components for name, value in c.macros)
    if macros:
        text = substitute(text, r"^\[Defines\][ \t]*$", lambda found: found.group(0) + macros, "section [Defines]",
                          PLATFORM_DSC)
    waiting = {}
    for module, library in (pair for c in platform.components for pair in c.waiting):
        waiting.setdefault(module, []).append(library)
    for module, libraries in waiting.items():
        nulls = "".join(rf"\n\g<1>    NULL|{library}" for library in libraries)
        text = substitute(text, rf"^([ \t]*){re.escape(module)}[ \t]*$",
                          rf"\g<0> {{\n\g<1>  <LibraryClasses>{nulls}\n\g<1>}}", f"the {module} line", PLATFORM_DSC)
    if platform.standalone_mm:
        text = standalone_mm_sync(text)
    includes = list(dict.fromkeys(include for c in platform.components for include in c.includes))
    if includes:
        text += "\n#\n# The package's blocks, as a platform includes them.\n#\n" \
            + "".join(f"!include {include}\n" for include in includes)
    entries = "".join(f"  {c.inf} {{\n{c.block}\n  }}\n" if c.block else f"  {c.inf}\n"
                      for c in platform.components if c.entry)
    if entries:
        text += f"""
#
# The build's further modules, each with its own library classes and
# settings. The consumers of the block print through the platform's debug
# console.
#
[Components.X64]
{entries}"""
    return text


def derive_fdf(text: str, platform: PlatformBuild) -> str:
    for volume, anchor in VOLUME_ANCHORS.items():
        components = [c for c in platform.components if c.volume == volume]
        if volume != DXE_VOLUME and not components:
            continue
        section = re.search(rf"^\[FV\.{volume}\].*?(?=^\[|\Z)", text, re.M | re.S)
        if section is None:
            raise PlatformError(f"{PLATFORM_FDF}: section [FV.{volume}] not found; the modules have no volume to go into")
        body = substitute(section.group(0), rf"^(INF[ \t]+{re.escape(anchor)}[ \t]*)$",
                          r"\g<1>" + "".join(rf"\nINF  {c.inf}" for c in components),
                          f"the {pathlib.PurePosixPath(anchor).stem} line of [FV.{volume}]", PLATFORM_FDF)
        text = text[:section.start()] + body + text[section.end():]
    return text


def write_if_changed(path: pathlib.Path, text: str) -> None:
    """Keeps the time stamp of an unchanged file, so the build stays incremental."""
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def generate(edk2: pathlib.Path, workspace: pathlib.Path, platform: PlatformBuild) -> pathlib.Path:
    """Writes the derived DSC and FDF; returns the DSC's path relative to the workspace."""
    dsc, fdf = platform_files(edk2)
    header = (f"# Generated from {{name}} of {edk2} by {pathlib.Path(__file__).name}; do not edit.\n"
              "# SPDX-License-Identifier: BSD-2-Clause-Patent\n")
    generated = pathlib.Path(platform.generated)
    derived_dsc, derived_fdf = derive_dsc(dsc, platform), derive_fdf(fdf, platform)
    write_if_changed(workspace / generated / DSC_NAME, header.format(name=PLATFORM_DSC) + derived_dsc)
    write_if_changed(workspace / generated / FDF_NAME, header.format(name=PLATFORM_FDF) + derived_fdf)
    return generated / DSC_NAME


def build(platform: PlatformBuild, jobs: int) -> pathlib.Path:
    """Builds the platform incrementally; returns its FV directory."""
    if not os.environ.get("EDK2_PATH"):
        raise PlatformError("EDK2_PATH is not set: run through make, or name the EDK II tree with OvmfPkg")
    dsc = generate(pathlib.Path(os.environ["EDK2_PATH"]), workspace(), platform)
    command = [str(ROOT / "tools/edk2-build.sh"), "-p", str(dsc), "-a", "X64", "-t", TOOLCHAIN,
               "-b", platform.target, "-n", str(jobs)]
    for name, value in platform.defines.items():
        command += ["-D", f"{name}={value}"]
    if subprocess.run(command).returncode != 0:
        raise PlatformError(f"the platform build of {dsc} ({platform.name}) failed")
    return platform.fv_dir(workspace())
