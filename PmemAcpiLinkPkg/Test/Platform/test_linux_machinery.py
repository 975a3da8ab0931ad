#!/usr/bin/env python3
# Tests of the Linux scenarios' machinery: the one rule of the runner (each
# scenario in the last run that ran it, the run verdicts once), the table's
# integrity (every record whole, the plans of boots, the needs adding up, the
# numbers file), and init and the scenarios' scripts in busybox sh. No QEMU
# and no network.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run: python3 -m unittest PmemAcpiLinkPkg/Test/Platform/test_linux_machinery.py"""
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from Harness import linux  # noqa: E402
from LinuxClient import common, record, runs, table  # noqa: E402
from LinuxScenarios import bad_input, nvdimm_bad_input  # noqa: E402

SCENARIOS = table.SCENARIOS
INIT = table.INIT
READ_BLOCK = table.script("read-block")
# Every shell script of the initramfs but init: the scenarios' and the libraries they source.
SCRIPTS = [file.source for file in table.scripts()]


def failing(results: list) -> dict:
    return {result.name: result.detail for result in results if result.verdict != "PASS"}


def marked(name: str, lines: str = "") -> str:
    """An init run that ran one scenario, with its lines."""
    return (f"PMX-LINUX begin\nPMX-LINUX scenario {name}\n{lines}PMX-LINUX acpi-messages 0\n"
            "PMX-LINUX nvdimm-messages 0\nPMX-LINUX end\n")


def probe_record(name: str, *verdicts, needs_before: str = "") -> record.LinuxScenario:
    """A record whose one verdict reports the lines of its segment, and what before() found."""
    def check(lines, context):
        earlier = context.before(needs_before) if needs_before else None
        return True, f"{lines} {earlier}"
    return record.LinuxScenario(name, name, parse=lambda segment: segment.tagged("line"),
                                verdicts=verdicts or (record.Verdict(f"linux.{name}", check),),
                                run_verdicts=(common.OUTPUT_COMPLETE,))


class RunnerTest(unittest.TestCase):
    """The one rule: a scenario's own lines of the last run that ran it; run verdicts once."""

    def test_last_run_that_ran_it_and_what_ran_before(self):
        first, second = probe_record("first"), probe_record("second", needs_before="first")
        log = (marked("first", "PMX-LINUX line a\n") + "firmware text\n" + marked("second", "PMX-LINUX line b\n")
               + marked("first", "PMX-LINUX line c\n"))
        found = {result.name: result for result in runs.judge(log, record.OsPlan((first, second)), None)}
        # first in its last run; second's before() finds first's run before it, not the later one.
        self.assertEqual(found["linux.first"].detail, "['c'] None")
        self.assertEqual(found["linux.second"].detail, "['b'] ['a']")
        # One run verdict for both, over the two runs they were judged in: second's that stopped counts.
        self.assertEqual(found["linux.output-complete"].verdict, "PASS")
        stopped = log.replace("PMX-LINUX line b\nPMX-LINUX acpi-messages 0\nPMX-LINUX nvdimm-messages 0\nPMX-LINUX end",
                              "PMX-LINUX line b")
        (complete,) = [r for r in runs.judge(stopped, record.OsPlan((first, second)), None)
                       if r.name == "linux.output-complete"]
        self.assertEqual(complete.verdict, "FAIL")
        self.assertIn("init ran to its end marker", complete.detail)
        self.assertIn("init stopped early, last line: PMX-LINUX line b", complete.detail)

    def test_a_scenario_no_run_ran_fails_with_its_run(self):
        # In the same boot: the run that ran the other one shows why; in a boot of its own: that boot is missing.
        first, absent = probe_record("first"), probe_record("absent")
        same = failing(runs.judge(marked("first"), record.OsPlan((first, absent)), None))
        self.assertEqual(set(same), {"linux.absent"})
        self.assertIn("no run of init in the log ran absent (pmx.scenario=); the last: init reached its end",
                      same["linux.absent"])
        later = failing(runs.judge(marked("first"), record.OsPlan((first,), after_reset=record.OsPlan((absent,))),
                                   None))
        self.assertEqual(set(later), {"linux.absent", "linux.output-complete"})

    def test_a_verdict_that_breaks_fails_alone_and_names_repeat_nowhere(self):
        broken = probe_record("broken", record.Verdict("linux.broken", lambda lines, context: 1 / 0),
                              record.Verdict("linux.fine", lambda lines, context: (True, "")))
        found = {result.name: result for result in runs.judge(marked("broken"), record.OsPlan((broken,)), None)}
        self.assertEqual(found["linux.broken"].verdict, "FAIL")
        self.assertIn("ZeroDivisionError", found["linux.broken"].detail)
        self.assertEqual(found["linux.fine"].verdict, "PASS")
        with self.assertRaisesRegex(ValueError, "linux.twice"):
            runs.judge("", record.OsPlan((probe_record("a", record.Verdict("linux.twice", None)),
                                          probe_record("b", record.Verdict("linux.twice", None)))), None)


class TableTest(unittest.TestCase):
    def test_every_record_is_whole(self):
        for scenario in table.RECORDS:
            with self.subTest(scenario.name):
                self.assertTrue(table.script(scenario.name).is_file())
                names = [v.name for v in scenario.verdicts] + [v.name for v in scenario.run_verdicts]
                self.assertEqual(len(names), len(set(names)), names)
                # make run says what each scenario found.
                self.assertTrue(scenario.shown)
                self.assertLessEqual(set(scenario.shown), set(names))
                for name in scenario.boot.after_reset:
                    self.assertIn(name, SCENARIOS)
        self.assertEqual(len(SCENARIOS), len(table.RECORDS))

    def test_plans_of_boots(self):
        # The exchange chain: one boot on the most processors any of its scenarios needs.
        chain = table.plan(("exchange", "load", "bad-input"))
        self.assertEqual(chain.command_line(),
                         "console=ttyS0 efi=debug iomem=relaxed pmx.scenario=exchange,load,bad-input")
        self.assertEqual((chain.machine(), len(chain.boots()), chain.loader), ((4, None), 1, record.SHELL))
        # nvdimm resets the machine, and the next boot runs nvdimm-after-reset in the same process.
        labels = table.plan(("nvdimm", "nvdimm-bad-input"))
        self.assertEqual([boot.command_line() for boot in labels.boots()], [
            "console=ttyS0 efi=debug iomem=relaxed pmx.scenario=nvdimm,nvdimm-bad-input pmx.end=reboot",
            "console=ttyS0 efi=debug iomem=relaxed pmx.scenario=nvdimm-after-reset"])
        self.assertEqual([r.name for r in labels.records()], ["nvdimm", "nvdimm-bad-input", "nvdimm-after-reset"])
        self.assertEqual(table.plan(("read-block",)).loader, record.PROBE)
        with self.assertRaisesRegex(ValueError, "one loader"):
            table.plan(("read-block", "exchange"))
        with self.assertRaises(KeyError):
            table.plan(("read-blok",))
        self.assertEqual(table.initramfs(labels.records()).modules, ("libnvdimm", "nfit", "nd_btt", "nd_pmem"))
        self.assertEqual(table.initramfs(chain.records()).modules, ("efivarfs",))

    def test_needs_and_boots_add_up(self):
        disk = record.Disk("swap", 512)
        one = record.LinuxScenario("one", "", None, (), boot=record.OsBoot(
            cpus=2, kernel_words=("crashkernel=256M",), disks=(disk,), qmp=(record.QmpAction("SUSPEND", "system_wakeup"),),
            next_process=record.NextProcess(("two",), memory_mib=4096, kernel_words=("resume=/dev/vda",))),
            needs=record.Needs(modules=("virtio_blk",)))
        two = record.LinuxScenario("two", "", None, (), boot=record.OsBoot(memory_mib=2048, disks=(disk,)),
                                   needs=record.Needs(modules=("virtio_blk", "efivarfs")))
        plan = record.OsPlan.of((one, two), {"two": two})
        self.assertEqual((plan.cpus, plan.memory_mib, plan.disks, plan.kernel_words), (2, 2048, (disk,),
                                                                                       ("crashkernel=256M",)))
        self.assertEqual(plan.next_process.command_line(),
                         "console=ttyS0 efi=debug iomem=relaxed pmx.scenario=two resume=/dev/vda")
        self.assertEqual(plan.next_process.memory_mib, 4096)
        self.assertEqual([boot is plan.next_process for boot in plan.boots()], [False, True])
        self.assertEqual((one.needs + two.needs).modules, ("virtio_blk", "efivarfs"))
        with self.assertRaisesRegex(ValueError, "next process"):
            record.OsPlan.of((one, one), {"two": two})

    def test_the_scripts_send_what_the_records_expect(self):
        cases = re.findall(r"^([a-z-]+) \$", table.script("bad-input").read_text(), re.M)
        self.assertEqual(cases, list(bad_input.MALFORMED_STATUS))
        script = table.script("nvdimm-bad-input").read_text()
        self.assertEqual(re.findall(r"^([a-z-]+) \$", script, re.M), list(nvdimm_bad_input.BAD_STATUS))
        self.assertEqual(re.findall(r"^tool (os-[a-z-]+) ", script, re.M), list(nvdimm_bad_input.OS_REFUSED))

    def test_every_number_is_used_and_no_script_uses_an_unknown_one(self):
        numbers = table.numbers()
        texts = ["\n".join(line for line in path.read_text().splitlines() if not line.lstrip().startswith("#"))
                 for path in (INIT, *SCRIPTS)]
        for name in numbers:
            self.assertTrue(any(re.search(rf"\b{name}\b", text) for text in texts), name)
        used = {name for text in texts for name in re.findall(r"\$\{?([A-Z][A-Z0-9_]+)\b", text)}
        self.assertLessEqual(used, set(numbers) | {"PATH"})


class InitScriptTest(unittest.TestCase):
    def run_init_function(self, name: str, call: str) -> str:
        """One of init's shell functions, run in busybox sh with the numbers file sourced."""
        function = re.search(rf"^{name}\(\) \{{$.*?^\}}$", table.INIT.read_text(), re.M | re.S).group(0)
        with tempfile.TemporaryDirectory() as scratch:
            numbers = pathlib.Path(scratch, "numbers")
            numbers.write_bytes(table.numbers_file())
            result = subprocess.run([str(linux.BUSYBOX), "sh", "-c", f'. {numbers}\n{function}\n{call}'],
                                    capture_output=True, text=True, env={"PATH": scratch})
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    @unittest.skipUnless(linux.BUSYBOX.is_file(), "needs busybox-static")
    def test_block_samples_are_the_ones_the_verdicts_read(self):
        printed = self.run_init_function("block_samples", 'reader() { echo "$1 $(($2))"; }; block_samples reader')
        samples = [(label, int(offset)) for label, offset in (line.split() for line in printed.splitlines())]
        self.assertEqual(samples, list(common.SAMPLES))
        self.assertEqual(samples[:2], [("head", 0), ("tail", 262372)])
        unwritten = sorted(offset for label, offset in samples if label == "unwritten")
        # Next to both signatures, and nothing inside them or past the zeroed 262,380 bytes.
        self.assertIn(8, unwritten)
        self.assertIn(262372 - 8, unwritten)
        self.assertTrue(all(8 <= offset and offset + 8 <= 262372 for offset in unwritten))
        # Both scenarios that read them do so with their own reader.
        for script in (READ_BLOCK, table.script("exchange")):
            with self.subTest(script=str(script)):
                self.assertRegex(script.read_text(), r"(?m)^(\[ -z \"\$addr\" \] \|\| )?block_samples read8$")

    @unittest.skipUnless(linux.BUSYBOX.is_file(), "needs busybox-static")
    def test_init_finds_the_patched_name_in_a_table(self):
        # init's scan_table on tables made here: a header, then AML bytes.
        function = re.search(r"^scan_table\(\) \{$.*?^\}$", INIT.read_text(), re.M | re.S).group(0)

        def table(body: bytes) -> bytes:
            data = bytearray(b"SSDT" + (36 + len(body)).to_bytes(4, "little") + b"\x01\x00PMXLNKPMXEXCH\x00"
                             + bytes(12) + body)
            data[9] = -sum(data) % 256
            return bytes(data)

        device = b"\x5b\x82\x1ePMXL\x08_HID\x0dPMXL0001\x00"
        name = b"\x08PMXA\x0c"
        # (case, table, what scan_table prints)
        cases = [
            ("patched", table(device + name + (0x7E79E000).to_bytes(4, "little")),
             "t PMXLNK PMXEXCH 68 0 1 58 2121916416 0 1"),
            ("unpatched", table(device + name + (0xC0DEFA11).to_bytes(4, "little")),
             "t PMXLNK PMXEXCH 68 0 1 58 3235838481 1 1"),
            ("twice", table(name + b"\x00\x10\x00\x00" + device + name + b"\x00\x20\x00\x00"),
             "t PMXLNK PMXEXCH 78 0 2 36 4096 0 1"),
            ("neither name nor device", table(b"\x08PMXB\x0c\x00\x10\x00\x00"), ""),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            for case, data, expected in cases:
                with self.subTest(case):
                    path = pathlib.Path(scratch, "t")
                    path.write_bytes(data)
                    result = subprocess.run([str(linux.BUSYBOX), "sh", "-c", f'{function}\nscan_table "$1"', "sh",
                                             str(path)], capture_output=True, text=True,
                                            env={"PATH": str(pathlib.Path(scratch, "bin"))})
                    self.assertEqual(result.stdout.strip(), expected, result.stderr)

    @unittest.skipUnless(linux.BUSYBOX.is_file(), "needs busybox-static")
    def test_init_every_scenario_and_the_numbers_parse_in_busybox_sh(self):
        with tempfile.TemporaryDirectory() as scratch:
            numbers = pathlib.Path(scratch, "numbers")
            numbers.write_bytes(table.numbers_file())
            for script in [table.INIT, numbers, *SCRIPTS]:
                with self.subTest(script=str(script)):
                    result = subprocess.run([str(linux.BUSYBOX), "sh", "-n", str(script)], capture_output=True,
                                            text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
