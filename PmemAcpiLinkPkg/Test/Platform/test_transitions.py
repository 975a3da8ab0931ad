#!/usr/bin/env python3
# Tests of the transitions' verdicts on logs recorded on the platform
# (TransitionLogs/<transition>/, trimmed to the lines the verdicts read) and
# on copies of them edited to show one fault each: that a verdict passes on a
# transition that kept its promise and fails, naming why, on one that did
# not. The negative S4 case, a resume with another memory size, is a
# recorded log: Linux refused the image and booted fresh.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""python3 -m unittest test_transitions"""
import dataclasses
import pathlib
import re
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import transitions  # noqa: E402

LOGS = HERE / "TransitionLogs"
SCENARIOS = HERE / "LinuxInit" / "scenarios"


def recorded(name: str) -> list:
    return transitions.logs_in(LOGS / name)


def edited(logs: list, index: int = 0, com1=None, debug=None, events=None) -> list:
    """A copy of logs whose process index has its COM1 or platform log passed through a function, or other events."""
    logs = [dataclasses.replace(log) for log in logs]
    log = logs[index]
    logs[index] = dataclasses.replace(log, com1=com1(log.com1) if com1 else log.com1,
                                      debug=debug(log.debug) if debug else log.debug,
                                      events=events if events is not None else log.events)
    return logs


def verdicts(name: str, logs: list) -> dict:
    return {verdict: (passed, detail) for verdict, passed, detail in transitions.RECORDS[name].judge(logs)}


class Records(unittest.TestCase):
    def test_every_process_runs_scripts_that_exist_and_shows_verdicts_it_gives(self):
        for name, record in transitions.RECORDS.items():
            with self.subTest(name):
                for process in record.needs.processes:
                    for scenario in process.scenarios:
                        self.assertTrue((SCENARIOS / f"{scenario}.sh").is_file(), scenario)
                given = set(verdicts(name, recorded(name)))
                self.assertLessEqual(set(record.shown) | set(record.fails), given)

    def test_the_second_kernels_find_their_scripts_in_the_second_stage(self):
        for script, scenarios in (("kexec.sh", "kexec-after,exchange,load"), ("kdump.sh", "kdump-crash")):
            text = (SCENARIOS / script).read_text()
            self.assertIn(f"/{transitions.KERNEL_AT} --initrd=/{transitions.STAGE_AT}", text)
            self.assertIn(f"next_command_line {scenarios}", text)
        self.assertEqual(dict(transitions.INITRAMFS.inner)[transitions.STAGE_AT],
                         transitions.linux_client.INITRAMFS)


class RecordedLogs(unittest.TestCase):
    """Each transition as the platform ran it."""

    def test_kexec_kdump_s4_and_nvdimm_s3_hold(self):
        for name in ("kexec", "kdump", "s4", "nvdimm-s3"):
            with self.subTest(name):
                failed = {verdict: detail for verdict, (passed, detail) in verdicts(name, recorded(name)).items()
                          if not passed}
                self.assertEqual(failed, {})

    def test_s3_holds_but_for_the_request_served_again_at_resume(self):
        found = verdicts("s3", recorded("s3"))
        self.assertEqual(sorted(verdict for verdict, (passed, _) in found.items() if not passed),
                         ["linux.s3-no-request-during-resume", "linux.s3-served-count"])
        detail = found["linux.s3-no-request-during-resume"][1]
        self.assertIn("0x150 08->09", detail)   # the response's Served, one more with no exchange made
        self.assertIn("served 8 before the suspend, 10 at the first exchange after it", detail)

    def test_s3_with_an_smm_that_serves_only_pending_requests_holds(self):
        def no_replay(text: str) -> str:
            text = re.sub(r"^PMX-LINUX transition changed before-resumed .*\n", "", text, flags=re.M)
            text = text.replace("changed-bytes before-resumed 1", "changed-bytes before-resumed 0")
            # The exchanges after the resume, one served count lower each.
            for label, served in (("after-1", 10), ("after-2", 11)):
                line = re.search(rf"^PMX-LINUX exchange {label} .*$", text, re.M).group(0)
                text = text.replace(line, line.replace(f" {served:08x} 00000003 00000001", f" {served - 1:08x}"
                                                                                           " 00000003 00000001"))
            return text.replace("changed resumed-after 0x150 09 0b", "changed resumed-after 0x150 08 0a")
        found = verdicts("s3", edited(recorded("s3"), com1=no_replay))
        self.assertEqual({verdict: detail for verdict, (passed, detail) in found.items() if not passed}, {})

    def test_s4_resumed_with_another_memory_size_fails_and_names_why(self):
        found = verdicts("s4-other-memory", recorded("s4-other-memory"))
        passed, detail = found["linux.s4-image-resumed"]
        self.assertFalse(passed)
        self.assertRegex(detail, r"^Linux booted fresh \(boot id \S+, not the hibernated \S+\)")
        self.assertIn("Hibernate inconsistent memory map detected!", detail)
        self.assertIn("PM: hibernation: Image mismatch: architecture specific data", detail)
        # Nothing after the resume to judge: the block and the answers fail with it.
        self.assertFalse(found["linux.s4-block-restored"][0])
        self.assertFalse(found["linux.s4-answered-by-new-smm"][0])
        self.assertTrue(found["linux.s4-hibernated"][0])


class Faults(unittest.TestCase):
    """One fault in an otherwise good log, and the verdict that must name it."""

    def test_each_fault_fails_its_verdict(self):
        def replace(old: str, new: str):
            return lambda text: text.replace(old, new)

        def drop(pattern: str):
            return lambda text: re.sub(rf"^{pattern}.*\n", "", text, flags=re.M)

        stray = ("PMX-LINUX transition changed resumed-after 0x150 09 0b\n"
                 "PMX-LINUX transition changed resumed-after 0x2000 00 41\n")
        # (transition, process, change of COM1, of the platform log, other QMP events, verdict, in its detail)
        cases = [
            ("s3", 0, None, None, [(1.0, "SUSPEND"), (2.0, "SHUTDOWN")], "linux.s3-suspended", "expected SUSPEND then WAKEUP"),
            ("s3", 0, None, drop("SmmRestoreCpu"), None, "linux.s3-suspended", "SmmRestoreCpu"),
            ("s3", 0, replace("PMX-LINUX transition changed resumed-after 0x150 09 0b\n", stray), None, None,
             "linux.s3-block-kept", "0x2000 00->41"),
            ("s3", 0, replace("changed-bytes resumed-after 5", "changed-bytes resumed-after 40"), None, None,
             "linux.s3-block-kept", "did not list every changed byte"),
            ("s3", 0, replace("ssdt after SSDT pmxa=1 value=0x7e79e000", "ssdt after SSDT pmxa=1 value=0x7e7a0000"),
             None, None, "linux.s3-same-address", "after the resume 0x7e7a0000"),
            ("kexec", 0, replace("ssdt after SSDT pmxa=1 value=0x7e79e000", "ssdt after SSDT pmxa=1 value=0x7d000000"),
             None, None, "linux.kexec-same-address", "in the second kernel 0x7d000000"),
            ("kexec", 0, replace("transition boot-id after", "transition boot-id other"), None, None,
             "linux.kexec-second-kernel", "boot ids"),
            ("kexec", 0, replace("response boot 00000001 5f494e49 a0b6b1b6 00000000 00000008",
                                 "response boot 00000001 5f494e49 a0b6b1b6 00000000 00000001"), None, None,
             "linux.kexec-smm-carries-on", "1 at the second kernel's _INI"),
            ("kdump", 0, replace("answer in-crash-2 4294967293", "answer in-crash-2 error"), None, None,
             "linux.kdump-aml-exchanges", "None"),
            ("kdump", 0, drop("PMX-LINUX transition vmcore"), None, None, "linux.kdump-crash-kernel", "/proc/vmcore missing"),
            ("s4", 1, replace("transition boot-id after", "transition boot-id other"), None, None,
             "linux.s4-image-resumed", "booted fresh"),
            ("s4", 1, replace("digest resumed 8d60c5c971bd15b2b64cd34531054f02",
                              "digest resumed 6f51829fba75a8ab648b7cd097b7348b"), None, None,
             "linux.s4-block-restored", "after the resume 6f51829fba75a8ab648b7cd097b7348b"),
            ("s4", 1, None, replace("PMX-SMM-CONSUMER address 0x7E79E000", "PMX-SMM-CONSUMER address 0x7E7A0000"),
             None, "linux.s4-same-address", "the new boot's SMM consumer's 0x7e7a0000"),
            ("s4", 1, None, drop(r"PMX-SMM-CONSUMER answered sequence 0x50000004"), None,
             "linux.s4-answered-by-new-smm", "no answer for sequence 0x50000004"),
            ("nvdimm-s3", 0, lambda text: re.sub(r"(json list-N-after ).*", r'\1{"namespaces": []}', text), None, None,
             "linux.nvdimm-s3-namespace", "after the resume []"),
            ("nvdimm-s3", 0, replace("labels read-labels-after bytes 131072 md5 be99",
                                     "labels read-labels-after bytes 131072 md5 0000"), None, None,
             "linux.nvdimm-s3-dsm-served", "not as before the suspend"),
        ]
        for name, index, com1, debug, events, verdict, reason in cases:
            with self.subTest(f"{name}: {verdict}: {reason}"):
                original = recorded(name)
                logs = edited(original, index, com1, debug, events)
                self.assertNotEqual(logs, original, "the edit changed nothing")
                passed, detail = verdicts(name, logs)[verdict]
                self.assertFalse(passed, detail)
                self.assertIn(reason, detail)

    def test_a_log_without_the_transition_fails_naming_what_is_missing(self):
        for name in transitions.RECORDS:
            with self.subTest(name):
                logs = [dataclasses.replace(log, com1="", error="no shutdown within 600 s") for log in recorded(name)]
                found = transitions.RECORDS[name].judge(logs)
                self.assertTrue(found and not any(passed for _, passed, _ in found), found)
                self.assertIn("no shutdown within 600 s", found[0][2])


if __name__ == "__main__":
    unittest.main()
