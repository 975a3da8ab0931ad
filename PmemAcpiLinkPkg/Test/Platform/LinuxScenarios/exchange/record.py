# exchange: what Linux sees of the block whose address it found in the test
# SSDT (the platform with SMM), and exchanges with the sample's MM handler made
# through that table's AML: the one _INI made at boot, then one per read of
# the device's sun (one evaluation of _SUN).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The exchange scenario."""
import dataclasses
import re

from Harness.interface import HEAD_SIGNATURE, TAIL_SIGNATURE

from Platform.LinuxClient import common, exchange_layout as layout
from Platform.LinuxClient.record import LinuxScenario, Verdict
from Platform.LinuxClient.runs import progress


@dataclasses.dataclass
class Seen:
    view: common.BlockView
    device: str            # "<path> status <_STA>" or "missing <path>"
    responses: dict        # label: Response
    exchanges: list        # Exchange, in the order made

    def on_demand(self) -> list:
        return [exchange for exchange in self.exchanges if exchange.label.startswith("on-demand-")]


def parse(segment) -> Seen:
    device = segment.tagged("device")
    return Seen(common.block_view(segment), device[-1] if device else "", layout.responses(segment),
                layout.exchanges(segment))


def _device(seen: Seen, context) -> tuple:
    match = re.fullmatch(r"(\S+) status (\d+)", seen.device)
    if not match:
        return False, (f"no ACPI device: {seen.device}" if seen.device
                       else f"init printed no device line; {progress(context.run)}")
    if int(match.group(2)) != layout.DEVICE_STATUS:
        return False, f"{match.group(1)} has _STA {match.group(2)}, expected {layout.DEVICE_STATUS}"
    return True, f"{match.group(1)} present, _STA {match.group(2)}"


def _ini_answered(response) -> bool:
    return (response.status == layout.STATUS_SUCCESS and response.sequence == layout.INI_SEQUENCE
            and response.result == layout.INI_VALUE ^ 0xFFFFFFFF)


def _no_boot_response(context) -> str:
    return f"init printed no response read after boot; {progress(context.run)}"


def _ini_exchange(seen: Seen, context) -> tuple:
    response = seen.responses.get("boot")
    if not response:
        return False, _no_boot_response(context)
    right = _ini_answered(response)
    return right, (f"the response area after boot: {layout.described(response)}"
                   + ("" if right else f"; _INI's answer is status 0x1, sequence 0x{layout.INI_SEQUENCE:x},"
                                       f" result 0x{layout.INI_VALUE ^ 0xFFFFFFFF:x}"))


def _driver_type(seen: Seen, context) -> tuple:
    response = seen.responses.get("boot")
    if not response:
        return False, _no_boot_response(context)
    right = _ini_answered(response)
    return right and response.driver_type == layout.DRIVER_TYPE_BITS, (
        f"SMM's answer to _INI carries driver-type bits {response.driver_type}, the DXE test consumer set"
        f" {layout.DRIVER_TYPE_BITS}" + ("" if right else " (but the answer is not _INI's)"))


def _on_demand(seen: Seen, context) -> tuple:
    made = seen.on_demand()
    if not made:
        return False, f"init printed no on-demand exchange; {progress(context.run)}"
    shown, faults = [], []
    served = seen.responses["boot"].served if "boot" in seen.responses else None
    for exchange in made:
        fault = layout.fault(exchange)
        if not fault and served is not None and exchange.response.served != served + 1:
            fault = f"served went from {served} to {exchange.response.served}"
        if fault:
            faults.append(f"{exchange.label}: {fault}")
            served = None
            continue
        served = exchange.response.served
        shown.append(f"request sequence 0x{exchange.request.sequence:x} value {exchange.request.value}"
                     f" -> result 0x{exchange.response.result:x} (sun {exchange.answer}), served {served}")
    if faults:
        return False, "; ".join(faults + shown)
    return True, f"{len(made)} reads of sun, each one exchange: " + "; ".join(shown)


RECORD = LinuxScenario(
    "exchange", "Linux finds the block through the sample's SSDT and exchanges requests with SMM through its AML",
    parse=parse,
    verdicts=(*common.block_view_verdicts(HEAD_SIGNATURE, TAIL_SIGNATURE), Verdict("linux.device", _device),
              Verdict("linux.ini-exchange", _ini_exchange), Verdict("linux.driver-type", _driver_type),
              Verdict("linux.on-demand-exchanges", _on_demand)),
    family=layout.FAMILY,
    shown=("linux.ssdt-address", "linux.iomem-nvs", "linux.head-signature", "linux.ini-exchange", "linux.driver-type",
           "linux.on-demand-exchanges", "linux.acpi-messages"))
