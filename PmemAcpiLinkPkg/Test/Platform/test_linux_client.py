#!/usr/bin/env python3
# Tests of the Linux scenarios' records beyond their folders' faults: the
# verdicts' names and details on read-block's, exchange's and nvdimm's
# recordings, output that stops early or is missing, another address. The
# runner, the table and the scripts: test_linux_machinery.py. No QEMU and no
# network.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Platform.test_linux_client"""
import unittest

from Platform import LinuxScenarios
from Platform.LinuxClient import record, runs, table
from Platform.LinuxScenarios import bad_input

SCENARIOS = table.SCENARIOS

ADDRESS = 0x7FF78000
# What the DXE consumer writes at both ends of the block: "PMX-HEAD", "PMX-TAIL".
HEAD_HEX = "0x50 0x4D 0x58 0x2D 0x48 0x45 0x41 0x44"
TAIL_HEX = "0x50 0x4D 0x58 0x2D 0x54 0x41 0x49 0x4C"
FILL_HEX = "0xAF 0xAF 0xAF 0xAF 0xAF 0xAF 0xAF 0xAF"

FIRMWARE = ("\x1b[2J\x1b[01;01H\x1b[=3hShell> fs0:\\vmlinuz console=ttyS0 efi=debug iomem=relaxed"
            " pmem_acpi_link=0x7ff78000\r\nEFI stub: Loaded initrd from LINUX_EFI_INITRD_MEDIA_GUID device path\r\n"
            "[    0.000000] Linux version 6.1.0-59-amd64 (debian-kernel@lists.debian.org)\r\n"
            "[    2.070541] Run /init as init process\r\n")

# What init printed in a boot of Debian's OVMF with -m 6G, trimmed, with the
# block at 0x7ff78000 (65 pages; its tail signature at +0x400E4) and the
# signatures that a consumer would have written: read-block's recording.
INIT_OUTPUT = (LinuxScenarios.FOLDER / "read-block" / "recorded" / "com1-0.log").read_text()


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

    def test_another_published_address_fails_every_check_of_it(self):
        # The faults of read-block's recording are its folder's; here the firmware named another block.
        fails = failing(check(serial(), 0x7F77E000))
        expected = {"linux.address": "init used 0x7ff78000, the firmware published 0x7f77e000",
                    "linux.head-signature": "not at 0x7f77e000", "linux.tail-signature": "not at 0x7f7be0e4",
                    "linux.unwritten-bytes-zero": "offset 0x8 read at 0x7ff78008, not 0x7f77e008"}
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
# sample's SSDT, here given to QEMU with -acpitable, holding the block's
# address), trimmed; DriverType set to 3 in the responses, as the DXE consumer
# sets both bits: exchange's recording, whose faults its folders hold.
SMM_ADDRESS = 0x7E79E000
EXCHANGE_OUTPUT = (LinuxScenarios.FOLDER / "exchange" / "recorded" / "com1-0.log").read_text()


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


# The NVDIMM reference platform: the view that each NVDIMM scenario prints
# first, as nvdimm-answers' and nvdimm-tables' fixtures (test_nvdimm_answers.py)
# begin; ndctl's JSON is as ndctl 76.1 prints it, on one line.
NVDIMM_UUID = "5e1a2b3c-4d5e-4f60-8172-839405162738"
LIST_DH = ('[  {    "dev":"nmem0",    "id":"8086-0000cafe",    "handle":1,    "phys_id":0,    "health":{'
           '      "health_state":"ok",      "temperature_celsius":30.0,      "spares_percentage":95,'
           '      "alarm_temperature":false,      "alarm_spares":false,      "shutdown_state":"clean"    }  }]')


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


# The NVDIMM reference's boot that ran nvdimm and nvdimm-bad-input and ended
# with a warm reset, then the boot after it: nvdimm's recording.
NVDIMM_OUTPUT = (LinuxScenarios.FOLDER / "nvdimm" / "recorded" / "com1-0.log").read_text()
HEALTH_ONLY_OUTPUT = (LinuxScenarios.FOLDER / "nvdimm-health-only" / "recorded" / "com1-0.log").read_text()


def check_nvdimm(text: str = NVDIMM_OUTPUT) -> list:
    """The checks on one serial log of both boots."""
    return runs.judge(serial(text), table.plan(("nvdimm", "nvdimm-bad-input")), None)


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

    def test_no_reboot_or_no_run_fails_without_raising(self):
        fails = failing(check_nvdimm(NVDIMM_OUTPUT[:NVDIMM_OUTPUT.index("PMX-LINUX begin", 1)]))
        self.assertEqual(set(fails), {"linux.nvdimm-namespace-after-reset", "linux.nvdimm-messages",
                                      "linux.acpi-messages", "linux.output-complete"})
        self.assertIn("no run of init in the log ran nvdimm-after-reset", fails["linux.nvdimm-namespace-after-reset"])
        verdicts = judge("", "nvdimm", "nvdimm-bad-input", address=None)
        self.assertTrue(verdicts and all(result.verdict == "FAIL" for result in verdicts))
        self.assertIn("the kernel never started", verdicts[0].detail)


if __name__ == "__main__":
    unittest.main()
