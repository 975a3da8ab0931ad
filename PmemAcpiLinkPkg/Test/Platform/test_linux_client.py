#!/usr/bin/env python3
# Tests of linux_client.py: the parser of the read-block client's serial
# output (on a log trimmed from a real boot under OVMF, and on variants of
# it), and the scripts that print it. No QEMU and no network.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run: python3 -m unittest PmemAcpiLinkPkg/Test/Platform/test_linux_client.py"""
import pathlib
import re
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import linux_client  # noqa: E402
from Harness import linux  # noqa: E402

READ_BLOCK = linux.SCENARIOS / "read-block.sh"

ADDRESS = 0x7FF78000
HEAD = b"PMXHEAD:"
TAIL = b":PMXTAIL"
HEAD_HEX = "0x50 0x4D 0x58 0x48 0x45 0x41 0x44 0x3A"
TAIL_HEX = "0x3A 0x50 0x4D 0x58 0x54 0x41 0x49 0x4C"
ZERO_HEX = "0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00"
FILL_HEX = "0xAF 0xAF 0xAF 0xAF 0xAF 0xAF 0xAF 0xAF"

FIRMWARE = ("\x1b[2J\x1b[01;01H\x1b[=3hShell> fs0:\\vmlinuz console=ttyS0 efi=debug iomem=relaxed"
            " pmem_acpi_link=0x7ff78000\r\nEFI stub: Loaded initrd from LINUX_EFI_INITRD_MEDIA_GUID device path\r\n"
            "[    0.000000] Linux version 6.1.0-59-amd64 (debian-kernel@lists.debian.org)\r\n"
            "[    2.070541] Run /init as init process\r\n")

# What init printed in a boot of Debian's OVMF with -m 6G, trimmed, with the
# block at 0x7ff78000 (65 pages; its tail signature at +0x400E4) and the
# signatures that a consumer would have written.
INIT_OUTPUT = f"""PMX-LINUX begin
PMX-LINUX kernel 6.1.0-59-amd64
PMX-LINUX cmdline console=ttyS0 efi=debug iomem=relaxed pmem_acpi_link=0x7ff78000 initrd=\\initramfs
PMX-LINUX address 0x7ff78000
PMX-LINUX iomem 00100000-00805fff : System RAM
PMX-LINUX iomem 00806000-00807fff : ACPI Non-volatile Storage
PMX-LINUX iomem 7f77e000-7f7fdfff : ACPI Non-volatile Storage
PMX-LINUX iomem 7f7fe000-7fef3fff : System RAM
PMX-LINUX iomem 7fef4000-7ff77fff : Reserved
PMX-LINUX iomem 7ff78000-7fffffff : ACPI Non-volatile Storage
PMX-LINUX iomem b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]
PMX-LINUX iomem   b0000000-bfffffff : Reserved
PMX-LINUX iomem 100000000-1ffffffff : System RAM
PMX-LINUX iomem   107200000-108001d31 : Kernel code
PMX-LINUX efimap [    0.000000] efi: mem113: [ACPI Mem NVS|   |  |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x000000007f77e000-0x000000007f7fdfff] (0MB)
PMX-LINUX efimap [    0.000000] efi: mem120: [Runtime Data|RUN|  |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x000000007fef4000-0x000000007ff77fff] (0MB)
PMX-LINUX efimap [    0.000000] efi: mem121: [ACPI Mem NVS|   |  |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x000000007ff78000-0x000000007fffffff] (0MB)
PMX-LINUX efimap [    0.000000] efi: mem122: [Conventional|   |  |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x0000000100000000-0x00000001071fffff] (114MB)
PMX-LINUX bytes head offset=0x0 at=0x7ff78000 {HEAD_HEX}
PMX-LINUX bytes tail offset=0x400e4 at=0x7ffb80e4 {TAIL_HEX}
PMX-LINUX bytes unwritten offset=0x8 at=0x7ff78008 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0xff8 at=0x7ff78ff8 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x1000 at=0x7ff79000 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x20000 at=0x7ff98000 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x40000 at=0x7ffb8000 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x400dc at=0x7ffb80dc {ZERO_HEX}
PMX-LINUX end
"""


def serial(init_output: str = INIT_OUTPUT) -> str:
    """A serial log as the UART records it: firmware text first, CRLF line ends."""
    return FIRMWARE + init_output.replace("\n", "\r\n") + "[    3.167288] reboot: Power down\r\n"


def failing(results: list) -> dict:
    return {result.name: result.detail for result in results if result.verdict != "PASS"}


class CheckTest(unittest.TestCase):
    def test_intact_block_passes_every_verdict(self):
        verdicts = linux_client.check(serial(), ADDRESS, HEAD, TAIL)
        # The names the results and make run know them by.
        self.assertEqual([result.name for result in verdicts], [
            "linux.address", "linux.iomem-nvs", "linux.efi-map-nvs", "linux.head-signature", "linux.tail-signature",
            "linux.below-4-GiB", "linux.unwritten-bytes-zero", "linux.output-complete"])
        self.assertLessEqual(set(linux_client.SHOWN), {result.name for result in verdicts})
        self.assertEqual(failing(verdicts), {})
        details = {result.name: result.detail for result in verdicts}
        # The details show what was seen, not only that it matched.
        self.assertIn("7ff78000-7fffffff : ACPI Non-volatile Storage", details["linux.iomem-nvs"])
        self.assertIn("50 4d 58 48 45 41 44 3a 'PMXHEAD:' at 0x7ff78000", details["linux.head-signature"])
        self.assertIn("at 0x7ffb80e4", details["linux.tail-signature"])
        self.assertIn("100000000-1ffffffff : System RAM", details["linux.below-4-GiB"])

    def test_faults_fail_the_verdict_that_names_them(self):
        # (case, edit of init's output, address checked, {failing verdict: text its detail must hold})
        cases = [
            ("block fills the NVS range exactly", ("7ff78000-7fffffff", "7ff78000-7ffb8fff"), ADDRESS, {}),
            ("block's last page is past the NVS range", ("7ff78000-7fffffff", "7ff78000-7ffb7fff"), ADDRESS,
             {"linux.iomem-nvs": "7ff78000-7ffb7fff : ACPI Non-volatile Storage"}),
            ("block starts inside the NVS range's first page", ("7ff78000-7fffffff", "7ff78001-7fffffff"),
             ADDRESS, {"linux.iomem-nvs": "inside no single"}),
            ("block is Reserved to Linux", ("7ff78000-7fffffff : ACPI Non-volatile Storage",
                                            "7ff78000-7fffffff : Reserved"), ADDRESS,
             {"linux.iomem-nvs": "at 0x7ff78000: ['7ff78000-7fffffff : Reserved']"}),
            ("EFI map types the block otherwise", ("[ACPI Mem NVS|   |  |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC]"
                                                   " range=[0x000000007ff78000", "[Reserved    |   |  |  |  |  |"
                                                   "  |  |  |  |  |   |WB|WT|WC|UC] range=[0x000000007ff78000"),
             ADDRESS, {"linux.efi-map-nvs": "[Reserved"}),
            ("head signature overwritten", (f"at=0x7ff78000 {HEAD_HEX}", "at=0x7ff78000 0x50 0x4D 0x58 0x48"
                                            " 0x45 0x41 0x44 0x00"), ADDRESS,
             {"linux.head-signature": "read 50 4d 58 48 45 41 44 00"}),
            ("tail never written, block never zeroed", (f"at=0x7ffb80e4 {TAIL_HEX}", f"at=0x7ffb80e4 {FILL_HEX}"),
             ADDRESS, {"linux.tail-signature": "0xAF"}),
            ("no RAM above 4 GiB", ("PMX-LINUX iomem 100000000-1ffffffff : System RAM\n", ""), ADDRESS,
             {"linux.below-4-GiB": "proves nothing"}),
            ("unwritten bytes hold the fill pattern", (f"at=0x7ff98000 {ZERO_HEX}", f"at=0x7ff98000 {FILL_HEX}"),
             ADDRESS, {"linux.unwritten-bytes-zero": "offsets 0x20000 read af af af af af af af af (the DEBUG fill"}),
            ("one unwritten byte is set", (f"at=0x7ffb80dc {ZERO_HEX}", f"at=0x7ffb80dc {ZERO_HEX[:-5]} 0x01"),
             ADDRESS, {"linux.unwritten-bytes-zero": "offsets 0x400dc read 00 00 00 00 00 00 00 01"}),
            ("a zero sample is not printed", (f"PMX-LINUX bytes unwritten offset=0x400dc at=0x7ffb80dc {ZERO_HEX}\n",
                                              ""), ADDRESS, {"linux.unwritten-bytes-zero": "no read at offsets 0x400dc"}),
            ("devmem refused a byte", (f"PMX-LINUX bytes head offset=0x0 at=0x7ff78000 {HEAD_HEX}",
                                       "PMX-LINUX devmem-error 0x7ff78000 devmem: mmap: Operation not permitted\n"
                                       "PMX-LINUX bytes head offset=0x0 at=0x7ff78000 ?? 0x4D 0x58 0x48 0x45"
                                       " 0x41 0x44 0x3A"), ADDRESS,
             {"linux.head-signature": "devmem: mmap: Operation not permitted (STRICT_DEVMEM"}),
            ("no pmem_acpi_link= on the command line", ("address 0x7ff78000", "address missing"), ADDRESS,
             {"linux.address": "no pmem_acpi_link= on the kernel command line"}),
            ("the scenario ended with a failure", ("PMX-LINUX end", "PMX-LINUX scenario-error read-block ended with"
                                                   " status 1\nPMX-LINUX end"), ADDRESS,
             {"linux.output-complete": "its scenario did not: read-block ended with status 1"}),
            ("the firmware published another address", ("", ""), 0x7F77E000,
             {"linux.address": "init used 0x7ff78000, the firmware published 0x7f77e000",
              "linux.head-signature": "not at 0x7f77e000", "linux.tail-signature": "not at 0x7f7be0e4",
              "linux.unwritten-bytes-zero": "offset 0x8 read at 0x7ff78008, not 0x7f77e008"}),
        ]
        for case, (old, new), address, expected in cases:
            with self.subTest(case):
                self.assertIn(old, INIT_OUTPUT)
                fails = failing(linux_client.check(serial(INIT_OUTPUT.replace(old, new)), address, HEAD, TAIL))
                self.assertEqual(set(fails), set(expected), fails)
                for name, text in expected.items():
                    self.assertIn(text, fails[name])

    def test_block_must_end_at_or_below_4_gib(self):
        # (address, passes): the block's 65 pages are 0x41000 bytes.
        for address, passes in [(0xFFFBF000, True), (0xFFFC0000, False), (0x1C0000000, False)]:
            with self.subTest(address=hex(address)):
                verdicts = {result.name: result.verdict for result in linux_client.check(serial(), address, HEAD, TAIL)}
                self.assertEqual(verdicts["linux.below-4-GiB"], "PASS" if passes else "FAIL")

    def test_missing_output_fails_every_verdict_without_raising(self):
        cut = INIT_OUTPUT.index("PMX-LINUX bytes tail")
        no_scenario = (INIT_OUTPUT[:INIT_OUTPUT.index("PMX-LINUX iomem")]
                       + "PMX-LINUX scenario-error no /scenarios/read-blok.sh for pmx.scenario=read-blok\nPMX-LINUX end\n")
        # (case, serial text, text every detail of a failing verdict must hold, verdicts still passing)
        cases = [
            ("empty log", "", "the kernel never started", set()),
            ("firmware only", FIRMWARE[:FIRMWARE.index("[    0.000000] Linux")], "the kernel never started", set()),
            ("kernel panic", FIRMWARE + "[    2.1] Kernel panic - not syncing: No working init found.\r\n",
             "Kernel panic - not syncing: No working init found.", set()),
            ("init stopped after the head read", serial(INIT_OUTPUT[:cut]) + "[    2.9] Kernel panic - not syncing:"
             " Attempted to kill init! exitcode=0x00000100\r\n",
             "init stopped early, last line: PMX-LINUX bytes head offset=0x0 at=0x7ff78000 0x50 0x4D 0x58 0x48 0x45"
             " 0x41 0x44 0x3A; then [    2.9] Kernel panic - not syncing: Attempted to kill init!",
             {"linux.address", "linux.iomem-nvs", "linux.efi-map-nvs", "linux.head-signature", "linux.below-4-GiB"}),
            ("init found no such scenario", serial(no_scenario),
             "init reached its end, but its scenario did not: no /scenarios/read-blok.sh for pmx.scenario=read-blok",
             {"linux.address"}),
        ]
        for case, text, reason, passing in cases:
            with self.subTest(case):
                verdicts = linux_client.check(text, ADDRESS, HEAD, TAIL)
                self.assertEqual(len(verdicts), 8)
                self.assertEqual({result.name for result in verdicts if result.verdict == "PASS"}, passing)
                for name, detail in failing(verdicts).items():
                    self.assertIn(reason, detail, name)

    def test_last_run_of_init_in_the_log_counts(self):
        # A log that holds an earlier boot (here one without the signatures) before the boot under test.
        earlier = INIT_OUTPUT.replace(HEAD_HEX, FILL_HEX).replace(TAIL_HEX, FILL_HEX)
        self.assertEqual(failing(linux_client.check(serial(earlier) + serial(), ADDRESS, HEAD, TAIL)), {})
        self.assertIn("linux.head-signature", failing(linux_client.check(serial() + serial(earlier),
                                                                          ADDRESS, HEAD, TAIL)))
        # A later boot that stopped early is not completed by the earlier one's end marker.
        stopped = INIT_OUTPUT[:INIT_OUTPUT.index("PMX-LINUX bytes tail")]
        self.assertEqual(set(failing(linux_client.check(serial() + serial(stopped), ADDRESS, HEAD, TAIL))),
                         {"linux.tail-signature", "linux.unwritten-bytes-zero", "linux.output-complete"})


class InitScriptTest(unittest.TestCase):
    def test_init_reads_the_offsets_that_check_expects(self):
        reads = re.findall(r"^\s*read8 (\w+) (0x[0-9A-Fa-f]+)$", READ_BLOCK.read_text(), re.M)
        self.assertEqual([(label, int(offset, 16)) for label, offset in reads if label != "unwritten"],
                         [("head", 0), ("tail", 262372)])
        unwritten = sorted(int(offset, 16) for label, offset in reads if label == "unwritten")
        self.assertEqual(unwritten, sorted(linux_client.UNWRITTEN_OFFSETS))
        # Next to both signatures, and nothing inside them or past the zeroed 262,380 bytes.
        self.assertIn(8, unwritten)
        self.assertIn(262372 - 8, unwritten)
        self.assertTrue(all(8 <= offset and offset + 8 <= 262372 for offset in unwritten))

    @unittest.skipUnless(linux.BUSYBOX.is_file(), "needs busybox-static")
    def test_init_and_every_scenario_parse_in_busybox_sh(self):
        for script in [linux.INIT, *sorted(linux.SCENARIOS.glob("*.sh"))]:
            with self.subTest(script=script.name):
                result = subprocess.run([str(linux.BUSYBOX), "sh", "-n", str(script)], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
