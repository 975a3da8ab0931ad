# A writer of the guest's RAM from outside it, as a DMA-capable device is on
# a real platform: QEMU keeps the guest's RAM in a shared file, and this
# program maps the file and rewrites words of it while the guest runs. No
# processor of the guest does the writing, so nothing that the firmware does
# to the guest's processors (SMI broadcast pulls every one into SMM at each
# SMI) stops it.
#
# The guest asks for it with a descriptor in its RAM, 32-bit words at a
# physical address it prints on its first UART as "memory-agent 0x<address>":
#   +0 state: ASK from the guest, RUNNING from the agent while it rewrites,
#      STOP from the guest, DONE from the agent once it has stopped
#   +4 the count of words to rewrite (at most MAX_TOGGLES)
#   +8 how many rounds of rewrites the agent made, written before DONE
#   +12 for each word: its physical address, its valid value, its bad value
# Word n takes its bad value on bit n of the round's count, so that every
# mix of them occurs. On q35, RAM below 4 GiB lies in the file at its own
# physical address (the low RAM maps from 0); the agent checks that the
# descriptor holds ASK and each word its valid value before it writes.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""python3 memory_agent.py RAM-FILE LOG: rewrite guest RAM as the guest's descriptor asks."""
import mmap
import re
import struct
import sys
import time

ASK, RUNNING, STOP, DONE = 0x4B534154, 0x4E4E5552, 0x504F5453, 0x454E4F44   # "TASK", "RUNN", "STOP", "DONE"
MAX_TOGGLES = 4
LOW_RAM_END = 1 << 32
REQUEST_LINE = re.compile(rb"memory-agent 0x([0-9a-fA-F]+)")
# Rounds between two looks at the state word: the rewrites stay a tight loop.
ROUNDS_PER_LOOK = 1024
LOG_POLL_S = 0.05


class AgentError(Exception):
    pass


def word(memory, address: int) -> int:
    return struct.unpack_from("<I", memory, address)[0]


def put(memory, address: int, value: int) -> None:
    struct.pack_into("<I", memory, address, value & 0xFFFFFFFF)


def toggles(memory, descriptor: int) -> list:
    """The (address, valid, bad) words the descriptor at descriptor names, checked against the memory."""
    if descriptor % 4 or descriptor + 12 > min(len(memory), LOW_RAM_END):
        raise AgentError(f"descriptor 0x{descriptor:x} is not a word of the RAM below 4 GiB")
    if word(memory, descriptor) != ASK:
        raise AgentError(f"descriptor 0x{descriptor:x} holds 0x{word(memory, descriptor):08x}, not ASK: the file"
                         " does not hold the guest's RAM at its physical addresses")
    count = word(memory, descriptor + 4)
    if count > MAX_TOGGLES:
        raise AgentError(f"{count} words asked for, at most {MAX_TOGGLES}")
    found = [struct.unpack_from("<III", memory, descriptor + 12 + 12 * index) for index in range(count)]
    for address, valid, _ in found:
        if address % 4 or address + 4 > min(len(memory), LOW_RAM_END):
            raise AgentError(f"word 0x{address:x} is not a word of the RAM below 4 GiB")
        if word(memory, address) != valid:
            raise AgentError(f"word 0x{address:x} holds 0x{word(memory, address):08x}, not its valid 0x{valid:08x}")
    return found


def serve(memory, descriptor: int) -> int:
    """Rewrites the descriptor's words until the guest says STOP; answers the rounds and DONE; returns the rounds."""
    found = toggles(memory, descriptor)
    # Each round's values, precomputed: the loop only stores them.
    rounds = [[(address, struct.pack("<I", bad if (mix >> index) & 1 else valid))
               for index, (address, valid, bad) in enumerate(found)] for mix in range(1 << len(found))]
    put(memory, descriptor, RUNNING)
    count = 0
    while word(memory, descriptor) != STOP:
        for _ in range(ROUNDS_PER_LOOK):
            for address, value in rounds[count & (len(rounds) - 1)]:
                memory[address:address + 4] = value
            count += 1
    put(memory, descriptor + 8, min(count, 0xFFFFFFFF))
    put(memory, descriptor, DONE)
    return count


def requests(log_path: str, seen: int = 0):
    """Each descriptor address the log names, as it appears; the log may not exist yet."""
    while True:
        try:
            with open(log_path, "rb") as log:
                text = log.read()
        except FileNotFoundError:
            text = b""
        found = REQUEST_LINE.findall(text)
        for match in found[seen:]:
            yield int(match, 16)
        seen = max(seen, len(found))
        time.sleep(LOG_POLL_S)


def main(argv: list) -> int:
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "r+b") as ram:
        memory = mmap.mmap(ram.fileno(), 0)
    for descriptor in requests(argv[2]):
        try:
            print(f"descriptor 0x{descriptor:x}: {serve(memory, descriptor)} rounds", flush=True)
        except AgentError as problem:
            print(f"descriptor 0x{descriptor:x} refused: {problem}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
