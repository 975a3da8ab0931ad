# read-block: what Linux sees of the block at the address the probe handed
# over on the kernel command line (the platform without SMM, whose firmware
# installs no table that names it): /proc/iomem, the EFI memory map and the
# block's samples read byte by byte with busybox devmem.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The read-block scenario."""
import dataclasses

from Harness.interface import HEAD_SIGNATURE, TAIL_SIGNATURE

from LinuxClient import common
from LinuxClient.record import PROBE, LinuxScenario, OsBoot


@dataclasses.dataclass
class ReadBlock:
    view: common.BlockView


RECORD = LinuxScenario(
    "read-block", "Linux reads the block at the address on its command line",
    parse=lambda segment: ReadBlock(common.block_view(segment)),
    verdicts=common.block_view_verdicts(HEAD_SIGNATURE, TAIL_SIGNATURE),
    run_verdicts=(common.ADDRESS, common.OUTPUT_COMPLETE),
    shown=("linux.address", "linux.iomem-nvs", "linux.head-signature", "linux.tail-signature", "linux.below-4-GiB",
           "linux.unwritten-bytes-zero"),
    boot=OsBoot(loader=PROBE))
