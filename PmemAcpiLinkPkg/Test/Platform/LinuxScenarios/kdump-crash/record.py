# kdump-crash: in the crash kernel, the scenario after kdump: the crashed
# kernel's memory as /proc/vmcore, the block refused through /dev/mem (it
# lies outside the memory the crash kernel was given), and the SSDT and
# exchanges through the AML, which reach the block as the firmware's ACPI
# code does.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kdump-crash scenario."""
from LinuxClient import exchange_layout as layout, transition
from LinuxClient.record import LinuxScenario, Verdict

ANSWERS = (1 ^ 0xFFFFFFFF, 2 ^ 0xFFFFFFFF)   # _SUN's first two answers: the AML starts over in each kernel


def parse(segment) -> transition.Lines:
    return transition.lines(segment)


def _crash_kernel(found: transition.Lines, context) -> tuple:
    vmcore = found.values.get("vmcore", "missing")
    earlier = context.index > 0 and context.runs[context.index - 1].handover == "crash"
    if not earlier or "elfcorehdr=" not in context.run.cmdline or not vmcore.isdigit():
        return False, (f"the run before this one {'crashed' if earlier else 'did not hand over to a crash'}; this"
                       f" kernel's command line {context.run.cmdline!r}, /proc/vmcore {vmcore}")
    return True, (f"the crash kernel (boot id {found.boot_ids.get('crash')}) has /proc/vmcore of"
                  f" {int(vmcore) >> 20} MiB; /dev/mem there reads the block as"
                  f" {found.values.get('devmem', '?')!r}: only the AML reaches it")


def _same_address(found: transition.Lines, context) -> tuple:
    before = context.before("kdump")
    smm = transition.smm_address(context.processes[0] if context.processes else None)
    return transition.agreement([
        ("the SSDT before the crash", before.lines.ssdt("before") if before else None),
        ("in the crash kernel", found.ssdt("crash")), ("the SMM consumer's", smm),
        ("the firmware published", context.address)])


def _exchanges(found: transition.Lines, context) -> tuple:
    answers = tuple(found.answers.get(f"in-crash-{n}") for n in (1, 2))
    right = answers == ANSWERS
    return right, (f"sun read {list(answers)} in the crash kernel"
                   + (", ~1 and ~2: _SUN's requests answered by SMM through the block" if right
                      else f", expected {list(ANSWERS)}"))


RECORD = LinuxScenario(
    "kdump-crash", "in the crash kernel: the same SSDT, and exchanges through the AML answered",
    parse=parse,
    verdicts=(Verdict("linux.kdump-crash-kernel", _crash_kernel), Verdict("linux.kdump-same-address", _same_address),
              Verdict("linux.kdump-aml-exchanges", _exchanges)),
    family=layout.FAMILY,
    shown=("linux.kdump-crash-kernel", "linux.kdump-same-address", "linux.kdump-aml-exchanges"))
