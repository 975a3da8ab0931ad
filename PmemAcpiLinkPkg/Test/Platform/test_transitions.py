#!/usr/bin/env python3
# Tests of the transitions' records (S3, kexec, kdump, S4, S3 on the NVDIMM
# reference) on logs recorded on the platforms (TransitionLogs/<case>/: each
# QEMU process's init lines of COM1, the SMM consumer's and OVMF's S3
# resume lines of its platform log, its QMP events), and on copies with one
# fault each, each failing the verdict that names it. The negative S4 case
# is a recorded resume with another memory size, whose image Linux refused.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run: python3 -m unittest PmemAcpiLinkPkg/Test/Platform/test_transitions.py"""
import dataclasses
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from Harness.boot import BootLog  # noqa: E402
from LinuxClient import runs, table, transition  # noqa: E402

LOGS = pathlib.Path(__file__).resolve().parent / "TransitionLogs"
# (recorded case, the Linux scenarios of its platform scenario)
CASES = {
    "s3-kexec": ("s3", "kexec", "kexec-after"),
    "kdump": ("kdump", "kdump-crash"),
    "s4": ("s4",),
    "nvdimm-s3": ("nvdimm-s3",),
}


def recorded(case: str) -> list:
    """The BootLog of each QEMU process of a recorded case."""
    logs = []
    for com1 in sorted((LOGS / case).glob("com1-*.log")):
        index = com1.stem.split("-")[1]
        events = [line.split() for line in (LOGS / case / f"events-{index}.txt").read_text().splitlines()]
        logs.append(BootLog(com1=com1.read_text(), debug=(LOGS / case / f"debug-{index}.log").read_text(),
                            events=[(float(seconds), name) for seconds, name in events]))
    return logs


def judged(logs: list, names: tuple) -> dict:
    """name: Result of the scenarios' verdicts on the processes' logs, at the address the SMM consumer captured."""
    address = transition.smm_address(logs[-1])
    results = runs.judge("".join(log.com1 for log in logs), table.plan(names), address, logs)
    return {result.name: result for result in results}


def edited(logs: list, process: int, port: str, old: str, new: str) -> list:
    """The logs with a text of one process's COM1 or platform log replaced wherever it occurs."""
    text = getattr(logs[process], port)
    assert old in text, old
    return [dataclasses.replace(log, **{port: text.replace(old, new)}) if index == process else log
            for index, log in enumerate(logs)]


class RecordedTransitions(unittest.TestCase):
    def test_every_verdict_passes_on_the_recorded_boots(self):
        for case, names in CASES.items():
            with self.subTest(case):
                found = judged(recorded(case), names)
                expected = {verdict.name for record in table.plan(names).records() for verdict in record.verdicts}
                self.assertLessEqual(expected, set(found))
                self.assertEqual({name: result.detail for name, result in found.items() if result.verdict != "PASS"},
                                 {})

    def test_faults_fail_the_verdict_that_names_them(self):
        s3_kexec, kdump, s4, nvdimm = (recorded(case) for case in ("s3-kexec", "kdump", "s4", "nvdimm-s3"))
        # (case, logs, names, the verdict that must fail, a word of its detail)
        cases = [
            ("a request served during the resume", edited(s3_kexec, 0, "com1",
             "PMX-LINUX transition changed-bytes before-resumed 0",
             "PMX-LINUX transition changed before-resumed 0x150 f3 f4\nPMX-LINUX transition changed-bytes"
             " before-resumed 1"), CASES["s3-kexec"], "linux.s3-no-request-during-resume", "APM port"),
            ("no wake-up", [dataclasses.replace(s3_kexec[0], events=[(0.0, "SUSPEND"), (1.0, "SHUTDOWN")])],
             CASES["s3-kexec"], "linux.s3-suspended", "expected SUSPEND then WAKEUP"),
            ("OVMF's resume path missing", edited(s3_kexec, 0, "debug", "S3ResumeExecuteBootScript", "S3Resume"),
             CASES["s3-kexec"], "linux.s3-suspended", "S3ResumeExecuteBootScript"),
            ("another SSDT after kexec", edited(s3_kexec, 0, "com1",
             "PMX-LINUX transition mark second-kernel", "PMX-LINUX transition ssdt after SSDT2 pmxa=1 value=0x1000"
             " checksum=0 placeholder=0\nPMX-LINUX transition mark second-kernel"), CASES["s3-kexec"],
             "linux.kexec-same-address", "in the second kernel none"),
            ("kexec -e returned", edited(s3_kexec, 0, "com1", "PMX-LINUX handover kexec",
             "PMX-LINUX transition status kexec-exec 1 kexec: no kernel loaded"), CASES["s3-kexec"],
             "linux.kexec-loaded", "kexec -e returned"),
            ("SMM's count started over", edited(s3_kexec, 0, "com1", "response boot 00000001 5f494e49 a0b6b1b6"
             " 00000000 000003f8", "response boot 00000001 5f494e49 a0b6b1b6 00000000 00000001"),
             CASES["s3-kexec"], "linux.kexec-ini-exchange", "expected one more"),
            ("the crash kernel's exchange unanswered", edited(kdump, 0, "com1",
             "transition answer in-crash-2 4294967293", "transition answer in-crash-2 error"), CASES["kdump"],
             "linux.kdump-aml-exchanges", "expected"),
            ("the old boot's SMM answered after the resume", edited(s4, 1, "debug",
             "0x50000004: status 0x1, served 8", "0x50000004: status 0x1, served 9"), CASES["s4"],
             "linux.s4-answered-by-new-smm", "logged 9"),
            ("the block as the new boot left it", edited(s4, 1, "com1",
             "transition digest resumed 17d7dd010c01784e6f96db762027a9b4",
             "transition digest resumed 7448c1a24e1a5743ad024693b05d3a3d"), CASES["s4"],
             "linux.s4-block-restored", "after the resume 7448c1a2"),
            ("no hibernation", [dataclasses.replace(s4[0], events=[(0.0, "SHUTDOWN")]), s4[1]], CASES["s4"],
             "linux.s4-hibernated", "QMP events"),
            ("the namespace lost in S3", edited(nvdimm, 0, "com1", "PMX-LINUX nvdimm json list-N-after",
             "PMX-LINUX nvdimm json list-N-before"), CASES["nvdimm-s3"], "linux.nvdimm-s3-namespace",
             "after the resume []"),
        ]
        for case, logs, names, name, word in cases:
            with self.subTest(case):
                result = judged(logs, names)[name]
                self.assertEqual(result.verdict, "FAIL", result.detail)
                self.assertIn(word, result.detail)

    def test_a_resume_with_another_memory_size_fails_and_names_why(self):
        # The second process had 4 GiB instead of 6: Linux refused the image and booted fresh, though the new
        # boot's SMM consumer captured the same address; the hibernation itself was right.
        found = judged(recorded("s4-other-memory"), CASES["s4"])
        self.assertEqual(found["linux.s4-hibernated"].verdict, "PASS")
        refused = found["linux.s4-image-resumed"]
        self.assertEqual(refused.verdict, "FAIL")
        self.assertIn("Linux booted fresh", refused.detail)
        self.assertIn("Image mismatch", refused.detail)
        self.assertIn("Hibernate inconsistent memory map detected!", refused.detail)


if __name__ == "__main__":
    unittest.main()
