#!/usr/bin/env python3
# Tests of the platform generator: each edit finds its line or stops the
# build loudly, a build's modules go into its DSC and its DXE volume as
# declared, and the pinned OVMF gets the driver into its DXE volume.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Harness.test_firmware
(EDK2_PATH names the tree for the pinned-OVMF case)"""
import dataclasses
import os
import pathlib
import re
import tempfile
import unittest

from Harness import firmware as ovmf_platform
from Harness.firmware import DRIVER, Component, PlatformBuild, consumer

DSC = """[Defines]
  PLATFORM_NAME                  = Ovmf
  OUTPUT_DIRECTORY               = Build/OvmfX64
  FLASH_DEFINITION               = OvmfPkg/OvmfPkgX64.fdf

[LibraryClasses.common]
  BaseCryptLib|CryptoPkg/Library/BaseCryptLib/BaseCryptLib.inf
  TlsLib|CryptoPkg/Library/TlsLib/TlsLib.inf

[LibraryClasses.common.DXE_RUNTIME_DRIVER]
  BaseCryptLib|CryptoPkg/Library/BaseCryptLib/RuntimeCryptLib.inf

[Components]
  OvmfPkg/Sec/SecMain.inf {
    <LibraryClasses>
      BaseCryptLib|CryptoPkg/Library/BaseCryptLib/SecCryptLib.inf
  }
  StandaloneMmPkg/Drivers/StandaloneMmIplPei/StandaloneMmIplPei.inf

[PcdsDynamicDefault]
  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmSyncMode|0x01
  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmApSyncTimeout|100000
  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmApSyncTimeout2|100000
"""

FDF = """[FV.PEIFV]
INF  MdeModulePkg/Core/Pei/PeiMain.inf
INF  OvmfPkg/PlatformPei/PlatformPei.inf
INF  MdeModulePkg/Core/DxeIplPeim/DxeIpl.inf

[FV.DXEFV]
INF  MdeModulePkg/Core/Dxe/DxeMain.inf
INF  MdeModulePkg/Universal/BdsDxe/BdsDxe.inf
INF  MdeModulePkg/Application/UiApp/UiApp.inf

[FV.FVMAIN_COMPACT]
FvAlignment        = 16
"""

# The sections that the performance variant adds to, as OvmfPkgX64.dsc has them.
PERF_SECTIONS = ["LibraryClasses.common.DXE_CORE", "LibraryClasses.common.DXE_RUNTIME_DRIVER",
                 "LibraryClasses.common.UEFI_DRIVER", "LibraryClasses.common.DXE_DRIVER",
                 "LibraryClasses.common.UEFI_APPLICATION", "PcdsFixedAtBuild"]
PERF_DSC = DSC + "".join(f"\n[{name}]\n  PcdLib|MdePkg/Library/DxePcdLib/DxePcdLib.inf\n" for name in PERF_SECTIONS)


# Modules as the variants declare them, written out.
CONSUMER_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf"
SMM_CONSUMER_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
REFERENCE = Component("PmemAcpiLinkPkg/Test/Benchmark/ReferenceDriver/ReferenceDriver.inf",
                      "    <LibraryClasses>\n      DebugLib|MdePkg/Library/BaseDebugLibNull/BaseDebugLibNull.inf")
DP = Component("ShellPkg/DynamicCommand/DpDynamicCommand/DpDynamicCommand.inf")
PLAIN = PlatformBuild("debug", components=(DRIVER, consumer(CONSUMER_INF)))
SMM = PlatformBuild("smm-release", "RELEASE", smm=True,
                    components=(DRIVER, consumer(CONSUMER_INF), consumer(SMM_CONSUMER_INF)))
# The PEIM that sets the block aside for Standalone MM, written out as its record declares it.
PEIM_INF = "PmemAcpiLinkPkg/Pei/AcpiSmmInterfacePei/AcpiSmmInterfacePei.inf"
IPL_DEPENDENCY = "PmemAcpiLinkPkg/Library/AcpiSmmInterfaceBlockDependencyLib/AcpiSmmInterfaceBlockDependencyLib.inf"
PEIM = Component(PEIM_INF, volume="PEIFV",
                 waiting=(("StandaloneMmPkg/Drivers/StandaloneMmIplPei/StandaloneMmIplPei.inf", IPL_DEPENDENCY),),
                 macros=(("PMEM_ACPI_LINK_BLOCK_FROM_PEI_HOB", "TRUE"),))
STANDALONE = PlatformBuild("standalone-mm-debug", smm=True, standalone_mm=True,
                           components=(DRIVER, PEIM, consumer(CONSUMER_INF)))
PERF = PlatformBuild("perf-debug", components=(DRIVER, consumer(CONSUMER_INF), REFERENCE, DP), measure=True)


def section(text: str, name: str) -> str:
    start = text.index(f"[{name}]\n")
    end = text.find("\n[", start + 1)
    return text[start:] if end < 0 else text[start:end]


class DerivedFiles(unittest.TestCase):
    def test_dsc_edits(self):
        derived = ovmf_platform.derive_dsc(DSC, PLAIN)
        self.assertIn("OUTPUT_DIRECTORY               = Build/PmemAcpiLinkOvmf\n", derived)
        self.assertIn("FLASH_DEFINITION               = Build/PmemAcpiLinkOvmf/Platform/DEBUG/PmemAcpiLinkOvmfX64.fdf\n",
                      derived)
        self.assertEqual(derived.count("BaseCryptLib|CryptoPkg/Library/BaseCryptLibNull/BaseCryptLibNull.inf"), 3)
        self.assertNotIn("BaseCryptLib/", derived.replace("BaseCryptLibNull/", ""))
        self.assertIn("TlsLib|CryptoPkg/Library/TlsLib/TlsLib.inf", derived)
        # The integration block and the consumer come after everything of the platform's.
        self.assertTrue(derived.startswith(DSC.split("OUTPUT_DIRECTORY")[0]))
        self.assertLess(derived.index("OvmfPkg/Sec/SecMain.inf"),
                        derived.index("!include PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc"))
        # The consumers take the kit from its own block, as a platform does.
        self.assertLess(derived.index("!include PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc\n"
                                      "!include PmemAcpiLinkPkg/PmemAcpiLinkKit.dsc.inc\n"),
                        derived.index("PmemAcpiLinkConsumer.inf {"))
        self.assertIn(f"[Components.X64]\n  {CONSUMER_INF} {{", derived)
        # Its findings reach the platform log in a RELEASE build too.
        entry = derived[derived.index("PmemAcpiLinkConsumer.inf {"):]
        entry = entry[:entry.index("\n  }")]
        self.assertIn("GCC:RELEASE_*_*_CC_FLAGS = -UMDEPKG_NDEBUG", entry)
        self.assertIn("gEfiMdePkgTokenSpaceGuid.PcdDebugPropertyMask|0x2F", entry)
        self.assertIn("FindingReportLib|PmemAcpiLinkPkg/Test/Platform/Library/FindingReportLib/FindingReportLib.inf",
                      entry)
        self.assertNotIn("AcpiSmmInterfaceLib", entry)

    def test_a_boards_macros_are_defined_first_in_the_platforms_defines(self):
        board = dataclasses.replace(DRIVER, macros=(("PMEM_ACPI_LINK_PRIMARY_UART_BASE", "0x2E8"),
                                                    ("PMEM_ACPI_LINK_PLATFORM_HOOK_LIB", "A/B.inf")))
        derived = ovmf_platform.derive_dsc(DSC, PlatformBuild("board-debug", components=(board,)))
        self.assertIn("[Defines]\n  DEFINE PMEM_ACPI_LINK_PRIMARY_UART_BASE = 0x2E8\n"
                      "  DEFINE PMEM_ACPI_LINK_PLATFORM_HOOK_LIB = A/B.inf\n", derived)
        # Defined before the block is included, which the macros then override; nothing else changes.
        self.assertLess(derived.index("DEFINE PMEM_ACPI_LINK_PRIMARY_UART_BASE"),
                        derived.index(f"!include {ovmf_platform.INTEGRATION_BLOCK}"))
        self.assertEqual(derived.replace("  DEFINE PMEM_ACPI_LINK_PRIMARY_UART_BASE = 0x2E8\n", "")
                         .replace("  DEFINE PMEM_ACPI_LINK_PLATFORM_HOOK_LIB = A/B.inf\n", ""),
                         ovmf_platform.derive_dsc(DSC, PlatformBuild("board-debug")))

    def test_modules_go_into_the_dxe_volume_after_bds_in_order(self):
        derived = ovmf_platform.derive_fdf(FDF, SMM)
        dxe = section(derived, "FV.DXEFV")
        self.assertIn("INF  MdeModulePkg/Universal/BdsDxe/BdsDxe.inf\n"
                      "INF  PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf\n"
                      f"INF  {CONSUMER_INF}\n"
                      f"INF  {SMM_CONSUMER_INF}\n"
                      "INF  MdeModulePkg/Application/UiApp/UiApp.inf\n", dxe)
        self.assertEqual(derived.count("PmemAcpiLink.inf"), 1)
        # Each module's DSC entry once, the driver's through the integration block only.
        dsc = ovmf_platform.derive_dsc(DSC, SMM)
        for inf in (CONSUMER_INF, SMM_CONSUMER_INF):
            self.assertEqual(dsc.count(f"  {inf} {{\n"), 1, inf)
        self.assertNotIn("PmemAcpiLink.inf", dsc)
        self.assertNotIn("SmmConsumer", ovmf_platform.derive_dsc(DSC, PLAIN) + ovmf_platform.derive_fdf(FDF, PLAIN))

    def test_standalone_mm_gets_the_peim_before_the_mm_ipl(self):
        fdf = ovmf_platform.derive_fdf(FDF, STANDALONE)
        self.assertIn("INF  OvmfPkg/PlatformPei/PlatformPei.inf\n"
                      f"INF  {PEIM_INF}\n"
                      "INF  MdeModulePkg/Core/DxeIplPeim/DxeIpl.inf\n", section(fdf, "FV.PEIFV"))
        self.assertNotIn(PEIM_INF, section(fdf, "FV.DXEFV"))
        self.assertIn(f"INF  {CONSUMER_INF}\n", section(fdf, "FV.DXEFV"))
        # The IPL waits for the PEIM through the library's [Depex]; the PEIM has its entry.
        dsc = ovmf_platform.derive_dsc(DSC, STANDALONE)
        self.assertIn("  StandaloneMmPkg/Drivers/StandaloneMmIplPei/StandaloneMmIplPei.inf {\n"
                      "    <LibraryClasses>\n"
                      f"      NULL|{IPL_DEPENDENCY}\n"
                      "  }\n", dsc)
        self.assertIn(f"  {PEIM_INF}\n", dsc[dsc.index("[Components.X64]"):])
        # MM's processors meet as OVMF has them meet under SMI broadcast, from the MM IPL's HOB list on.
        self.assertIn("  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmSyncMode|0x00\n"
                      "  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmApSyncTimeout|1000000\n"
                      "  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmApSyncTimeout2|1000000\n", dsc)
        self.assertIn("PcdCpuSmmSyncMode|0x01", ovmf_platform.derive_dsc(DSC, PLAIN))
        # Two modules that the IPL waits for: one entry, both libraries.
        other = Component("Other/OtherPei.inf", volume="PEIFV",
                          waiting=(("StandaloneMmPkg/Drivers/StandaloneMmIplPei/StandaloneMmIplPei.inf", "Other/Dep.inf"),))
        both = ovmf_platform.derive_dsc(DSC, PlatformBuild("standalone-mm-debug", smm=True, standalone_mm=True,
                                                           components=(DRIVER, PEIM, other)))
        self.assertIn(f"      NULL|{IPL_DEPENDENCY}\n      NULL|Other/Dep.inf\n  }}\n", both)
        # Without the PEIM nothing of it, and the IPL as the platform has it.
        self.assertEqual(ovmf_platform.derive_fdf(FDF, SMM).count("PlatformPei.inf\nINF  MdeModulePkg/Core/DxeIplPeim"),
                         1)
        self.assertNotIn("NULL|", ovmf_platform.derive_dsc(DSC, SMM))

    def test_standalone_mm_defines_and_machine(self):
        self.assertEqual({name: STANDALONE.defines.get(name) for name in ("SMM_REQUIRE", "STANDALONE_MM_ENABLE")},
                         {"SMM_REQUIRE": "TRUE", "STANDALONE_MM_ENABLE": "TRUE"})
        # The PEIM's setting of the driver, in the DSC's [Defines] as a platform sets it before the block.
        self.assertIn("[Defines]\n  DEFINE PMEM_ACPI_LINK_BLOCK_FROM_PEI_HOB = TRUE\n",
                      ovmf_platform.derive_dsc(DSC, STANDALONE))
        self.assertNotIn("STANDALONE_MM_ENABLE", SMM.defines)
        self.assertEqual(STANDALONE.firmware(pathlib.Path("/w")).qemu_options, ("-global", "mch.extended-tseg-mbytes=64"))
        self.assertEqual(SMM.firmware(pathlib.Path("/w")).qemu_options, ())
        with self.assertRaises(ovmf_platform.PlatformError):
            PlatformBuild("standalone-mm-debug", standalone_mm=True)

    def test_a_platform_file_that_no_longer_matches_stops_the_build(self):
        cases = [
            ("no output directory", ovmf_platform.derive_dsc, DSC.replace("OUTPUT_DIRECTORY", "OUTPUT_DIR"),
             "OUTPUT_DIRECTORY"),
            ("no flash definition", ovmf_platform.derive_dsc, DSC.replace("FLASH_DEFINITION", "# FLASH"),
             "FLASH_DEFINITION"),
            ("no crypto library line", ovmf_platform.derive_dsc,
             DSC.replace("CryptoPkg/Library/BaseCryptLib/", "CryptoPkg/Library/OtherCryptLib/"), "BaseCryptLib"),
            ("no DXE volume", ovmf_platform.derive_fdf, FDF.replace("[FV.DXEFV]", "[FV.DXEFV2]"), "[FV.DXEFV]"),
            ("no BDS in the DXE volume", ovmf_platform.derive_fdf,
             FDF.replace("INF  MdeModulePkg/Universal/BdsDxe/BdsDxe.inf\n", ""), "BdsDxe"),
            ("BDS in another volume only", ovmf_platform.derive_fdf,
             FDF.replace("INF  MdeModulePkg/Universal/BdsDxe/BdsDxe.inf\n", "").replace(
                 "[FV.PEIFV]\n", "[FV.PEIFV]\nINF  MdeModulePkg/Universal/BdsDxe/BdsDxe.inf\n"), "BdsDxe"),
        ]
        for name, derive, text, named in cases:
            with self.subTest(name):
                with self.assertRaises(ovmf_platform.PlatformError) as raised:
                    derive(text, PLAIN)
                self.assertIn(named, str(raised.exception))
        standalone = [
            ("no PlatformPei in the PEI volume", ovmf_platform.derive_fdf,
             FDF.replace("INF  OvmfPkg/PlatformPei/PlatformPei.inf\n", ""), "PlatformPei"),
            ("no MM IPL", ovmf_platform.derive_dsc,
             DSC.replace("  StandaloneMmPkg/Drivers/StandaloneMmIplPei/StandaloneMmIplPei.inf\n", ""), "StandaloneMmIplPei"),
            ("no MM sync mode", ovmf_platform.derive_dsc,
             DSC.replace("  gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmSyncMode|0x01\n", ""), "PcdCpuSmmSyncMode"),
        ]
        for name, derive, text, named in standalone:
            with self.subTest(name):
                with self.assertRaises(ovmf_platform.PlatformError) as raised:
                    derive(text, STANDALONE)
                self.assertIn(named, str(raised.exception))

    def test_a_tree_without_ovmf_is_named(self):
        with tempfile.TemporaryDirectory() as tree:
            with self.assertRaises(ovmf_platform.PlatformError) as raised:
                ovmf_platform.generate(pathlib.Path(tree), pathlib.Path(tree), PLAIN)
            self.assertIn("has no OvmfPkg", str(raised.exception))
            self.assertFalse((pathlib.Path(tree) / PLAIN.generated).exists())


class BuildKeys(unittest.TestCase):
    """A build's name gives its directory; its SMM its defines and variable driver."""

    def test_keys(self):
        cases = ((PLAIN, "Build/PmemAcpiLinkOvmf", {}),
                 (SMM, "Build/PmemAcpiLinkOvmfSmm", {"SMM_REQUIRE": "TRUE"}),
                 (PlatformBuild("smm-nvdimm-debug", smm=True), "Build/PmemAcpiLinkOvmfSmmNvdimm",
                  {"SMM_REQUIRE": "TRUE"}),
                 (PERF, "Build/PmemAcpiLinkOvmfPerf", {}))
        for build, output, extra in cases:
            with self.subTest(build.name):
                self.assertEqual(build.output_directory, output)
                self.assertEqual(build.defines, {**ovmf_platform.DEFINES, **extra})
                self.assertEqual(build.fv_dir(pathlib.Path("/w")), pathlib.Path(f"/w/{output}/{build.target}_GCC/FV"))
        self.assertEqual(SMM.firmware(pathlib.Path("/w")).variable_driver, "VariableSmmRuntimeDxe")
        self.assertEqual(PLAIN.firmware(pathlib.Path("/w")).variable_driver, "VariableRuntimeDxe")
        for wrong in (dict(name="noopt", target="NOOPT"), dict(name="smm-debug", target="RELEASE"),
                      dict(name="debug-smm")):
            with self.subTest(**wrong), self.assertRaises(ovmf_platform.PlatformError):
                PlatformBuild(**wrong)


class PerformanceBuild(unittest.TestCase):
    def test_dsc_measures_in_dxe_only_and_builds_apart(self):
        derived = ovmf_platform.derive_dsc(PERF_DSC, PERF)
        self.assertIn("OUTPUT_DIRECTORY               = Build/PmemAcpiLinkOvmfPerf\n", derived)
        self.assertIn("FLASH_DEFINITION               = Build/PmemAcpiLinkOvmfPerf/Platform/DEBUG/PmemAcpiLinkOvmfX64.fdf\n",
                      derived)
        self.assertIn("PerformanceLib|MdeModulePkg/Library/DxeCorePerformanceLib/DxeCorePerformanceLib.inf",
                      section(derived, "LibraryClasses.common.DXE_CORE"))
        for name in PERF_SECTIONS[1:-1]:
            self.assertIn("PerformanceLib|MdeModulePkg/Library/DxePerformanceLib/DxePerformanceLib.inf",
                          section(derived, name), name)
        self.assertIn("gEfiMdePkgTokenSpaceGuid.PcdPerformanceLibraryPropertyMask|0x1",
                      section(derived, "PcdsFixedAtBuild"))
        self.assertNotIn("PerformanceLib", section(derived, "LibraryClasses.common"))
        # A module with an entry of its own lines, and one without.
        self.assertIn(f"  {REFERENCE.inf} {{\n{REFERENCE.block}\n  }}\n  {DP.inf}\n", derived)
        self.assertNotIn("PerformanceLib", ovmf_platform.derive_dsc(PERF_DSC, PLAIN))

    def test_a_missing_section_stops_the_build(self):
        for name in PERF_SECTIONS:
            with self.subTest(name):
                with self.assertRaises(ovmf_platform.PlatformError) as raised:
                    ovmf_platform.derive_dsc(PERF_DSC.replace(f"[{name}]\n", "\n"), PERF)
                self.assertIn(f"[{name}]", str(raised.exception))


class IntegrationBlock(unittest.TestCase):
    """What a platform team copies is what the builds include."""
    root = pathlib.Path(__file__).resolve().parents[3]

    def test_readme_gives_the_lines_the_builds_use(self):
        readme = (self.root / "README.md").read_text()
        section = readme[readme.index("## Dropping the package into a platform tree"):]
        section = section[:section.index("\n## ")]
        # The two lines teams copy are the ones the platform generator writes.
        self.assertIn(f"`!include {ovmf_platform.INTEGRATION_BLOCK}`", section)
        self.assertIn(f"`INF  {ovmf_platform.DRIVER_INF}`", section)
        self.assertIn(f"INF  {ovmf_platform.DRIVER_INF}\n", ovmf_platform.derive_fdf(FDF, PLAIN))
        # The block is linked, not copied: a copy would drift from the file.
        self.assertIn(f"]({ovmf_platform.INTEGRATION_BLOCK})", section)
        self.assertTrue((self.root / ovmf_platform.INTEGRATION_BLOCK).is_file())
        self.assertNotIn("[Components.X64]", readme)

    def test_its_board_locations_default_to_the_declared_values(self):
        def value(text: str):
            return text if text in ("TRUE", "FALSE") else int(text, 16)

        # The host tests run on the package's declared defaults, the images on the block's.
        block = (self.root / ovmf_platform.INTEGRATION_BLOCK).read_text()
        dec = (self.root / "PmemAcpiLinkPkg/PmemAcpiLinkPkg.dec").read_text()
        declared = dict(re.findall(r"^\s*gPmemAcpiLinkTokenSpaceGuid\.(Pcd\w+)\|(\w+)\|", dec, re.M))
        defaults = dict(re.findall(r"^\s*DEFINE (\w+) = (\w+)$", block, re.M))
        macros = re.findall(r"^\s*gPmemAcpiLinkTokenSpaceGuid\.(Pcd\w+)\|\$\((\w+)\)$", block, re.M)
        self.assertGreater(len(macros), 0)
        for setting, macro in macros:
            with self.subTest(setting):
                self.assertEqual(value(defaults[macro]), value(declared[setting]))

    def test_both_builds_include_it(self):
        include = f"!include {ovmf_platform.INTEGRATION_BLOCK}\n"
        self.assertIn(include, (self.root / "PmemAcpiLinkPkg/PmemAcpiLinkPkg.dsc").read_text())
        self.assertIn(include, ovmf_platform.derive_dsc(DSC, PLAIN))
        self.assertNotIn("PmemAcpiLink.inf", ovmf_platform.derive_dsc(DSC, PLAIN).replace(include, ""))


@unittest.skipUnless(os.environ.get("EDK2_PATH") and
                     (pathlib.Path(os.environ.get("EDK2_PATH", "")) / ovmf_platform.PLATFORM_DSC).is_file(),
                     "EDK2_PATH has no OvmfPkg")
class PinnedOvmf(unittest.TestCase):
    def test_generation_is_stable_and_complete(self):
        edk2 = pathlib.Path(os.environ["EDK2_PATH"])
        with tempfile.TemporaryDirectory() as workspace:
            workspace = pathlib.Path(workspace)
            dsc = workspace / ovmf_platform.generate(edk2, workspace, PLAIN)
            fdf = dsc.with_suffix(".fdf")
            stamps = (dsc.stat().st_mtime_ns, fdf.stat().st_mtime_ns)
            ovmf_platform.generate(edk2, workspace, PLAIN)
            # Unchanged copies keep their time stamps: the build stays incremental.
            self.assertEqual(stamps, (dsc.stat().st_mtime_ns, fdf.stat().st_mtime_ns))
            text = fdf.read_text()
            dxe = text[text.index("[FV.DXEFV]"):text.index("[FV.FVMAIN_COMPACT]")]
            self.assertEqual(dxe.count("INF  PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf"), 1)
            self.assertNotIn("CryptoPkg/Library/BaseCryptLib/", dsc.read_text())

    def test_performance_variant_applies(self):
        edk2 = pathlib.Path(os.environ["EDK2_PATH"])
        with tempfile.TemporaryDirectory() as workspace:
            workspace = pathlib.Path(workspace)
            dsc = workspace / ovmf_platform.generate(edk2, workspace, PERF)
            self.assertEqual(dsc.parent, workspace / PERF.generated)
            self.assertFalse((workspace / PLAIN.generated).exists())
            text = dsc.read_text()
            self.assertEqual(text.count(f"PerformanceLib|{ovmf_platform.CORE_PERFORMANCE_LIB}"), 1)
            self.assertEqual(text.count(f"PerformanceLib|{ovmf_platform.DXE_PERFORMANCE_LIB}"), 4)
            fdf = dsc.with_suffix(".fdf").read_text()
            dxe = fdf[fdf.index("[FV.DXEFV]"):fdf.index("[FV.FVMAIN_COMPACT]")]
            self.assertEqual(dxe.count(f"INF  {REFERENCE.inf}"), 1)


if __name__ == "__main__":
    unittest.main()
