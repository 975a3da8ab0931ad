#!/usr/bin/env python3
# Tests of the memory agent's logic on a buffer that plays the guest's RAM:
# it refuses a descriptor that the file does not hold where the guest put it,
# rewrites every mix of the asked words and nothing else, and answers its
# rounds when told to stop; and the machine's shared RAM option.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Harness.test_memory_agent"""
import pathlib
import struct
import threading
import time
import unittest

from Harness import machine, memory_agent

DESCRIPTOR, FIRST, SECOND = 0x1000, 0x110, 0x114


def guest(asked: int = 0x4B534154, first_now: int = 0x200) -> bytearray:
    ram = bytearray(0x2000)
    struct.pack_into("<II", ram, FIRST, first_now, 0x100)
    struct.pack_into("<IIIIIIIII", ram, DESCRIPTOR, asked, 2, 0, FIRST, 0x200, 0x2000, SECOND, 0x100, 0x40000)
    return ram


class Agent(unittest.TestCase):
    def test_refuses_what_the_guest_did_not_write_there(self):
        for why, ram in (("no ASK: the file is not the RAM at its addresses", guest(asked=0)),
                         ("a word not at its valid value", guest(first_now=0x2000))):
            with self.subTest(why), self.assertRaises(memory_agent.AgentError):
                memory_agent.toggles(ram, DESCRIPTOR)

    def test_rewrites_every_mix_then_answers_its_rounds(self):
        ram, seen = guest(), set()
        before = bytes(ram)
        worker = threading.Thread(target=memory_agent.serve, args=(ram, DESCRIPTOR))
        worker.start()
        while memory_agent.word(ram, DESCRIPTOR) != memory_agent.RUNNING:
            time.sleep(0.001)
        while len(seen) < 4:
            seen.add(struct.unpack_from("<II", ram, FIRST))
        memory_agent.put(ram, DESCRIPTOR, memory_agent.STOP)
        worker.join(10)
        self.assertEqual(seen, {(0x200, 0x100), (0x2000, 0x100), (0x200, 0x40000), (0x2000, 0x40000)})
        self.assertEqual(memory_agent.word(ram, DESCRIPTOR), memory_agent.DONE)
        self.assertGreater(memory_agent.word(ram, DESCRIPTOR + 8), 0)
        changed = {offset for offset in range(len(ram)) if ram[offset] != before[offset]}
        self.assertLessEqual(changed, set(range(FIRST, SECOND + 4)) | set(range(DESCRIPTOR, DESCRIPTOR + 12)))

    def test_shared_ram_is_the_machines_memory(self):
        command = machine.Machine(machine.Pflash("c", "v"), memory_mib=1024,
                                  memory_file=pathlib.Path("/dev/shm/ram")).command()
        self.assertIn("memory-backend-file,id=ram,size=1024M,mem-path=/dev/shm/ram,share=on", command)
        self.assertIn("q35,accel=tcg,memory-backend=ram", command)


if __name__ == "__main__":
    unittest.main()
