# attack-dma: the test exchange raced from outside the processors. The
# harness's memory agent (a DMA-capable device's stand-in, Harness/
# memory_agent.py) rewrites the request's data address and length in the
# guest's RAM while Linux marks the request pending and raises the test SMM
# consumer's SMI. OVMF's SMI broadcast pulls every processor into SMM at each
# SMI, so no processor can change the request while the handler runs (the
# attack scenario cannot tell a handler that checks the block in place from
# one that checks its copy); the agent can. The verdicts are attack's.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The attack-dma scenario."""
import functools

from LinuxClient import exchange_layout as layout, race
from LinuxScenarios import attack
from LinuxClient.record import LinuxScenario, Needs, OsBoot, Verdict

SMIS = 4000
# The agent's descriptor: a spare part of the block, past the exchange's data area. Its state, count, rounds
# and the two rewritten words' (address, valid, bad).
AGENT_OFFSET = 0x1000
AGENT_SPAN = (AGENT_OFFSET, AGENT_OFFSET + 12 + 12 * 2, "the memory agent's descriptor")
# No memory above 4 GiB: the guest's RAM is a shared file, kept small.
MEMORY_MIB = 1024


def _block(seen, context) -> tuple:
    return attack.block(seen, context, (attack.RESPONSE_SPAN, attack.TOGGLED_SPAN, AGENT_SPAN))


RECORD = LinuxScenario(
    "attack-dma", f"a device rewrites a request's range while Linux raises its SMI {SMIS} times",
    parse=functools.partial(attack.parse, tag="attack-dma"),
    verdicts=(Verdict("linux.attack-dma-answers", attack.answers), Verdict("linux.attack-dma-block", _block),
              Verdict("linux.exchange-after-attack-dma", attack.after)),
    family=layout.FAMILY,
    shown=("linux.attack-dma-answers", "linux.attack-dma-block"),
    needs=Needs(programs=(race.HELPER,)),
    numbers=(*attack.RECORD.numbers, ("DMA_SMIS", SMIS), ("DMA_AGENT_OFFSET", AGENT_OFFSET)),
    boot=OsBoot(cpus=1, memory_mib=MEMORY_MIB, memory_agent=True))
