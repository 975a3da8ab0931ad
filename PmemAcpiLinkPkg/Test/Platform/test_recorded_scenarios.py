#!/usr/bin/env python3
# Tests of the Linux scenarios' records on their folders' recorded output
# (LinuxScenarios/<name>/recorded/: each QEMU process's init lines of COM1,
# the lines of its platform log that the verdicts read, its QMP events; see
# LinuxScenarios/__init__.py) and on the folders' faults, each an edit of it
# that fails the verdicts it names and no other. Then the verdict names that no test sees
# failing: every test module of the Linux scenarios is run once more, and
# every verdict that failed anywhere is counted; a name never seen failing
# fails the test, listed.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run: python3 -m unittest PmemAcpiLinkPkg/Test/Platform/test_recorded_scenarios.py"""
import dataclasses
import importlib.util
import io
import pathlib
import sys
import unittest
from unittest import mock

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import LinuxScenarios  # noqa: E402
from Harness.boot import BootLog  # noqa: E402
from Harness.results import FAIL, PASS  # noqa: E402
from LinuxClient import record, runs, table, transition  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
# The tests that judge the records on recorded output and on edits of it.
JUDGING_TESTS = ("test_linux_client.py", "test_nvdimm_answers.py", "test_recorded_scenarios.py")


def recorded(directory: pathlib.Path) -> list:
    """The BootLog of each QEMU process of a recording."""
    logs = []
    for com1 in sorted(directory.glob("com1-*.log")):
        index = com1.stem.split("-")[1]
        debug, events = directory / f"debug-{index}.log", directory / f"events-{index}.txt"
        logs.append(BootLog(com1=com1.read_text(), debug=debug.read_text() if debug.is_file() else "",
                            events=[(float(seconds), name) for seconds, name in
                                    (line.split() for line in events.read_text().splitlines())]
                            if events.is_file() else []))
    return logs


def events_text(log: BootLog) -> str:
    return "".join(f"{seconds} {name}\n" for seconds, name in log.events)


def edited(logs: list, process: int, port: str, old: str, new: str) -> list:
    """The logs with a text of one process's COM1, platform log or events replaced wherever it occurs."""
    text = events_text(logs[process]) if port == "events" else getattr(logs[process], port)
    assert old in text, f"{port} of process {process} holds no {old!r}"
    text = text.replace(old, new)
    change = {"events": [(float(s), n) for s, n in (line.split() for line in text.splitlines())]} \
        if port == "events" else {port: text}
    return [dataclasses.replace(log, **change) if index == process else log for index, log in enumerate(logs)]


def plan_of(logs: list) -> record.OsPlan:
    """One plan of the scenarios that the recording's runs of init ran, in order."""
    names = [name for run in runs.split("".join(log.com1 for log in logs)) for name in run.segments]
    return record.OsPlan(tuple(table.SCENARIOS[name] for name in dict.fromkeys(names)))


def judged(logs: list, address=None) -> dict:
    """name: Result of the recording's scenarios on its logs, at the SMM consumer's address where none is
    given."""
    address = transition.smm_address(logs[-1]) if address is None else address
    return {result.name: result for result in runs.judge("".join(log.com1 for log in logs), plan_of(logs),
                                                         address, logs)}


@dataclasses.dataclass
class Folder:
    """A scenario's folder: its recording (its own, or that of the folder named by RECORDING) and its faults."""
    name: str
    recording: str = ""     # the folder whose recorded/ it is judged on; empty: none
    address: int = None     # where the recording's firmware published the block; None: the SMM consumer's
    faults: tuple = ()      # (case, process, port, old text, new text, {verdict: a word of its detail})


def folders() -> list:
    found = []
    for name in table.SCENARIOS:
        path = LinuxScenarios.FOLDER / name / "faults.py"
        module = None
        if path.is_file():
            spec = importlib.util.spec_from_file_location(f"faults_{name.replace('-', '_')}", path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
        own = (LinuxScenarios.FOLDER / name / "recorded").is_dir()
        found.append(Folder(name, getattr(module, "RECORDING", name if own else ""), getattr(module, "ADDRESS", None),
                            getattr(module, "FAULTS", ())))
    return found


class RecordedScenarios(unittest.TestCase):
    def test_every_verdict_passes_on_the_recorded_boots(self):
        for folder in folders():
            if folder.recording != folder.name:
                continue
            with self.subTest(folder.name):
                found = judged(recorded(LinuxScenarios.FOLDER / folder.name / "recorded"), folder.address)
                self.assertIn("linux.output-complete", found)
                self.assertEqual({name: result.detail for name, result in found.items() if result.verdict != PASS},
                                 {})

    def test_faults_fail_the_verdicts_that_name_them(self):
        for folder in folders():
            if folder.faults:
                self.assertTrue(folder.recording, f"{folder.name}'s faults edit no recording")
                logs = recorded(LinuxScenarios.FOLDER / folder.recording / "recorded")
            for case, process, port, old, new, expected in folder.faults:
                with self.subTest(f"{folder.name}: {case}"):
                    found = judged(edited(logs, process, port, old, new), folder.address)
                    failed = {name: result.detail for name, result in found.items() if result.verdict != PASS}
                    self.assertEqual(sorted(failed), sorted(expected), failed)
                    for name, word in expected.items():
                        self.assertIn(word, failed[name])

    def test_a_resume_with_another_memory_size_fails_and_names_why(self):
        # The second process had 4 GiB instead of 6: Linux refused the image and booted fresh, though the new
        # boot's SMM consumer captured the same address; the hibernation itself was right.
        found = judged(recorded(LinuxScenarios.FOLDER / "s4-resume" / "recorded-other-memory"))
        self.assertEqual(found["linux.s4-hibernated"].verdict, PASS)
        refused = found["linux.s4-image-resumed"]
        self.assertEqual(refused.verdict, FAIL)
        self.assertIn("Linux booted fresh", refused.detail)
        self.assertIn("Image mismatch", refused.detail)
        self.assertIn("Hibernate inconsistent memory map detected!", refused.detail)


class EveryVerdictSeenFailing(unittest.TestCase):
    maxDiff = None

    def test_no_verdict_name_lacks_a_failing_case(self):
        seen, judge = set(), runs.judge

        def recording(*arguments, **keywords):
            results = judge(*arguments, **keywords)
            seen.update(result.name for result in results if result.verdict == FAIL)
            return results

        suite = unittest.TestSuite()
        for name in JUDGING_TESTS:
            tests = unittest.defaultTestLoader.loadTestsFromName(pathlib.Path(name).stem)
            suite.addTests(test for test in _flat(tests) if not isinstance(test, EveryVerdictSeenFailing))
        with mock.patch.object(runs, "judge", recording):
            outcome = unittest.TextTestRunner(stream=io.StringIO()).run(suite)
        self.assertTrue(outcome.wasSuccessful(), "the judging tests fail on their own")
        names = {verdict.name for scenario in table.RECORDS for verdict in (*scenario.verdicts, *scenario.run_verdicts)}
        self.assertEqual(sorted(names - seen), [], "verdicts that no recorded or edited output fails")


def _flat(suite) -> list:
    return [test for item in suite for test in (_flat(item) if isinstance(item, unittest.TestSuite) else [item])]


if __name__ == "__main__":
    unittest.main()
