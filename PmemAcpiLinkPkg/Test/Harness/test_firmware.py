#!/usr/bin/env python3
# Tests of the platform generator: each edit finds its line or stops the
# build loudly, and the pinned OVMF gets the driver into its DXE volume.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""python3 -m unittest test_ovmf_platform (EDK2_PATH names the tree for the pinned-OVMF case)"""
import os
import pathlib
import re
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from Harness import firmware as ovmf_platform  # noqa: E402
from Harness.firmware import Variant  # noqa: E402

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
"""

FDF = """[FV.PEIFV]
INF  MdeModulePkg/Core/Pei/PeiMain.inf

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


def section(text: str, name: str) -> str:
    start = text.index(f"[{name}]\n")
    end = text.find("\n[", start + 1)
    return text[start:] if end < 0 else text[start:end]


class DerivedFiles(unittest.TestCase):
    def test_dsc_edits(self):
        derived = ovmf_platform.derive_dsc(DSC)
        self.assertIn("OUTPUT_DIRECTORY               = Build/PmemAcpiLinkOvmf\n", derived)
        self.assertIn("FLASH_DEFINITION               = Build/PmemAcpiLinkOvmf/Platform/PmemAcpiLinkOvmfX64.fdf\n",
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
        self.assertIn("[Components.X64]\n  PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf {",
                      derived)
        # Its findings reach the platform log in a RELEASE build too.
        consumer = derived[derived.index("PmemAcpiLinkConsumer.inf {"):]
        consumer = consumer[:consumer.index("\n  }")]
        self.assertIn("GCC:RELEASE_*_*_CC_FLAGS = -UMDEPKG_NDEBUG", consumer)
        self.assertIn("gEfiMdePkgTokenSpaceGuid.PcdDebugPropertyMask|0x2F", consumer)
        self.assertIn("FindingReportLib|PmemAcpiLinkPkg/Test/Platform/Library/FindingReportLib/FindingReportLib.inf",
                      consumer)
        self.assertNotIn("AcpiSmmInterfaceLib", consumer)

    def test_fdf_edit_puts_driver_and_consumer_into_the_dxe_volume_only(self):
        derived = ovmf_platform.derive_fdf(FDF)
        dxe = derived[derived.index("[FV.DXEFV]"):derived.index("[FV.FVMAIN_COMPACT]")]
        self.assertIn("INF  MdeModulePkg/Universal/BdsDxe/BdsDxe.inf\n"
                      "INF  PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf\n"
                      "INF  PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf\n"
                      "INF  MdeModulePkg/Application/UiApp/UiApp.inf\n", dxe)
        self.assertEqual(derived.count("PmemAcpiLink.inf"), 1)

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
                    derive(text)
                self.assertIn(named, str(raised.exception))

    def test_a_tree_without_ovmf_is_named(self):
        with tempfile.TemporaryDirectory() as tree:
            with self.assertRaises(ovmf_platform.PlatformError) as raised:
                ovmf_platform.generate(pathlib.Path(tree), pathlib.Path(tree))
            self.assertIn("has no OvmfPkg", str(raised.exception))
            self.assertFalse((pathlib.Path(tree) / Variant().generated).exists())

class SmmVariant(unittest.TestCase):
    """OVMF with SMM: its own directory and defines, the SMM consumer beside the DXE one."""

    def test_variant_keys(self):
        cases = ((Variant(), "debug", "platform", "Build/PmemAcpiLinkOvmf", {}),
                 (Variant("RELEASE", smm=True), "smm-release", "platform-smm-release", "Build/PmemAcpiLinkOvmfSmm",
                  {"SMM_REQUIRE": "TRUE"}),
                 (Variant(smm=True), "smm-debug", "platform-smm-debug", "Build/PmemAcpiLinkOvmfSmm",
                  {"SMM_REQUIRE": "TRUE"}),
                 (Variant(perf=True), "perf-debug", "platform-perf-debug", "Build/PmemAcpiLinkOvmfPerf", {}),
                 (Variant(smm=True, nvdimm=True), "smm-nvdimm-debug", "platform-smm-nvdimm-debug",
                  "Build/PmemAcpiLinkOvmfSmmNvdimm", {"SMM_REQUIRE": "TRUE"}))
        for variant, name, suite, output, extra in cases:
            with self.subTest(name):
                self.assertEqual(variant.name, name)
                self.assertEqual(Variant.named(name), variant)
                self.assertEqual(variant.suite, suite)
                self.assertEqual(variant.output_directory, output)
                self.assertEqual(variant.defines, {**ovmf_platform.DEFINES, **extra})
                self.assertEqual(variant.fv_dir(pathlib.Path("/w")),
                                 pathlib.Path(f"/w/{output}/{variant.target}_GCC/FV"))
        self.assertEqual(Variant(smm=True).firmware(pathlib.Path("/w")).variable_driver, "VariableSmmRuntimeDxe")
        self.assertEqual(Variant().firmware(pathlib.Path("/w")).variable_driver, "VariableRuntimeDxe")
        for wrong in (dict(target="NOOPT"), dict(nvdimm=True)):
            with self.subTest(**wrong), self.assertRaises(ovmf_platform.PlatformError):
                Variant(**wrong)
        for wrong in ("noopt", "smm", "DEBUG", "debug-smm", "smm-smm-debug", "secure-debug", "nvdimm-debug",
                      "nvdimm-smm-debug"):
            with self.subTest(wrong), self.assertRaises(ovmf_platform.PlatformError):
                Variant.named(wrong)
        self.assertEqual([v.name for v in ovmf_platform.PLATFORM_VARIANTS], ["debug", "smm-debug", "smm-release",
                                                                            "smm-nvdimm-debug"])

    def test_smm_consumer_in_the_dxe_volume_and_components(self):
        smm_inf = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
        dsc = ovmf_platform.derive_dsc(DSC, Variant(smm=True))
        self.assertIn("OUTPUT_DIRECTORY               = Build/PmemAcpiLinkOvmfSmm\n", dsc)
        self.assertIn(f"  {smm_inf} {{", dsc)
        dxe = section(ovmf_platform.derive_fdf(FDF, Variant(smm=True)), "FV.DXEFV")
        self.assertIn("PmemAcpiLinkConsumer.inf\n"
                      f"INF  {smm_inf}\n", dxe)
        self.assertNotIn("SmmConsumer", ovmf_platform.derive_dsc(DSC) + ovmf_platform.derive_fdf(FDF))

    def test_nvdimm_reference_replaces_the_test_consumers(self):
        dxe_inf = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceDxe.inf"
        smm_inf = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceSmm.inf"
        variant = Variant(smm=True, nvdimm=True)
        dsc = ovmf_platform.derive_dsc(DSC, variant)
        fdf = section(ovmf_platform.derive_fdf(FDF, variant), "FV.DXEFV")
        self.assertIn("OUTPUT_DIRECTORY               = Build/PmemAcpiLinkOvmfSmmNvdimm\n", dsc)
        for inf in (dxe_inf, smm_inf):
            self.assertIn(f"  {inf} {{", dsc)
            block = dsc[dsc.index(f"  {inf} {{"):]
            self.assertIn("FindingReportLib|PmemAcpiLinkPkg/Test/Platform/Library/FindingReportLib/FindingReportLib.inf",
                          block[:block.index("\n  }")])
        self.assertIn("INF  PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf\n"
                      f"INF  {dxe_inf}\n"
                      f"INF  {smm_inf}\n", fdf)
        # Both set the driver-type bits: the test consumers are not there.
        self.assertNotIn("PmemAcpiLinkConsumer", dsc + fdf)
        self.assertNotIn("PmemAcpiLinkSmmConsumer", dsc + fdf)


class PerformanceVariant(unittest.TestCase):
    def test_dsc_measures_in_dxe_only_and_builds_apart(self):
        derived = ovmf_platform.derive_dsc(PERF_DSC, Variant(perf=True))
        self.assertIn("OUTPUT_DIRECTORY               = Build/PmemAcpiLinkOvmfPerf\n", derived)
        self.assertIn("FLASH_DEFINITION               = Build/PmemAcpiLinkOvmfPerf/Platform/PmemAcpiLinkOvmfX64.fdf\n",
                      derived)
        self.assertIn("PerformanceLib|MdeModulePkg/Library/DxeCorePerformanceLib/DxeCorePerformanceLib.inf",
                      section(derived, "LibraryClasses.common.DXE_CORE"))
        for name in PERF_SECTIONS[1:-1]:
            self.assertIn("PerformanceLib|MdeModulePkg/Library/DxePerformanceLib/DxePerformanceLib.inf",
                          section(derived, name), name)
        self.assertIn("gEfiMdePkgTokenSpaceGuid.PcdPerformanceLibraryPropertyMask|0x1",
                      section(derived, "PcdsFixedAtBuild"))
        self.assertNotIn("PerformanceLib", section(derived, "LibraryClasses.common"))
        for inf in ("ReferenceDriver/ReferenceDriver.inf", "DpDynamicCommand/DpDynamicCommand.inf"):
            self.assertGreater(derived.index(inf), derived.index("!include PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc"))
        normal = ovmf_platform.derive_dsc(PERF_DSC)
        for added in ("PerformanceLib", "ReferenceDriver", "DpDynamicCommand", "PmemAcpiLinkOvmfPerf"):
            self.assertNotIn(added, normal)

    def test_fdf_adds_the_reference_and_dp_to_the_dxe_volume(self):
        dxe = section(ovmf_platform.derive_fdf(FDF, Variant(perf=True)), "FV.DXEFV")
        self.assertIn("INF  PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf\n"
                      "INF  PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf\n"
                      "INF  PmemAcpiLinkPkg/Test/Benchmark/ReferenceDriver/ReferenceDriver.inf\n"
                      "INF  ShellPkg/DynamicCommand/DpDynamicCommand/DpDynamicCommand.inf\n", dxe)
        self.assertNotIn("ReferenceDriver", ovmf_platform.derive_fdf(FDF))

    def test_a_missing_section_stops_the_build(self):
        for name in PERF_SECTIONS:
            with self.subTest(name):
                with self.assertRaises(ovmf_platform.PlatformError) as raised:
                    ovmf_platform.derive_dsc(PERF_DSC.replace(f"[{name}]\n", "\n"), Variant(perf=True))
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
        self.assertIn(f"INF  {ovmf_platform.DRIVER_INF}\n", ovmf_platform.derive_fdf(FDF))
        # The block is linked, not copied: a copy would drift from the file.
        self.assertIn(f"]({ovmf_platform.INTEGRATION_BLOCK})", section)
        self.assertTrue((self.root / ovmf_platform.INTEGRATION_BLOCK).is_file())
        self.assertNotIn("[Components.X64]", readme)

    def test_its_board_locations_default_to_the_declared_values(self):
        # The host tests run on the package's declared defaults, the images on the block's.
        block = (self.root / ovmf_platform.INTEGRATION_BLOCK).read_text()
        dec = (self.root / "PmemAcpiLinkPkg/PmemAcpiLinkPkg.dec").read_text()
        declared = dict(re.findall(r"^\s*gPmemAcpiLinkTokenSpaceGuid\.(Pcd\w+)\|(\w+)\|", dec, re.M))
        defaults = dict(re.findall(r"^\s*DEFINE (\w+) = (\w+)$", block, re.M))
        macros = re.findall(r"^\s*gPmemAcpiLinkTokenSpaceGuid\.(Pcd\w+)\|\$\((\w+)\)$", block, re.M)
        self.assertGreater(len(macros), 0)
        for setting, macro in macros:
            with self.subTest(setting):
                self.assertEqual(int(defaults[macro], 16), int(declared[setting], 16))

    def test_both_builds_include_it(self):
        include = f"!include {ovmf_platform.INTEGRATION_BLOCK}\n"
        self.assertIn(include, (self.root / "PmemAcpiLinkPkg/PmemAcpiLinkPkg.dsc").read_text())
        self.assertIn(include, ovmf_platform.derive_dsc(DSC))
        self.assertNotIn("PmemAcpiLink.inf", ovmf_platform.derive_dsc(DSC).replace(include, ""))


@unittest.skipUnless(os.environ.get("EDK2_PATH") and
                     (pathlib.Path(os.environ.get("EDK2_PATH", "")) / ovmf_platform.PLATFORM_DSC).is_file(),
                     "EDK2_PATH has no OvmfPkg")
class PinnedOvmf(unittest.TestCase):
    def test_generation_is_stable_and_complete(self):
        edk2 = pathlib.Path(os.environ["EDK2_PATH"])
        with tempfile.TemporaryDirectory() as workspace:
            workspace = pathlib.Path(workspace)
            dsc = workspace / ovmf_platform.generate(edk2, workspace)
            fdf = dsc.with_suffix(".fdf")
            stamps = (dsc.stat().st_mtime_ns, fdf.stat().st_mtime_ns)
            ovmf_platform.generate(edk2, workspace)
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
            dsc = workspace / ovmf_platform.generate(edk2, workspace, Variant(perf=True))
            self.assertEqual(dsc.parent, workspace / Variant(perf=True).generated)
            self.assertFalse((workspace / Variant().generated).exists())
            text = dsc.read_text()
            self.assertEqual(text.count(f"PerformanceLib|{ovmf_platform.CORE_PERFORMANCE_LIB}"), 1)
            self.assertEqual(text.count(f"PerformanceLib|{ovmf_platform.DXE_PERFORMANCE_LIB}"), 4)
            fdf = dsc.with_suffix(".fdf").read_text()
            dxe = fdf[fdf.index("[FV.DXEFV]"):fdf.index("[FV.FVMAIN_COMPACT]")]
            self.assertEqual(dxe.count(f"INF  {ovmf_platform.REFERENCE_INF}"), 1)


if __name__ == "__main__":
    unittest.main()
