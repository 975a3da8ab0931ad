# kexec-after: in the kernel that kexec started, the scenario after kexec:
# another boot of Linux without the firmware, the same SSDT and block, the
# block still ACPI NVS in /proc/iomem (the second kernel's EFI memory map
# holds only the runtime regions kexec passes on: no check there), _INI and
# on-demand exchanges answered by SMM, whose count goes on from the first
# kernel's, and efivarfs, OVMF's SMM variable service.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kexec-after scenario."""
import dataclasses

from LinuxClient import common, exchange_layout as layout, transition
from LinuxScenarios import load
from LinuxClient.record import LinuxScenario, Needs, Verdict
from LinuxClient.runs import progress


@dataclasses.dataclass
class Seen:
    lines: transition.Lines
    view: common.BlockView
    responses: dict      # boot: Response
    exchanges: list      # Exchange, in order
    efivar: dict         # see load.efivar_lines


def parse(segment) -> Seen:
    return Seen(transition.lines(segment), common.block_view(segment), layout.responses(segment),
                layout.exchanges(segment), load.efivar_lines(segment))


def _second_kernel(seen: Seen, context) -> tuple:
    before = context.before("kexec")
    ids = (before.lines.boot_ids.get("before") if before else None, seen.lines.boot_ids.get("after"))
    earlier = context.index > 0 and context.runs[context.index - 1].handover == "kexec"
    if None in ids or ids[0] == ids[1] or not earlier:
        return False, (f"boot ids {ids}; the run before this one {'handed over to kexec' if earlier else 'did not'}:"
                       " not a second kernel started by kexec")
    return True, (f"a second kernel (boot id {ids[1]}, the first's {ids[0]}) runs init's second stage"
                  f" ({context.run.cmdline.split('pmx.scenario=')[-1].split()[0]}) in the same QEMU process")


def _same_address(seen: Seen, context) -> tuple:
    before = context.before("kexec")
    smm = transition.smm_address(context.processes[0] if context.processes else None)
    return transition.agreement([
        ("the SSDT before kexec", before.lines.ssdt("before") if before else None),
        ("in the second kernel", seen.lines.ssdt("after")), ("the SMM consumer's", smm),
        ("the firmware published", context.address)])


def _ini(seen: Seen, context) -> tuple:
    response = seen.responses.get("boot")
    if not response:
        return False, f"init printed no response after the second kernel's _INI; {progress(context.run)}"
    before = context.before("kexec")
    last = before.exchanges.get("before-kexec") if before else None
    answered = (response.status == layout.STATUS_SUCCESS and response.sequence == layout.INI_SEQUENCE
                and response.result == layout.INI_VALUE ^ 0xFFFFFFFF)
    carried = bool(last and last.response) and response.served == last.response.served + 1
    return answered and carried, (
        f"the second kernel's _INI: {layout.described(response)}; SMM's served count was"
        f" {last.response.served if last and last.response else '?'} at the last exchange before kexec"
        + (": the AML starts over, SMM's count goes on" if carried else ", expected one more"))


def _on_demand(seen: Seen, context) -> tuple:
    made = [exchange for exchange in seen.exchanges if exchange.label.startswith("on-demand-")]
    if not made:
        return False, f"init printed no exchange in the second kernel; {progress(context.run)}"
    faults = [f"{exchange.label}: {layout.fault(exchange)}" for exchange in made if layout.fault(exchange)]
    first = made[0].request
    if not faults and first.sequence != layout.SUN_SEQUENCE_TAG | 1:
        faults.append(f"the first _SUN request has sequence 0x{first.sequence:x}: the AML's counter did not start over")
    return not faults, "; ".join(faults) or (
        f"{len(made)} reads of sun answered, sequences "
        + ", ".join(f"0x{exchange.request.sequence:x} served {exchange.response.served}" for exchange in made))


RECORD = LinuxScenario(
    "kexec-after", "in the kernel kexec started: the same SSDT and block, SMM's answers, efivarfs",
    parse=parse,
    verdicts=(Verdict("linux.kexec-second-kernel", _second_kernel), Verdict("linux.kexec-same-address", _same_address),
              Verdict("linux.kexec-iomem-nvs", common.iomem_nvs), Verdict("linux.kexec-ini-exchange", _ini),
              Verdict("linux.kexec-on-demand-exchanges", _on_demand),
              Verdict("linux.kexec-efivar", lambda seen, context: load.efivar_check(seen.efivar, context))),
    family=layout.FAMILY,
    shown=("linux.kexec-second-kernel", "linux.kexec-same-address", "linux.kexec-ini-exchange"),
    needs=Needs(modules=("efivarfs",)))
