# s4-resume: in the second QEMU process of s4, a fresh kernel asks to resume
# the image on the disk; the restored kernel goes on in s4's script, whose
# lines follow this scenario's in the log. Linux checks the firmware's
# memory map, not the block's address, so the address is compared here: the
# hibernated boot's SSDT, what the new boot's SMM consumer captured, and the
# SSDT the resumed kernel sees. On resume Linux writes its copy of ACPI NVS
# back over the block.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The s4-resume scenario."""
import re

from LinuxClient import exchange_layout as layout, transition
from LinuxScenarios import s4
from LinuxClient.record import LinuxScenario, Needs, Verdict

# What Linux says when it does not restore an image.
REFUSAL = re.compile(r"mismatch|inconsistent|[Ff]ailed|resume failed|[Nn]o image")
AFTER = ("after-1", "after-2")


def _process(context, index: int):
    return context.processes[index] if len(context.processes) > index else None


def _resumed(seen: transition.Exchanged, context) -> tuple:
    before = context.before("s4")
    found = seen.lines
    ids = (before.lines.boot_ids.get("before") if before else None, found.boot_ids.get("after"),
           found.boot_ids.get("fresh"))
    resumed = "resumed" in found.marks and "booted-fresh" not in found.marks and ids[0] is not None \
        and ids[0] == ids[1] != ids[2]
    if resumed:
        return True, (f"the second process's kernel (boot id {ids[2]}) restored the image: the hibernated boot"
                      f" {ids[0]} went on at {found.marks.get('resumed')} s of its uptime")
    why = "; ".join(line.split("] ", 1)[-1] for line in found.kernel if REFUSAL.search(line)) \
        or "the kernel said nothing of the image"
    return False, f"Linux booted fresh (boot id {ids[2]}, not the hibernated {ids[0]}): {why}"


def _same_address(seen: transition.Exchanged, context) -> tuple:
    before = context.before("s4")
    return transition.agreement([
        ("the SSDT before hibernation", before.lines.ssdt("before") if before else None),
        ("the old boot's SMM consumer's", transition.smm_address(_process(context, 0))),
        ("the new boot's SMM consumer's", transition.smm_address(_process(context, 1))),
        ("the SSDT after the resume", seen.lines.ssdt("after"))])


def _answered(seen: transition.Exchanged, context) -> tuple:
    logged = transition.smm_answers(_process(context, 1))
    faults = []
    for label in AFTER:
        exchange = seen.exchanges.get(label)
        fault = layout.fault(exchange) if exchange else "not made"
        if not fault and logged.get(exchange.request.sequence) != exchange.response.served:
            fault = (f"the new boot's SMM consumer logged {logged.get(exchange.request.sequence, 'no answer')} for"
                     f" sequence 0x{exchange.request.sequence:x}, the response holds served {exchange.response.served}")
        if fault:
            faults.append(f"{label}: {fault}")
    return not faults, "; ".join(faults) or (
        "the exchanges after the resume were answered by the new boot's SMM consumer: its log shows "
        + ", ".join(f"sequence 0x{seen.exchanges[label].request.sequence:x} served"
                    f" {seen.exchanges[label].response.served}" for label in AFTER))


def _restored(seen: transition.Exchanged, context) -> tuple:
    before = context.before("s4")
    digests = (before.lines.digests.get("before") if before else None, seen.lines.digests.get("fresh"),
               seen.lines.digests.get("resumed"))
    restored = None not in digests and "unreadable" not in digests and digests[2] == digests[0] != digests[1]
    return restored, (
        f"after the resume the block's pages are the hibernated boot's (md5 {digests[0]}), not what the new boot"
        f" left there (md5 {digests[1]}): Linux wrote its copy of ACPI NVS back over the block" if restored else
        f"the block's md5 before hibernation {digests[0]}, in the new boot before the resume {digests[1]},"
        f" after the resume {digests[2]}")


RECORD = LinuxScenario(
    "s4-resume", "the second process resumes the image: one address across both boots, the new boot's SMM answers",
    parse=transition.exchanged,
    verdicts=(Verdict("linux.s4-image-resumed", _resumed), Verdict("linux.s4-same-address", _same_address),
              Verdict("linux.s4-answered-by-new-smm", _answered), Verdict("linux.s4-block-restored", _restored)),
    family=layout.FAMILY,
    shown=("linux.s4-image-resumed", "linux.s4-same-address", "linux.s4-answered-by-new-smm",
           "linux.s4-block-restored"),
    needs=Needs(modules=s4.VIRTIO_BLOCK_MODULES))
