# A scenario: boots of one machine sharing a variable store, and the
# expectations that judge what they left. One runner for every suite: it
# stops after a failed boot, turns a broken expectation into a failed check,
# and keeps only failures once a boot failed, since output cut short proves
# nothing by its absence.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Scenarios, their runs and the expectations that every suite shares."""
import dataclasses
import re
import traceback

from . import observe
from .observe import probe_checks, probe_summary
from .boot import Boot, driver_lines
from .results import FAIL, Result, prefixed, verdict


@dataclasses.dataclass
class Scenario:
    name: str
    summary: str               # one line on what the scenario shows
    boots: list                # Boot, or a plain list of steps for a boot without a reset
    expect: list               # functions of a Run giving Results
    trace: tuple = ()          # QEMU trace events
    log: tuple = ()            # QEMU -d items
    target: str = "DEBUG"      # the build of the shell-loaded driver image
    linux: bool = False        # needs the Linux client
    cpus: int = 1              # the machine's processors

    def boot_list(self) -> list:
        return [b if isinstance(b, Boot) else Boot(b) for b in self.boots]


@dataclasses.dataclass
class Run:
    """The boots of one scenario, for its expectations to look at."""
    boots: list

    def segment(self, label: str, port: str = "com1") -> str:
        for log in self.boots:
            segments = log.segments(getattr(log, port))
            if label in segments:
                return segments[label]
        return ""


BOOT_RESULT = re.compile(r"boot-\d+")


def run(scenario: Scenario, boot_one) -> tuple:
    """Boots with boot_one(index, Boot) until one fails, then checks; returns (Run, Results)."""
    result = Run([])
    planned = scenario.boot_list()
    for index, spec in enumerate(planned):
        log = boot_one(index, spec)
        result.boots.append(log)
        if log.error:
            break
    found = []
    for expectation in scenario.expect:
        try:
            found += expectation(result)
        except Exception:  # an expectation that breaks is a failed check, not a lost run
            found.append(Result("harness", FAIL, traceback.format_exc(limit=3).strip().replace("\n", " | ")))
    if len(result.boots) < len(planned) or any(log.error for log in result.boots):
        found = [r for r in found if r.verdict == FAIL or BOOT_RESULT.fullmatch(r.name)]
    return result, prefixed(scenario.name, found)


# --- Expectations every suite uses ---------------------------------------------

def completed(last_label: str = None):
    """Every QEMU process ended by itself after the script's last step; with last_label (a boot that
    hands over to an OS), once that step was reached."""
    def check(run: Run) -> list:
        results = []
        for index, log in enumerate(run.boots):
            reached = log.ended or bool(last_label and not log.error and last_label in log.segments())
            detail = log.error or ("ended" if reached else "the script did not reach its end")
            results.append(verdict(f"boot-{index}", reached, f"{detail}, {log.seconds:.1f} s"))
        return results
    return check


def uart_speed(bits_per_second: int, reprogrammed_later: bool = False):
    """Each UART programmed once to the CMOS speed, in 8N1.

    QEMU's serial_update_parameters trace names no port. A UART that the
    console programs gives an update at the new speed under DLAB (5 data
    bits) and then one in 8N1; its probe of the divisor latch gives updates
    at the old speed. Unless the platform's own serial driver programs the
    UARTs again later (OVMF's, in BDS), the boot's last 8N1 update is at the
    new speed too.
    """
    def check(run: Run) -> list:
        name = f"uart-speed-{bits_per_second}"
        updates = observe.serial_updates(run.boots[-1].trace)
        speed = str(bits_per_second)
        programmed = sum(1 for a, b in zip(updates, updates[1:]) if a == (speed, "5") and b == (speed, "8"))
        settled = [baud for baud, data in updates if data == "8"]
        last_ok = reprogrammed_later or (bool(settled) and settled[-1] == speed)
        return [verdict(name, programmed == 2 and last_ok,
                        f"{programmed} UART(s) programmed to {speed} 8N1 (2 expected)"
                        + ("" if reprogrammed_later else f", last 8N1 updates {settled[-3:]}"))]
    return check


def mirrored_lines(name: str, com1: list, com2: list, expected: list) -> list:
    """The driver's lines on COM1 are exactly the expected ones, and COM2 carries the same."""
    matched = observe.lines_match(com1, expected)
    return [verdict(f"{name}-com1", matched,
                    f"{len(com1)} line(s) as expected" if matched
                    else f"got {com1}, expected {[e.pattern for e in expected]}"),
            verdict(f"{name}-mirrored", bool(com1) and com1 == com2,
                    f"COM1 {len(com1)} line(s), COM2 {'the same' if com1 == com2 else com2}")]


def no_driver_text():
    """Neither UART carries any text of the driver during the whole scenario."""
    def check(run: Run) -> list:
        found = [f"{port}: {line}" for log in run.boots for port, text in (("COM1", log.com1), ("COM2", log.com2))
                 for line in driver_lines(text)]
        return [verdict("no-debug-output", not found,
                        "no [PMX] or ASSERT text on COM1 or COM2" if not found else f"{found}")]
    return check


def probe_verdicts(label: str):
    """Every check the probe reported: an ABSENT one fails, as a FAIL does."""
    def check(run: Run) -> list:
        text = run.segment(label)
        results = [verdict(f"{label}.{name}", outcome == "PASS", detail) for name, outcome, detail in probe_checks(text)]
        summary, status = probe_summary(text, label)
        failed = any(r.verdict == "FAIL" for r in results)
        consistent = bool(summary and status) and (summary.group(2) == "0") == (status.group(1) == "0x0")
        results.append(verdict(
            f"{label}.summary", consistent and not failed and bool(results),
            f"{summary.group(0) if summary else 'no summary'}, exit status {status.group(1) if status else '?'}"))
        return results
    return check
