#!/usr/bin/env python3
# Tests of the QMP client and of the launcher's event loop: messages split
# or joined on the socket, events that arrive while a command waits, QEMU's
# refusals, a closed socket; and a stand-in QEMU that suspends to RAM and
# waits for system_wakeup, so that a launch without the wake-up reaction
# hangs and one with it records the whole round trip.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Harness.test_qmp"""
import pathlib
import socket
import sys
import tempfile
import textwrap
import time
import unittest
from unittest import mock

from Harness import machine, qmp

# A stand-in QEMU: opens the -qmp socket, greets, answers qmp_capabilities,
# reports SUSPEND and answers nothing else until system_wakeup, then WAKEUP,
# SHUTDOWN, and exits 0.
FAKE_QEMU = textwrap.dedent("""\
    import json, socket, sys
    path = next(a for a in sys.argv if a.startswith("unix:"))[len("unix:"):].split(",")[0]
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    connection, _ = server.accept()
    stream = connection.makefile("rwb", buffering=0)
    def send(message):
        stream.write(json.dumps(message).encode() + b"\\r\\n")
    send({"QMP": {"version": {}, "capabilities": []}})
    for line in stream:
        command = json.loads(line)["execute"]
        if command == "qmp_capabilities":
            send({"return": {}})
            send({"event": "SUSPEND", "timestamp": {}})
        elif command == "system_wakeup":
            send({"return": {}})
            send({"event": "WAKEUP", "timestamp": {}})
            send({"event": "SHUTDOWN", "timestamp": {}, "data": {"guest": True}})
            break
        else:
            send({"error": {"class": "CommandNotFound", "desc": command}})
    connection.close()
""")


class Client(unittest.TestCase):
    def session(self, *chunks: bytes) -> qmp.Qmp:
        """A client whose peer has sent chunks, byte strings as they arrive, then closed its end for sending."""
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(theirs.close)
        for chunk in chunks:
            theirs.sendall(chunk)
        theirs.shutdown(socket.SHUT_WR)
        return qmp.Qmp(ours)

    def test_messages_split_or_joined_and_events_kept_while_a_command_waits(self):
        client = self.session(b'{"event": "SUSP', b'END"}\r\n{"event": "WAKEUP"}\n{"return": {"x": 1}}\n',
                              b'\n{"event": "SHUTDOWN"}')
        deadline = time.monotonic() + 5
        self.assertEqual(client.execute("query-status", deadline=deadline), {"x": 1})
        self.assertEqual([client.event(deadline)["event"] for _ in range(3)], ["SUSPEND", "WAKEUP", "SHUTDOWN"])
        self.assertIsNone(client.event(deadline))

    def test_refusals_and_a_closed_socket_name_the_command(self):
        refused = self.session(b'{"error": {"class": "GenericError", "desc": "guest is not suspended"}}\n')
        with self.assertRaisesRegex(qmp.QmpError, "system_wakeup: GenericError: guest is not suspended"):
            refused.execute("system_wakeup")
        closed = self.session(b'{"event": "SHUTDOWN"}\n')
        with self.assertRaisesRegex(qmp.QmpError, "closed the QMP socket before answering system_wakeup"):
            closed.execute("system_wakeup")
        self.assertEqual(closed.event(time.monotonic() + 1)["event"], "SHUTDOWN")
        garbled = self.session(b"not json\n")
        with self.assertRaisesRegex(qmp.QmpError, "not JSON"):
            garbled.event(time.monotonic() + 1)

    def test_silence_ends_at_the_deadline(self):
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        self.addCleanup(theirs.close)
        with self.assertRaisesRegex(qmp.QmpError, "deadline"):
            qmp.Qmp(ours).event(time.monotonic() + 0.2)


class LaunchWithEvents(unittest.TestCase):
    def launch(self, react, timeout_s: int = 5) -> machine.Launch:
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        root = pathlib.Path(scratch.name)
        fake = root / "qemu"
        fake.write_text(f"#!/bin/sh\nexec {sys.executable} {root / 'fake.py'} \"$@\"\n")
        fake.chmod(0o755)
        (root / "fake.py").write_text(FAKE_QEMU)
        guest = machine.Machine(machine.Pflash(root / "C.fd", root / "V.fd"), events=True)
        with mock.patch.object(machine, "QEMU", str(fake)):
            return machine.launch(guest, timeout_s, root / "qemu.log", react=react)

    def test_suspend_is_answered_by_the_wake_up_reaction_and_every_event_recorded(self):
        launched = self.launch(qmp.reacting((qmp.WAKE_ON_SUSPEND,)))
        self.assertEqual(launched.error, "")
        self.assertEqual([name for _, name in launched.events], ["SUSPEND", "WAKEUP", "SHUTDOWN"])
        times = [seconds for seconds, _ in launched.events]
        self.assertEqual(times, sorted(times))

    def test_without_it_the_guest_stays_asleep_until_the_bound(self):
        launched = self.launch(None, timeout_s=2)
        self.assertIn("no shutdown within 2 s", launched.error)
        self.assertEqual([name for _, name in launched.events], ["SUSPEND"])


if __name__ == "__main__":
    unittest.main()
