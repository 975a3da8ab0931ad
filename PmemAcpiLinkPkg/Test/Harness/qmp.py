# A client of QEMU's machine protocol (QMP) over the Unix socket that
# -qmp unix:<path>,server=on,wait=off opens: the greeting, capabilities
# negotiation, commands and their returns, and the events QEMU sends between
# them (SUSPEND, WAKEUP, SUSPEND_DISK, SHUTDOWN, ...), each a JSON object on
# one line.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""QMP client: commands, returns and events of a running QEMU."""
import collections
import json
import socket
import time
import typing


class QmpError(Exception):
    """QEMU refused a command, closed the socket, or did not answer in time."""


class Qmp:
    """One QMP session over a connected stream socket."""

    def __init__(self, connection: socket.socket):
        self.connection = connection
        self.buffer = b""
        self.events = collections.deque()   # events that arrived while a command waited for its return
        self.closed = False

    @classmethod
    def connect(cls, path: str, deadline: float, alive=lambda: True) -> "Qmp":
        """Connects to the socket at path once QEMU opens it, reads the greeting and leaves command mode
        negotiated. alive() tells whether QEMU still runs; deadline is a time.monotonic() value."""
        while True:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                connection.connect(str(path))
                break
            except OSError as error:
                connection.close()
                if not alive() or time.monotonic() >= deadline:
                    raise QmpError(f"cannot connect to the QMP socket {path}: {error}") from error
                time.sleep(0.05)
        client = cls(connection)
        greeting = client.message(deadline)
        if greeting is None or "QMP" not in greeting:
            client.close()
            raise QmpError(f"QEMU sent no QMP greeting: {greeting}")
        client.execute("qmp_capabilities", deadline=deadline)
        return client

    def close(self) -> None:
        self.closed = True
        self.connection.close()

    def message(self, deadline: float):
        """The next JSON object QEMU sends; None once it closed the socket. QmpError at the deadline."""
        while b"\n" not in self.buffer:
            if self.closed:
                return None
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise QmpError("no QMP message before the deadline")
            self.connection.settimeout(remaining)
            try:
                data = self.connection.recv(65536)
            except socket.timeout as error:
                raise QmpError("no QMP message before the deadline") from error
            except OSError:
                data = b""
            if not data:
                self.closed = True
                if not self.buffer.strip():
                    return None
                self.buffer += b"\n"   # the last object, unterminated
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\n")
        if not line.strip():
            return self.message(deadline)
        try:
            return json.loads(line)
        except ValueError as error:
            raise QmpError(f"QEMU sent a line that is not JSON: {line[:200]!r}") from error

    def execute(self, command: str, arguments: dict = None, deadline: float = None):
        """Runs a command and returns its "return" value; events that come first are kept for event()."""
        deadline = deadline if deadline is not None else time.monotonic() + 10
        request = {"execute": command, **({"arguments": arguments} if arguments else {})}
        try:
            self.connection.sendall(json.dumps(request).encode() + b"\n")
        except OSError as error:
            raise QmpError(f"cannot send {command}: {error}") from error
        while True:
            reply = self.message(deadline)
            if reply is None:
                raise QmpError(f"QEMU closed the QMP socket before answering {command}")
            if "event" in reply:
                self.events.append(reply)
            elif "return" in reply:
                return reply["return"]
            elif "error" in reply:
                error = reply["error"]
                raise QmpError(f"{command}: {error.get('class', '?')}: {error.get('desc', '')}")

    def event(self, deadline: float):
        """The next event (kept or new); None once QEMU closed the socket. QmpError at the deadline."""
        if self.events:
            return self.events.popleft()
        while True:
            reply = self.message(deadline)
            if reply is None or "event" in reply:
                return reply


class Action(typing.NamedTuple):
    """What the harness does on a machine's QMP socket: once the event comes, it sends the command."""
    event: str      # e.g. SUSPEND
    command: str    # e.g. system_wakeup


WAKE_ON_SUSPEND = Action("SUSPEND", "system_wakeup")   # wakes a guest that suspended to RAM, as a wake-up device would


def reacting(actions: tuple):
    """A reaction to events that sends each action's command when its event comes."""
    def react(client: Qmp, event: dict) -> None:
        for action in actions:
            if event.get("event") == action.event:
                client.execute(action.command)
    return react
