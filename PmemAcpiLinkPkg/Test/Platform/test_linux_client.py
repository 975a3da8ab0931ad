#!/usr/bin/env python3
# Tests of the older Linux scenarios' records (read-block, the exchange chain,
# the NVDIMM labels chain): each family's verdicts on serial logs trimmed from
# real boots, written inline, and on edits of them. The runner, the table and
# the scripts: test_linux_machinery.py. No QEMU and no network.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run: python3 -m unittest PmemAcpiLinkPkg/Test/Platform/test_linux_client.py"""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from LinuxClient import record, runs, table  # noqa: E402
from LinuxScenarios import bad_input  # noqa: E402

SCENARIOS = table.SCENARIOS

ADDRESS = 0x7FF78000
# What the DXE consumer writes at both ends of the block: "PMX-HEAD", "PMX-TAIL".
HEAD_HEX = "0x50 0x4D 0x58 0x2D 0x48 0x45 0x41 0x44"
TAIL_HEX = "0x50 0x4D 0x58 0x2D 0x54 0x41 0x49 0x4C"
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
PMX-LINUX cmdline console=ttyS0 efi=debug iomem=relaxed pmx.scenario=read-block initrd=\\initramfs pmem_acpi_link=0x7ff78000
PMX-LINUX address 0x7ff78000
PMX-LINUX address-from cmdline
PMX-LINUX scenario read-block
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


def judge(text: str, *names: str, address: int = ADDRESS) -> list:
    """The verdicts of the named scenarios, run in one boot."""
    return runs.judge(text, record.OsPlan(tuple(SCENARIOS[name] for name in names)), address)


def check(text: str, address: int = ADDRESS) -> list:
    return judge(text, "read-block", address=address)


class CheckTest(unittest.TestCase):
    def test_intact_block_passes_every_verdict(self):
        verdicts = check(serial())
        # The names the results and make run know them by.
        self.assertEqual([result.name for result in verdicts], [
            "linux.iomem-nvs", "linux.efi-map-nvs", "linux.below-4-GiB", "linux.head-signature",
            "linux.tail-signature", "linux.unwritten-bytes-zero", "linux.address", "linux.output-complete"])
        self.assertEqual(failing(verdicts), {})
        details = {result.name: result.detail for result in verdicts}
        # The details show what was seen, not only that it matched.
        self.assertIn("7ff78000-7fffffff : ACPI Non-volatile Storage", details["linux.iomem-nvs"])
        self.assertIn("50 4d 58 2d 48 45 41 44 'PMX-HEAD' at 0x7ff78000", details["linux.head-signature"])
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
            ("head signature overwritten", (f"at=0x7ff78000 {HEAD_HEX}", "at=0x7ff78000 0x50 0x4D 0x58 0x2D"
                                            " 0x48 0x45 0x41 0x00"), ADDRESS,
             {"linux.head-signature": "read 50 4d 58 2d 48 45 41 00"}),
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
                                       "PMX-LINUX bytes head offset=0x0 at=0x7ff78000 ?? 0x4D 0x58 0x2D 0x48"
                                       " 0x45 0x41 0x44"), ADDRESS,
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
                fails = failing(check(serial(INIT_OUTPUT.replace(old, new)), address))
                self.assertEqual(set(fails), set(expected), fails)
                for name, text in expected.items():
                    self.assertIn(text, fails[name])

    def test_block_must_end_at_or_below_4_gib(self):
        # (address, passes): the block's 65 pages are 0x41000 bytes.
        for address, passes in [(0xFFFBF000, True), (0xFFFC0000, False), (0x1C0000000, False)]:
            with self.subTest(address=hex(address)):
                verdicts = {result.name: result.verdict for result in check(serial(), address)}
                self.assertEqual(verdicts["linux.below-4-GiB"], "PASS" if passes else "FAIL")

    def test_missing_output_fails_every_verdict_without_raising(self):
        cut = INIT_OUTPUT.index("PMX-LINUX bytes tail")
        no_scenario = (INIT_OUTPUT[:INIT_OUTPUT.index("PMX-LINUX scenario read-block")]
                       + "PMX-LINUX scenario-error no /scenarios/read-blok.sh for pmx.scenario=read-blok\nPMX-LINUX end\n")
        # (case, serial text, text every detail of a failing verdict must hold, verdicts still passing)
        cases = [
            ("empty log", "", "the kernel never started", set()),
            ("firmware only", FIRMWARE[:FIRMWARE.index("[    0.000000] Linux")], "the kernel never started", set()),
            ("kernel panic", FIRMWARE + "[    2.1] Kernel panic - not syncing: No working init found.\r\n",
             "Kernel panic - not syncing: No working init found.", set()),
            ("init stopped after the head read", serial(INIT_OUTPUT[:cut]) + "[    2.9] Kernel panic - not syncing:"
             " Attempted to kill init! exitcode=0x00000100\r\n",
             f"init stopped early, last line: PMX-LINUX bytes head offset=0x0 at=0x7ff78000 {HEAD_HEX};"
             " then [    2.9] Kernel panic - not syncing: Attempted to kill init!",
             {"linux.address", "linux.iomem-nvs", "linux.efi-map-nvs", "linux.head-signature", "linux.below-4-GiB"}),
            ("init found no such scenario", serial(no_scenario),
             "no run of init in the log ran read-block (pmx.scenario=); the last: init reached its end, but its"
             " scenario did not: no /scenarios/read-blok.sh for pmx.scenario=read-blok", set()),
        ]
        for case, text, reason, passing in cases:
            with self.subTest(case):
                verdicts = check(text)
                self.assertEqual(len(verdicts), 8)
                self.assertEqual({result.name for result in verdicts if result.verdict == "PASS"}, passing)
                for name, detail in failing(verdicts).items():
                    self.assertIn(reason, detail, name)

    def test_last_run_of_init_in_the_log_counts(self):
        # A log that holds an earlier boot (here one without the signatures) before the boot under test.
        earlier = INIT_OUTPUT.replace(HEAD_HEX, FILL_HEX).replace(TAIL_HEX, FILL_HEX)
        self.assertEqual(failing(check(serial(earlier) + serial())), {})
        self.assertIn("linux.head-signature", failing(check(serial() + serial(earlier))))
        # A later boot that stopped early is not completed by the earlier one's end marker.
        stopped = INIT_OUTPUT[:INIT_OUTPUT.index("PMX-LINUX bytes tail")]
        self.assertEqual(set(failing(check(serial() + serial(stopped)))),
                         {"linux.tail-signature", "linux.unwritten-bytes-zero", "linux.output-complete"})


# The exchange chain: what init printed with -smp 4 on the SMM platform (the
# test SSDT's table, here given to QEMU with -acpitable, holding the block's
# address), trimmed; DriverType set to 3 in the responses, as the DXE consumer
# sets both bits. The load's answers are made by load_answers().
SMM_ADDRESS = 0x7E79E000
SMM_RESPONSE_TAIL = "00000003 00000001 00000000"


def sun_line(label: str, n: int, served: int) -> str:
    """An exchange line of a right answer to _SUN's n-th request."""
    return (f"PMX-LINUX exchange {label} {n ^ 0xFFFFFFFF} request 51584d50 00000001 {0x50000000 | n:08x} {n:08x}"
            f" 7e79e200 00000000 00000000 00000000 00000000 response 00000001 {0x50000000 | n:08x}"
            f" {n ^ 0xFFFFFFFF:08x} 00000000 {served:08x} 00000003 00000001 00000000")


def load_answers(counters=range(4, 1004)) -> str:
    """The answers of 4 readers of sun taking turns, 25 to a line, as the load scenario prints them."""
    readers = {reader: [] for reader in range(1, 5)}
    for index, n in enumerate(counters):
        readers[index % 4 + 1].append(str(n ^ 0xFFFFFFFF) if isinstance(n, int) else n)
    return "".join(f"PMX-LINUX load answers {reader} {' '.join(answers[start:start + 25])}\n"
                   for reader, answers in readers.items() for start in range(0, len(answers), 25))


def malformed(case: str, words: str, status: str) -> str:
    return (f"PMX-LINUX malformed {case} request {words} 00000000 00000000 00000000\n"
            f"PMX-LINUX malformed {case} status {status} polls 0\n"
            f"PMX-LINUX malformed {case} changed 0x140 00 {status[-2:]}\n"
            f"PMX-LINUX malformed {case} changed 0x143 00 80\n"
            f"PMX-LINUX malformed {case} changed-bytes 2\n")


EXCHANGE_OUTPUT = (f"""PMX-LINUX begin
PMX-LINUX kernel 6.1.0-59-amd64
PMX-LINUX cmdline initrd=initrd console=ttyS0 efi=debug iomem=relaxed pmx.scenario=exchange,load,bad-input
PMX-LINUX ssdt SSDT oem-id=PMXLNK table-id=PMXEXCH length=368 checksum=0 pmxa=1 at=0x24 value=0x7e79e000 placeholder=0 hid=1
PMX-LINUX address 0x7e79e000
PMX-LINUX address-from ssdt SSDT
PMX-LINUX module efivarfs loaded
PMX-LINUX scenario exchange
PMX-LINUX iomem 7e76d000-7e77efff : ACPI Tables
PMX-LINUX iomem 7e77f000-7e7fefff : ACPI Non-volatile Storage
PMX-LINUX iomem 7e7ff000-7ef5ffff : System RAM
PMX-LINUX iomem 100000000-1ffffffff : System RAM
PMX-LINUX efimap [    0.000000] efi: mem93: [ACPI Mem NVS|   |  |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x000000007e77f000-0x000000007e7fefff] (0MB)
PMX-LINUX bytes head offset=0x0 at=0x7e79e000 0x50 0x4d 0x58 0x2d 0x48 0x45 0x41 0x44
PMX-LINUX bytes tail offset=0x400e4 at=0x7e7de0e4 0x50 0x4d 0x58 0x2d 0x54 0x41 0x49 0x4c
PMX-LINUX bytes unwritten offset=0x8 at=0x7e79e008 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0xff8 at=0x7e79eff8 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x1000 at=0x7e79f000 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x20000 at=0x7e7be000 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x40000 at=0x7e7de000 {ZERO_HEX}
PMX-LINUX bytes unwritten offset=0x400dc at=0x7e7de0dc {ZERO_HEX}
PMX-LINUX device /sys/bus/acpi/devices/PMXL0001:00 status 15
PMX-LINUX response boot 00000001 5f494e49 a0b6b1b6 00000000 00000006 {SMM_RESPONSE_TAIL}
{sun_line("on-demand-1", 1, 7)}
{sun_line("on-demand-2", 2, 8)}
{sun_line("on-demand-3", 3, 9)}
PMX-LINUX scenario load
PMX-LINUX response before-load 00000001 50000003 fffffffc 00000000 00000009 {SMM_RESPONSE_TAIL}
PMX-LINUX response after-load 00000001 500003eb fffffc14 00000000 000003f1 {SMM_RESPONSE_TAIL}
PMX-LINUX load time 4 250 4.30 5.99
""" + load_answers() + """PMX-LINUX efivar written PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 50 4d 58 2d 4c 4f 41 44
PMX-LINUX efivar read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 50 4d 58 2d 4c 4f 41 44
PMX-LINUX scenario bad-input
PMX-LINUX response before-malformed 00000001 500003eb fffffc14 00000000 000003f1 00000000 00000001 00000000
""" + malformed("bad-signature", "d1584d50 00000001 bad00001 11111111 7e79e200 00000040", "80000001")
    + malformed("bad-command", "51584d50 00000000 bad00002 22222222 7e79e200 00000040", "80000002")
    + malformed("data-past-block", "51584d50 00000001 bad00003 33333333 7e7de0ec 00000000", "80000003")
    + malformed("length-past-block", "51584d50 00000001 bad00004 44444444 7e79e200 0003feed", "80000004")
    + malformed("length-wraps", "51584d50 00000001 bad00005 55555555 7e79e200 ffffffff", "80000004")
    + sun_line("after-malformed", 1004, 0x3F2) + """
PMX-LINUX response served-once 00000001 600d0001 99999999 5e1f6b2a 000003f3 00000003 00000001 00000000
PMX-LINUX twice second-smi changed-bytes 0
PMX-LINUX given-up status 80000005 polls 1000
PMX-LINUX given-up later-smi changed-bytes 0
PMX-LINUX scenario attack
PMX-LINUX attack access mmap
PMX-LINUX attack reference 00000001 a77a0001 eca8db97 8d0bfc0c 000003f4 00000003 00000001 00000000
PMX-LINUX attack answer 988 00000001 a77a0001 eca8db97 8d0bfc0c 00000001 00000003 00000001 00000000
PMX-LINUX attack answer 1972 80000003 a77a0001 eca8db97 8d0bfc0c 00000000 00000003 00000001 00000000
PMX-LINUX attack answer 1040 80000004 a77a0001 eca8db97 8d0bfc0c 00000000 00000003 00000001 00000000
PMX-LINUX attack answers 3 4000 stuck 0 toggles 4388640 ms 1701
PMX-LINUX attack changed 0x110 3
PMX-LINUX attack changed 0x115 2
PMX-LINUX attack changed 0x150 2
PMX-LINUX attack changed-runs 3
""" + sun_line("after-attack", 1005, 0x7D1) + """
PMX-LINUX acpi-messages 0
PMX-LINUX end
""")


def check_exchange(init_output: str = EXCHANGE_OUTPUT, scenarios=("exchange", "load", "bad-input", "attack")) -> list:
    return judge(serial(init_output), *scenarios, address=SMM_ADDRESS)


class ExchangeCheckTest(unittest.TestCase):
    def test_chain_passes_every_verdict(self):
        verdicts = check_exchange()
        self.assertEqual([result.name for result in verdicts], [
            "linux.iomem-nvs", "linux.efi-map-nvs", "linux.below-4-GiB",
            "linux.head-signature", "linux.tail-signature", "linux.unwritten-bytes-zero", "linux.device",
            "linux.ini-exchange", "linux.driver-type", "linux.on-demand-exchanges", "linux.load-answers",
            "linux.load-served", "linux.efivar-after-load", "linux.malformed-bad-signature",
            "linux.malformed-bad-command", "linux.malformed-data-past-block", "linux.malformed-length-past-block",
            "linux.malformed-length-wraps", "linux.after-malformed", "linux.served-once",
            "linux.given-up-not-served", "linux.attack-answers", "linux.attack-block", "linux.exchange-after-attack",
            "linux.ssdt-address", "linux.acpi-messages", "linux.output-complete"])
        self.assertEqual(failing(verdicts), {})
        details = {result.name: result.detail for result in verdicts}
        self.assertIn("SSDT (PMXLNK PMXEXCH, 368 bytes) holds Name (PMXA, 0x7e79e000) 1 time(s)",
                      details["linux.ssdt-address"])
        self.assertIn("request sequence 0x50000002 value 2 -> result 0xfffffffd", details["linux.on-demand-exchanges"])
        self.assertIn("~n for n = 4-1003; 592 exchanges/s in the guest (1.69 s)", details["linux.load-answers"])
        self.assertIn("from 9 to 1009 (1000)", details["linux.load-served"])
        self.assertIn("answered 0x80000004 (BAD_LENGTH) (on purpose)", details["linux.malformed-length-wraps"])
        self.assertIn("from 1009 to 1010", details["linux.after-malformed"])

    def test_faults_fail_the_verdict_that_names_them(self):
        wrong_load = list(range(4, 1003)) + ["0"]
        twice = list(range(4, 1003)) + [500]
        # (case, edits of init's output, {failing verdict: text its detail must hold})
        cases = [
            ("placeholder left in the table", [("value=0x7e79e000 placeholder=0", "value=0xc0defa11 placeholder=1")],
             {"linux.ssdt-address": "the table was not patched; the firmware published 0x7e79e000"}),
            ("PMXA twice", [("pmxa=1", "pmxa=2")], {"linux.ssdt-address": "PMXA must occur once"}),
            ("checksum not recomputed", [("checksum=0", "checksum=17")], {"linux.ssdt-address": "sum to 17"}),
            ("two tables", [("PMX-LINUX address 0x", "PMX-LINUX ssdt SSDT1 oem-id=PMXLNK table-id=PMXEXCH length=368"
                                                     " checksum=0 pmxa=1 at=0x24 value=0x7e79e000 placeholder=0 hid=1\n"
                                                     "PMX-LINUX address 0x")],
             {"linux.ssdt-address": "2 tables hold PMXA"}),
            ("no table", [("ssdt SSDT oem-id=PMXLNK table-id=PMXEXCH length=368 checksum=0 pmxa=1 at=0x24 value="
                           "0x7e79e000 placeholder=0 hid=1", "ssdt none 9")],
             {"linux.ssdt-address": "none of the 9 SSDTs"}),
            ("address on the command line", [("iomem=relaxed pmx", "iomem=relaxed pmem_acpi_link=0x7e79e000 pmx")],
             {"linux.ssdt-address": "the kernel command line names the address too"}),
            ("device absent", [("device /sys/bus/acpi/devices/PMXL0001:00 status 15",
                                "device missing /sys/bus/acpi/devices/PMXL0001:00")],
             {"linux.device": "no ACPI device: missing"}),
            ("_INI unanswered", [("response boot 00000001", "response boot 444e4550")],
             {"linux.ini-exchange": "status 0x444e4550 (PENDING)", "linux.driver-type": "not _INI's"}),
            ("driver type captured before the bits were set", [("00000006 00000003", "00000006 00000000")],
             {"linux.driver-type": "carries driver-type bits 0, the DXE consumer set 3"}),
            ("on-demand answer for another request", [("00000001 50000002 fffffffd", "00000001 50000001 fffffffd")],
             {"linux.on-demand-exchanges": "on-demand-2: the response is status 0x1 (SUCCESS), sequence 0x50000001"}),
            ("a load answer is a failure", [(load_answers(), load_answers(wrong_load))],
             {"linux.load-answers": "1 answers are no ~n of _SUN: [0]"}),
            ("a counter answered twice", [(load_answers(), load_answers(twice))],
             {"linux.load-answers": "counters answered more than once: [500]"}),
            ("one exchange counted twice", [("000003f1 00000003", "000003f2 00000003")],
             {"linux.load-served": "from 9 to 1010 (1001)"}),
            ("variable read back otherwise", [("read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 50",
                                               "read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 51")],
             {"linux.efivar-after-load": "read back 07 00 00 00 51"}),
            ("malformed request served", [("bad-signature status 80000001", "bad-signature status 00000001")],
             {"linux.malformed-bad-signature": "answered 0x1 (SUCCESS), expected 0x80000001 (BAD_SIGNATURE)"}),
            ("malformed request wrote more", [("bad-command changed-bytes 2", "bad-command changed 0x148 14 00\n"
                                               "PMX-LINUX malformed bad-command changed-bytes 3")],
             {"linux.malformed-bad-command": "3 byte(s) of the block changed, beyond the Status word: ['0x148 14->00']"}),
            ("malformed request counted", [("000003f2 00000003", "000003f3 00000003")],
             {"linux.after-malformed": "from 1009 to 1011", "linux.served-once": "served 1012"}),
            ("a second SMI with no mark served again", [("twice second-smi changed-bytes 0",
                                                         "twice second-smi changed 0x150 f3 f4\n"
                                                         "PMX-LINUX twice second-smi changed-bytes 1")],
             {"linux.served-once": "the second SMI, with no mark: 1 byte(s) of the block changed"}),
            # A requester that keeps its mark when it gives up, or a handler that serves past it.
            ("a request given up on left pending", [("given-up status 80000005", "given-up status 444e4550")],
             {"linux.given-up-not-served": "the Status word was 0x444e4550 (PENDING)"}),
            ("a request given up on served later", [("given-up later-smi changed-bytes 0",
                                                     "given-up later-smi changed 0x140 05 01\n"
                                                     "PMX-LINUX given-up later-smi changed-bytes 1")],
             {"linux.given-up-not-served": "the later SMI served the request given up on: 1 byte(s)"}),
            # A handler that checks the block in place and computes on a length changed since.
            ("a raced answer of neither kind", [("answer 988 00000001 a77a0001 eca8db97 8d0bfc0c",
                                                 "answer 1 00000001 a77a0001 eca8db97 12345678 00000001 00000003"
                                                 " 00000001 00000000\nPMX-LINUX attack answer 987 00000001 a77a0001"
                                                 " eca8db97 8d0bfc0c")],
             {"linux.attack-answers": "1 answer(s) are neither the clean answer nor a refusal, e.g. 1 x DataCrc32"
                                      " 12345678 (clean 8d0bfc0c)"}),
            ("an SMI left pending", [("stuck 0", "stuck 2")],
             {"linux.attack-answers": "2 SMI(s) left the pending mark in place"}),
            ("a raced write beyond the response", [("attack changed-runs 3", "attack changed 0x200 4\n"
                                                    "PMX-LINUX attack changed-runs 4")],
             {"linux.attack-block": "4 run(s) of bytes changed, outside the response"}),
            ("ACPI error", [("acpi-messages 0", "acpi-message [    1.2] ACPI Error: AE_NOT_FOUND\n"
                                                "PMX-LINUX acpi-messages 1")],
             {"linux.acpi-messages": "ACPI Error: AE_NOT_FOUND"}),
        ]
        for case, edits, expected in cases:
            with self.subTest(case):
                output = EXCHANGE_OUTPUT
                for old, new in edits:
                    self.assertIn(old, output)
                    output = output.replace(old, new)
                fails = failing(check_exchange(output))
                self.assertEqual(set(fails), set(expected), fails)
                for name, text in expected.items():
                    self.assertIn(text, fails[name])

    def test_stopped_output_fails_what_it_lacks_without_raising(self):
        cut = EXCHANGE_OUTPUT.index("PMX-LINUX response after-load")
        fails = failing(check_exchange(EXCHANGE_OUTPUT[:cut]))
        self.assertEqual(set(fails), {"linux.load-answers", "linux.load-served", "linux.efivar-after-load",
                                      *(f"linux.malformed-{case}" for case in bad_input.MALFORMED_STATUS),
                                      "linux.after-malformed", "linux.served-once", "linux.given-up-not-served",
                                      "linux.attack-answers", "linux.attack-block", "linux.exchange-after-attack",
                                      "linux.acpi-messages", "linux.output-complete"})
        self.assertIn("init stopped early, last line: PMX-LINUX response before-load", fails["linux.load-answers"])
        self.assertEqual(len(check_exchange("")), 27)

    def test_scenarios_bring_their_own_verdicts(self):
        names = {result.name for result in check_exchange(scenarios=("load",))}
        self.assertEqual(names, {"linux.ssdt-address", "linux.load-answers", "linux.load-served",
                                 "linux.efivar-after-load", "linux.acpi-messages", "linux.output-complete"})


# The NVDIMM reference platform: init's output in the boot that ran nvdimm
# and nvdimm-bad-input and ended with a warm reset, then in the boot after
# it, trimmed. ndctl's JSON is as ndctl 76.1 prints it, on one line.
NVDIMM_UUID = "5e1a2b3c-4d5e-4f60-8172-839405162738"
NVDIMM_MD5 = "0c3b5e2a9d7f41e6b8a2c4d6e8f01234"
LIST_DH = ('[  {    "dev":"nmem0",    "id":"8086-0000cafe",    "handle":1,    "phys_id":0,    "health":{'
           '      "health_state":"ok",      "temperature_celsius":30.0,      "spares_percentage":95,'
           '      "alarm_temperature":false,      "alarm_spares":false,      "shutdown_state":"clean"    }  }]')
NAMESPACE = (f'{{  "dev":"namespace0.0",  "mode":"raw",  "size":16777216,  "uuid":"{NVDIMM_UUID}",'
             f'  "sector_size":512,  "blockdev":"pmem0"}}')


def nvdimm_view(scenarios: str, commands: str = "smart get_size get_data set_data cmd_call",
                mask: str = "0x73", end: str = "") -> str:
    return f"""PMX-LINUX begin
PMX-LINUX kernel 6.1.0-59-amd64
PMX-LINUX cmdline initrd=initrd console=ttyS0 efi=debug iomem=relaxed pmx.scenario={scenarios}{end}
PMX-LINUX ssdt SSDT oem-id=PMXLNK table-id=PMXNVDIM length=900 checksum=0 pmxa=1 at=0x24 value=0x7e79e000 placeholder=0 hid=0
PMX-LINUX address 0x7e79e000
PMX-LINUX address-from ssdt SSDT
PMX-LINUX module efivarfs loaded
PMX-LINUX module libnvdimm loaded
PMX-LINUX module nfit loaded
PMX-LINUX module nd_btt loaded
PMX-LINUX module nd_pmem loaded
PMX-LINUX scenario {scenarios.split(",")[0]}
PMX-LINUX nvdimm ndctl-version 76.1
PMX-LINUX nvdimm nfit-bound ACPI0012:00
PMX-LINUX nvdimm nd-devices btt0.0 ndbus0 nmem0 pfn0.0 region0 namespace0.0
PMX-LINUX nvdimm block-devices /dev/pmem0
PMX-LINUX nvdimm dimm commands {commands}
PMX-LINUX nvdimm dimm nfit/handle 0x1
PMX-LINUX nvdimm dimm nfit/family 0
PMX-LINUX nvdimm dimm nfit/dsm_mask {mask}
PMX-LINUX nvdimm run list-DH status 0 stderr
PMX-LINUX nvdimm json list-DH {LIST_DH}
"""


def tail(messages: str = "") -> str:
    return f"{messages}PMX-LINUX acpi-messages 0\nPMX-LINUX nvdimm-messages {messages.count('nvdimm-message ')}\nPMX-LINUX end\n"


def bad(case: str, words: str, state: str = "00000001", status: str = "00000000") -> str:
    """A direct request's lines: the block's bytes before it were zero, the response's header changed."""
    changed = [(0x3000, state[-2:]), (0x3003, state[:2]), (0x3008, status[-2:])]
    return (f"PMX-LINUX nvdimm bad {case} request {words}\n"
            f"PMX-LINUX nvdimm bad {case} state {state} status {status} polls 0\n"
            + "".join(f"PMX-LINUX nvdimm bad {case} changed 0x{at:x} 00 {byte}\n" for at, byte in changed
                      if byte != "00")
            + f"PMX-LINUX nvdimm bad {case} changed-bytes {sum(byte != '00' for _, byte in changed)}\n")


NVDIMM_OUTPUT = (nvdimm_view("nvdimm,nvdimm-bad-input", end=" pmx.end=reboot") + f"""PMX-LINUX nvdimm run read-labels status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels read-labels bytes 131072 md5 fcd6bcb56c1689fcef28b57c22475bad
PMX-LINUX nvdimm run disable-region status 0 stderr disabled 1 region
PMX-LINUX nvdimm run init-labels status 0 stderr initialized 1 nmem
PMX-LINUX nvdimm run enable-region status 0 stderr enabled 1 region
PMX-LINUX nvdimm run create-namespace status 0 stderr
PMX-LINUX nvdimm json create-namespace {NAMESPACE}
PMX-LINUX nvdimm run list-N status 0 stderr
PMX-LINUX nvdimm json list-N [{NAMESPACE}]
PMX-LINUX nvdimm run labels-json status 0 stderr read 1 nmem
PMX-LINUX nvdimm json labels-json {{  "dev":"nmem0",  "index":[{{ "signature":"NAMESPACE_INDEX", "seq":1 }}],  "label":[{{ "uuid":"{NVDIMM_UUID}", "name":"", "slot":0 }}]}}
PMX-LINUX nvdimm run read-labels-after status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels read-labels-after bytes 131072 md5 {NVDIMM_MD5}
PMX-LINUX nvdimm run concurrent-1 status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels concurrent-1 bytes 131072 md5 {NVDIMM_MD5}
PMX-LINUX nvdimm run concurrent-2 status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels concurrent-2 bytes 131072 md5 {NVDIMM_MD5}
PMX-LINUX scenario nvdimm-bad-input
PMX-LINUX nvdimm run before-bad-input status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels before-bad-input bytes 131072 md5 {NVDIMM_MD5}
PMX-LINUX nvdimm run os-read-past-area status 1 stderr nmem0: error: Numerical result out of range read 0 nmem
PMX-LINUX nvdimm run os-read-offset-past-area status 1 stderr nmem0: error: Numerical result out of range read 0 nmem
""" + bad("bad-version", "00000002 bad00001 00000001 00000004 00000001 00000000 00000000 00000000", "80000001")
    + bad("bad-handle", "00000001 bad00002 00000002 00000004 00000001 00000000 00000000 00000000", status="00000002")
    + bad("unknown-function", "00000001 bad00003 00000001 00000009 00000001 00000000 00000000 00000000",
          status="00000001")
    + bad("read-past-area", "00000001 bad00004 00000001 00000005 00000001 00000008 00000000 00000000 0001fffc"
          " 00000008", status="00000003")
    + bad("read-offset-past-area", "00000001 bad00005 00000001 00000005 00000001 00000008 00000000 00000000"
          " 00020000 00000004", status="00000003")
    + bad("read-length-wraps", "00000001 bad00006 00000001 00000005 00000001 00000008 00000000 00000000 00000010"
          " fffffff8", status="00000003")
    + bad("write-past-area", "00000001 bad00007 00000001 00000006 00000001 00000010 00000000 00000000 0001fffc"
          " 00000008 41414141 41414141", status="00000003")
    + bad("input-past-mailbox", "00000001 bad00008 00000001 00000006 00000001 fffffff0 00000000 00000000"
          " 00000000 00000008", status="00000003")
    + f"""PMX-LINUX nvdimm once first 00000001 600d0002 00000000 00000014 00000101 00000003
PMX-LINUX nvdimm once second-smi changed-bytes 0
PMX-LINUX nvdimm run after-bad-input status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels after-bad-input bytes 131072 md5 {NVDIMM_MD5}
""" + tail())
AFTER_RESET_OUTPUT = nvdimm_view("nvdimm-after-reset") + f"""PMX-LINUX nvdimm run list-N status 0 stderr
PMX-LINUX nvdimm json list-N {NAMESPACE}
PMX-LINUX nvdimm run labels-json status 0 stderr read 1 nmem
PMX-LINUX nvdimm run read-labels status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels read-labels bytes 131072 md5 {NVDIMM_MD5}
""" + tail()
HEALTH_ONLY_OUTPUT = nvdimm_view("nvdimm-health-only", commands="smart cmd_call", mask="0x3") + """PMX-LINUX nvdimm run read-labels status 0 stderr read 0 nmem
PMX-LINUX nvdimm run disable-region status 0 stderr disabled 1 region
PMX-LINUX nvdimm run init-labels status 1 stderr nmem0: error: Operation not supported initialized 0 nmem
PMX-LINUX nvdimm run enable-region status 0 stderr enabled 1 region
""" + tail()
WARM_RESET = "[    9.1] reboot: Restarting system\r\nBdsDxe: loading Boot0001\r\n"


def check_nvdimm(first: str = NVDIMM_OUTPUT, second: str = AFTER_RESET_OUTPUT,
                 scenarios=("nvdimm", "nvdimm-bad-input", "nvdimm-after-reset")) -> list:
    """The checks on one serial log of both boots."""
    return runs.judge(serial(first) + WARM_RESET + (serial(second) if second else ""), table.plan(scenarios[:2]), None)


class NvdimmCheckTest(unittest.TestCase):
    def test_reference_platform_passes_every_verdict(self):
        verdicts = check_nvdimm()
        self.assertEqual([result.name for result in verdicts], [
            "linux.nvdimm-modules", "linux.nvdimm-nfit-bound", "linux.nvdimm-devices", "linux.nvdimm-commands",
            "linux.nvdimm-health", "linux.nvdimm-labels-read", "linux.nvdimm-init-labels", "linux.nvdimm-namespace",
            "linux.nvdimm-labels-json", "linux.nvdimm-concurrent-labels", "linux.nvdimm-os-read-past-area",
            "linux.nvdimm-os-read-offset-past-area", "linux.nvdimm-bad-bad-version", "linux.nvdimm-bad-bad-handle",
            "linux.nvdimm-bad-unknown-function", "linux.nvdimm-bad-read-past-area",
            "linux.nvdimm-bad-read-offset-past-area", "linux.nvdimm-bad-read-length-wraps",
            "linux.nvdimm-bad-write-past-area", "linux.nvdimm-bad-input-past-mailbox", "linux.nvdimm-labels-unchanged",
            "linux.nvdimm-served-once",
            "linux.nvdimm-namespace-after-reset", "linux.nvdimm-messages", "linux.acpi-messages",
            "linux.output-complete"])
        self.assertEqual(failing(verdicts), {})
        details = {result.name: result.detail for result in verdicts}
        self.assertIn("nmem0 health (served by SMM through the block): health_state ok, temperature_celsius 30.0,"
                      " spares_percentage 95", details["linux.nvdimm-health"])
        self.assertIn(f"namespace0.0 uuid {NVDIMM_UUID} size 16777216 mode raw on pmem0",
                      details["linux.nvdimm-namespace"])
        self.assertIn(f"shows namespace0.0 uuid {NVDIMM_UUID} again", details["linux.nvdimm-namespace-after-reset"])
        self.assertIn("State 0x1, DSM status 2 after 0 poll(s), nothing else changed",
                      details["linux.nvdimm-bad-bad-handle"])
        self.assertIn("insmod in order: efivarfs, libnvdimm, nfit, nd_btt, nd_pmem", details["linux.nvdimm-modules"])

    def test_faults_fail_the_verdict_that_names_them(self):
        # (case, boot edited: 0 or 1, (old, new), {failing verdict: text its detail must hold})
        cases = [
            ("a module that fails", 0, ("module nfit loaded", "module nfit failed insmod: Invalid module format"),
             {"linux.nvdimm-modules": "failed: ['nfit failed insmod: Invalid module format']"}),
            ("nfit not bound", 0, ("nfit-bound ACPI0012:00", "nfit-bound none"),
             {"linux.nvdimm-nfit-bound": "nfit bound to none"}),
            ("no region", 0, ("nmem0 pfn0.0 region0", "nmem0 pfn0.0"), {"linux.nvdimm-devices": "btt0.0 ndbus0 nmem0"}),
            ("no label commands with both interfaces", 0, ("smart get_size get_data set_data", "smart"),
             {"linux.nvdimm-commands": "expected get_data get_size set_data smart"}),
            ("health not what SMM serves", 0, ('"spares_percentage":95', '"spares_percentage":0'),
             {"linux.nvdimm-health": "spares_percentage 0, expected 95"}),
            ("a label area of another size", 0, ("read-labels bytes 131072", "read-labels bytes 4096"),
             {"linux.nvdimm-labels-read": "read 4096 bytes, the label area is 131072"}),
            ("labels not initialised", 0, ("initialized 1 nmem", "initialized 0 nmem"),
             {"linux.nvdimm-init-labels": "expected 'initialized 1 nmem'"}),
            ("namespace not created", 0, ("create-namespace status 0 stderr\n",
                                          "create-namespace status 237 stderr failed to create namespace\n"),
             {"linux.nvdimm-namespace": "create-namespace: exit 237 (failed to create namespace)",
              "linux.nvdimm-labels-json": "expected the created namespace",
              "linux.nvdimm-namespace-after-reset": "no boot before the reset created a namespace"}),
            ("no namespace label", 0, (f'"uuid":"{NVDIMM_UUID}", "name"', '"name"'),
             {"linux.nvdimm-labels-json": f"label(s) none (served by SMM through the block); expected {NVDIMM_UUID}"}),
            ("concurrent readers disagree", 0, (f"concurrent-2 bytes 131072 md5 {NVDIMM_MD5}",
                                                "concurrent-2 bytes 131072 md5 00000000000000000000000000000000"),
             {"linux.nvdimm-concurrent-labels": "md5 differ"}),
            ("a concurrent reader fails", 0, ("concurrent-1 status 0 stderr read 1 nmem",
                                              "concurrent-1 status 1 stderr read 0 nmem"),
             {"linux.nvdimm-concurrent-labels": "concurrent-1: exit 1 (read 0 nmem)"}),
            ("Linux reads past the label area", 0, ("os-read-past-area status 1 stderr nmem0: error: Numerical"
                                                    " result out of range read 0 nmem",
                                                    "os-read-past-area status 0 stderr read 1 nmem"),
             {"linux.nvdimm-os-read-past-area": "expected a refusal"}),
            ("ndctl refuses the command line, not the range", 0,
             ("os-read-offset-past-area status 1 stderr nmem0: error: Numerical result out of range read 0 nmem",
              "os-read-offset-past-area status 129 stderr Error: switch `O' expects a numerical value"),
             {"linux.nvdimm-os-read-offset-past-area": "expected a refusal"}),
            ("bad handle served", 0, ("bad-handle state 00000001 status 00000002",
                                      "bad-handle state 00000001 status 00000000"),
             {"linux.nvdimm-bad-bad-handle": "answered State 0x1, DSM status 0, expected State 0x1, DSM status 2"}),
            ("other version answered", 0, ("bad-version state 80000001", "bad-version state 00000001"),
             {"linux.nvdimm-bad-bad-version": "answered State 0x1, expected State 0x80000001"}),
            ("bad write reaches the block beyond the response", 0,
             ("write-past-area changed-bytes 2", "write-past-area changed 0x2000 00 41\n"
                                                 "PMX-LINUX nvdimm bad write-past-area changed-bytes 3"),
             {"linux.nvdimm-bad-write-past-area": "3 byte(s) of the block changed, beyond the response:"
                                                  " ['0x2000 00->41']"}),
            ("refusal writes past the response's status", 0,
             ("unknown-function changed-bytes 2", "unknown-function changed 0x3024 00 01\n"
                                                  "PMX-LINUX nvdimm bad unknown-function changed-bytes 3"),
             {"linux.nvdimm-bad-unknown-function": "['0x3024 00->01']"}),
            ("bad write reaches the labels", 0, (f"after-bad-input bytes 131072 md5 {NVDIMM_MD5}",
                                                 "after-bad-input bytes 131072 md5 41414141414141414141414141414141"),
             {"linux.nvdimm-labels-unchanged": "41414141414141414141414141414141 after it"}),
            ("a second SMI with no mark served again", 0, ("once second-smi changed-bytes 0",
                                                            "once second-smi changed 0x3010 01 02\n"
                                                            "PMX-LINUX nvdimm once second-smi changed-bytes 1"),
             {"linux.nvdimm-served-once": "the second SMI, with no mark: 1 byte(s) of the block changed"}),
            ("namespace gone after the reset", 1, (f'"uuid":"{NVDIMM_UUID}"', '"uuid":"00000000-0000-0000-0000-000000000000"'),
             {"linux.nvdimm-namespace-after-reset": "not " + NVDIMM_UUID}),
            ("labels changed over the reset", 1, (f"read-labels bytes 131072 md5 {NVDIMM_MD5}",
                                                  "read-labels bytes 131072 md5 fcd6bcb56c1689fcef28b57c22475bad"),
             {"linux.nvdimm-namespace-after-reset": "fcd6bcb56c1689fcef28b57c22475bad after it"}),
            ("an nfit error", 1, ("PMX-LINUX acpi-messages 0", "PMX-LINUX nvdimm-message <3>nfit ACPI0012:00: "
                                                               "SPA 1 missing DCR 1\nPMX-LINUX acpi-messages 0"),
             {"linux.nvdimm-messages": "SPA 1 missing DCR 1", "linux.output-complete": "last line"}),
        ]
        for case, boot, (old, new), expected in cases:
            with self.subTest(case):
                outputs = [NVDIMM_OUTPUT, AFTER_RESET_OUTPUT]
                self.assertIn(old, outputs[boot])
                outputs[boot] = outputs[boot].replace(old, new)
                if case == "an nfit error":
                    # The count line above the end marker says 0 while a message came: init's own output is trusted.
                    outputs[boot] = outputs[boot].replace("nvdimm-messages 0\nPMX-LINUX end", "nvdimm-messages 1")
                fails = failing(check_nvdimm(*outputs))
                self.assertEqual(set(fails), set(expected), fails)
                for name, text in expected.items():
                    self.assertIn(text, fails[name])

    def test_no_reboot_or_no_run_fails_without_raising(self):
        fails = failing(check_nvdimm(second=""))
        self.assertEqual(set(fails), {"linux.nvdimm-namespace-after-reset", "linux.nvdimm-messages",
                                      "linux.acpi-messages", "linux.output-complete"})
        self.assertIn("no run of init in the log ran nvdimm-after-reset", fails["linux.nvdimm-namespace-after-reset"])
        verdicts = judge("", "nvdimm", "nvdimm-bad-input", address=None)
        self.assertTrue(verdicts and all(result.verdict == "FAIL" for result in verdicts))
        self.assertIn("the kernel never started", verdicts[0].detail)

    def test_health_only_platform_offers_no_label_commands(self):
        def check(output: str) -> dict:
            return failing(judge(serial(output), "nvdimm-health-only", address=None))

        self.assertEqual(check(HEALTH_ONLY_OUTPUT), {})
        # (case, (old, new), {failing verdict: text its detail must hold})
        cases = [
            ("label commands offered", ("commands smart cmd_call", "commands smart get_data cmd_call"),
             {"linux.nvdimm-commands": "and no label command"}),
            ("labels read", ("read-labels status 0 stderr read 0 nmem", "read-labels status 0 stderr read 1 nmem"),
             {"linux.nvdimm-health-only-labels": "expected neither to reach nmem0's labels"}),
        ]
        for case, (old, new), expected in cases:
            with self.subTest(case):
                self.assertIn(old, HEALTH_ONLY_OUTPUT)
                fails = check(HEALTH_ONLY_OUTPUT.replace(old, new))
                self.assertEqual(set(fails), set(expected), fails)
                for name, text in expected.items():
                    self.assertIn(text, fails[name])


if __name__ == "__main__":
    unittest.main()
