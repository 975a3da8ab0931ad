#!/usr/bin/env python3
# Tests of the harness's shared parts where a mistake would let a broken run
# pass: the launcher's bound on a QEMU that never ends, the machine's
# options, the scheduler's bounds and its handling of a broken worker, the
# scenario runner after a failed boot, and the summary's exact suite names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Harness.test_harness"""
import contextlib
import io
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from Harness import boot, machine, observe, results, scheduler
from Harness.firmware import Firmware
from Harness.scenario import Run, Scenario, completed, run

SUMMARIZE = pathlib.Path(__file__).resolve().parents[3] / "tools" / "summarize.py"


class BoundedBoot(unittest.TestCase):
    """A QEMU that hangs, fails or cannot start ends the boot with its reason, and the boot's verdict fails."""

    def boot_with(self, qemu: str):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        root = pathlib.Path(scratch.name)
        (root / "CODE.fd").write_bytes(b"")
        (root / "VARS.fd").write_bytes(b"")
        fake = root / "qemu"
        fake.write_text(f"#!/bin/sh\n{qemu}\n")
        fake.chmod(0o755)
        firmware = Firmware(root / "CODE.fd", root / "VARS.fd")
        with mock.patch.object(machine, "QEMU", str(fake) if qemu else str(root / "absent")):
            return boot.boot(root / "work", 0, {}, [boot.shell("end", "reset -s")], root / "vars.fd",
                             firmware=firmware, timeout_s=1)

    def test_every_way_of_not_ending_is_named(self):
        cases = (("hangs", "exec sleep 60", "no shutdown within 1 s"),
                 ("fails", "echo 'could not open pflash' >&2; exit 3", "QEMU exited with 3: could not open pflash"),
                 ("absent", "", "QEMU did not start"))
        for name, qemu, reason in cases:
            with self.subTest(name):
                log = self.boot_with(qemu)
                self.assertIn(reason, log.error)
                self.assertFalse(log.ended)
                (result,) = completed("end")(Run([log]))
                self.assertEqual(result.verdict, "FAIL")
                self.assertIn(reason, result.detail)


class MachineOptions(unittest.TestCase):
    def test_smm_machine(self):
        command = machine.Machine(machine.Pflash(pathlib.Path("C.fd"), pathlib.Path("V.fd"), secure=True),
                                  smm=True, memory_mib=6144, cpus=4, serial=["a", "b"]).command()
        self.assertEqual(command[command.index("-machine") + 1], "q35,accel=tcg,smm=on")
        self.assertEqual(command[command.index("-smp") + 1], "4")
        self.assertIn("driver=cfi.pflash01,property=secure,value=on", command)
        self.assertIn("if=pflash,format=raw,readonly=on,file=C.fd", command)
        self.assertEqual([command[i + 1] for i, o in enumerate(command) if o == "-serial"], ["file:a", "file:b"])
        self.assertIn("-no-reboot", command)

    def test_virtio_disks_and_the_qmp_socket(self):
        pflash = machine.Pflash(pathlib.Path("C.fd"), pathlib.Path("V.fd"))
        command = machine.Machine(pflash, disks=["swap.img"], events=True).command(pathlib.Path("/tmp/q/qmp.sock"))
        at = command.index("file=swap.img,if=none,id=disk0,format=raw")
        self.assertEqual(command[at - 1:at + 3], ["-drive", "file=swap.img,if=none,id=disk0,format=raw",
                                                  "-device", "virtio-blk-pci,drive=disk0"])
        self.assertEqual(command[command.index("-qmp") + 1], "unix:/tmp/q/qmp.sock,server=on,wait=off")
        self.assertNotIn("-qmp", machine.Machine(pflash).command(pathlib.Path("/tmp/q/qmp.sock")))

    def test_a_disk_keeps_what_a_process_wrote(self):
        with tempfile.TemporaryDirectory() as scratch:
            image = pathlib.Path(scratch, "disks", "swap.img")
            machine.create_disk(image, 4)
            self.assertEqual(image.stat().st_size, 4 << 20)
            with open(image, "r+b") as disk:
                disk.write(b"SWAPSPACE2")
            machine.create_disk(image, 8)
            self.assertEqual((image.stat().st_size, image.read_bytes()[:10]), (4 << 20, b"SWAPSPACE2"))

    def test_plain_machine_has_no_smm_and_reboots_when_asked(self):
        command = machine.Machine(machine.Pflash(pathlib.Path("C.fd"), pathlib.Path("V.fd")), reboot=True).command()
        self.assertEqual(command[command.index("-machine") + 1], "q35,accel=tcg")
        self.assertNotIn("-no-reboot", command)
        self.assertFalse(any("secure" in option for option in command))


class PlatformLog(unittest.TestCase):
    def test_the_last_boot_runs_from_its_sec_to_the_end(self):
        # A power-on boot, a reset, the boot with the DXE phase (an MM driver's line in its PEI), an S3 resume.
        first = "SecCoreStartupWithStack(0x1, 0x2)\nPMX-X PASS a: first boot\nLoading DXE CORE at 0x1\nreset\n"
        last = ("SecCoreStartupWithStack(0x1, 0x2)\nPMX-SMM PASS handler: in PEI\nLoading DXE CORE at 0x2\n"
                "PMX-X PASS a: second boot\nSecCoreStartupWithStack(0x1, 0x2)\nS3 resume\n")
        self.assertEqual(observe.last_boot(first + last), last)
        unmarked = "Loading DXE CORE at 0x2\nno SEC line\n"
        self.assertEqual(observe.last_boot(unmarked), unmarked)
        self.assertEqual(observe.last_boot("RELEASE: PMX-X PASS a: nothing of the firmware's own\n"), "")


class Scheduler(unittest.TestCase):
    def test_bounded_by_cores_and_memory(self):
        cases = ((8, 6144, 2, 24576, 2), (8, 6144, 16, 24576, 3), (8, 6144, 16, 1024, 1), (1, 256, 16, 24576, 1))
        for count, guest, cores, memory, expected in cases:
            with self.subTest(cores=cores, memory=memory):
                self.assertEqual(scheduler.workers(count, guest, cores, memory), expected)
        # A guest's virtual CPUs are host threads: 4-CPU guests take 4 cores each.
        for count, cores, expected in ((8, 2, 1), (8, 15, 3), (2, 16, 2)):
            with self.subTest(guest_cpus=4, cores=cores):
                self.assertEqual(scheduler.workers(count, 256, cores, 24576, guest_cpus=4), expected)

    def test_a_broken_worker_is_a_failed_verdict_and_the_others_go_on(self):
        def broken():
            raise RuntimeError("worker broke")
        outcomes = scheduler.run_all([("good", 1, lambda: [results.verdict("x", True)]), ("bad", 2, broken)], 256)
        self.assertEqual([r.verdict for r in outcomes["good"]], ["PASS"])
        (failed,) = outcomes["bad"]
        self.assertEqual((failed.name, failed.verdict), ("bad.harness", "FAIL"))
        self.assertIn("worker broke", failed.detail)


class ScenarioRunner(unittest.TestCase):
    def test_stops_after_a_failed_boot_and_keeps_only_failures(self):
        booted = []

        def boot_one(index, spec):
            booted.append(index)
            return boot.BootLog(error="no shutdown within 1 s")

        def absent_text(_run):
            return [results.verdict("line-absent", True), results.verdict("line-present", False)]

        def broken(_run):
            raise KeyError("nothing")
        scenario = Scenario("two", "two boots", [[boot.shell("a")], [boot.shell("b")]],
                            [completed(), absent_text, broken])
        _, found = run(scenario, boot_one)
        self.assertEqual(booted, [0])
        self.assertEqual([(r.name, r.verdict) for r in found],
                         [("two.boot-0", "FAIL"), ("two.line-present", "FAIL"), ("two.harness", "FAIL")])


def quietly(function, *args, **options):
    with contextlib.redirect_stdout(io.StringIO()):
        return function(*args, **options)


class Summary(unittest.TestCase):
    def summarize(self, directory: pathlib.Path, *suites: str) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, str(SUMMARIZE), str(directory), *suites],
                              capture_output=True, text=True)

    def test_suites_by_exact_name(self):
        with tempfile.TemporaryDirectory() as scratch:
            directory = pathlib.Path(scratch)
            self.assertEqual(quietly(results.write, directory, "platform-smm-debug", [results.verdict("a", True)]), 0)
            (directory / "platform.json").write_text("{")   # crashed while writing
            summary = self.summarize(directory, "platform", "platform-smm-debug", "ovmf")
            self.assertEqual(summary.returncode, 1)
            self.assertIn("FAILED platform: recorded no result", summary.stdout)
            self.assertIn("FAILED ovmf: recorded no result", summary.stdout)
            self.assertEqual(summary.stdout.splitlines()[-1], "1 passed, 2 failed")
            # A declared skip is counted after the two counts CI reads.
            (directory / "platform.json").unlink()
            quietly(results.write, directory, "python", [results.verdict("a", True), results.Result("b", results.SKIP)],
                    may_skip={"b": "declared"})
            summary = self.summarize(directory, "platform-smm-debug", "python")
            self.assertEqual((summary.returncode, summary.stdout.splitlines()[-1]), (0, "2 passed, 0 failed, 1 skipped"))

    def test_one_record_per_suite(self):
        with tempfile.TemporaryDirectory() as scratch:
            directory = pathlib.Path(scratch)
            status = quietly(results.write, directory, "ovmf", [
                results.verdict("a", True), results.verdict("b", False, "why"), results.Result("c.d", results.SKIP, "no tool")],
                may_skip={"c": "declared"})
            self.assertEqual(status, 1)
            self.assertEqual(json.loads((directory / "ovmf.json").read_text()),
                             {"suite": "ovmf", "passed": 1, "failed": 1, "skipped": 1, "failures": ["b"]})
            self.assertEqual(results.line("ovmf", results.verdict("b", False, "two\nlines")), "FAIL ovmf b: two lines")
            # A skip that no declaration allows fails, a prefix that is no whole name part allows nothing.
            for may_skip in ({}, {"c.": "not a name"}, {"c.d.e": "too long"}):
                with self.subTest(may_skip=may_skip):
                    status = quietly(results.write, directory, "python", [
                        results.verdict("a", True), results.Result("c.d", results.SKIP, "no tool")], may_skip=may_skip)
                    self.assertEqual(status, 1)
                    self.assertEqual(json.loads((directory / "python.json").read_text()),
                                     {"suite": "python", "passed": 1, "failed": 1, "skipped": 0, "failures": ["c.d"]})
            # What a suite booted is named in its record and in a line.
            output = io.StringIO()
            with contextlib.redirect_stdout(output):
                results.write(directory, "platform", [results.verdict("a", True)], assets=("ndctl 76-1",))
            self.assertEqual(json.loads((directory / "platform.json").read_text())["assets"], ["ndctl 76-1"])
            self.assertIn("platform: booted ndctl 76-1\n", output.getvalue())
            # A suite that checked nothing did not pass.
            self.assertEqual(quietly(results.write, directory, "empty", []), 1)


if __name__ == "__main__":
    unittest.main()
