# What the exchange sample (its SSDT and MM handler) and the exchange scenarios agree
# on, written out: the request and response in the block, their words, the
# statuses, what _INI and _SUN ask, the family's run verdicts; and how the
# scenarios' exchange and response lines are read (init's exchange helper prints one exchange, see
# LinuxInit/init).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The exchange family's layout, lines and checks of one exchange."""
import dataclasses
import re
import typing

from . import common
from .common import words
from .record import Family

REQUEST_OFFSET, REQUEST_WORDS = 0x100, 9
RESPONSE_OFFSET, RESPONSE_WORDS = 0x140, 8
DATA_OFFSET = 0x200
REQUEST_SIGNATURE = 0x51584D50                # "PMXQ"
COMMAND_ECHO = 1
APM_COMMAND = 0x5D
STATUS_PENDING, STATUS_SUCCESS = 0x444E4550, 0x00000001   # PENDING: "PEND", the mark SMM serves
STATUS_NOT_SERVED = 0x80000005                # a request its requester or SMM gave up on
STATUS_NAMES = {STATUS_PENDING: "PENDING", STATUS_SUCCESS: "SUCCESS", 0x80000001: "BAD_SIGNATURE",
                0x80000002: "BAD_COMMAND", 0x80000003: "BAD_BUFFER", 0x80000004: "BAD_LENGTH",
                STATUS_NOT_SERVED: "NOT_SERVED"}
INI_SEQUENCE = INI_VALUE = 0x5F494E49         # _INI's request, "INI_"
SUN_SEQUENCE_TAG = 0x50000000                 # _SUN's n-th request: Sequence TAG | n, Value n
RIGHT_ANSWER_FLOOR = 0xF0000000               # _SUN returns ~n with n below 0x0FFFFFFF; its failures are below this
DEVICE_STATUS = 0x0F                          # _STA: present, enabled, shown, functioning
DRIVER_TYPE_BITS = 3                          # the DXE test consumer sets both
# What init's exchange helper and the scenarios' scripts take from here.
NUMBERS = (
    ("EXCHANGE_REQUEST_OFFSET", REQUEST_OFFSET), ("EXCHANGE_REQUEST_WORDS", REQUEST_WORDS),
    ("EXCHANGE_RESPONSE_OFFSET", RESPONSE_OFFSET), ("EXCHANGE_RESPONSE_WORDS", RESPONSE_WORDS),
    ("EXCHANGE_DATA_OFFSET", DATA_OFFSET), ("EXCHANGE_SIGNATURE", REQUEST_SIGNATURE),
    ("EXCHANGE_COMMAND_ECHO", COMMAND_ECHO), ("EXCHANGE_APM_COMMAND", APM_COMMAND),
    ("EXCHANGE_STATUS_PENDING", STATUS_PENDING), ("EXCHANGE_STATUS_NOT_SERVED", STATUS_NOT_SERVED),
)
# The family's run verdicts: the address from the sample's SSDT, no ACPI message, init's end.
RUN_VERDICTS = (common.SSDT_ADDRESS, common.ACPI_MESSAGES, common.OUTPUT_COMPLETE)
# What every scenario of the exchange platform takes: init's verdicts of the exchange sample's platform, the numbers.
FAMILY = Family(run_verdicts=RUN_VERDICTS, numbers=NUMBERS)
EXCHANGE_LINE = re.compile(r"^(\S+) (\S+) request (.*?) response (.*)$")


@dataclasses.dataclass
class Request:
    signature: int
    command: int
    sequence: int
    value: int
    data_address: int
    data_length: int

    @classmethod
    def of(cls, values: list):
        return cls(*values[:6]) if len(values) == REQUEST_WORDS else None


@dataclasses.dataclass
class Response:
    status: int
    sequence: int
    result: int
    data_crc32: int
    served: int
    driver_type: int
    locked: int
    verdict: int

    @classmethod
    def of(cls, values: list):
        return cls(*values) if len(values) == RESPONSE_WORDS else None


@dataclasses.dataclass
class Exchange:
    """One read of the device's sun, and the request and response the block held after it."""
    label: str
    answer: typing.Optional[int]   # None: the read failed
    request: typing.Optional[Request]
    response: typing.Optional[Response]


def responses(segment) -> dict:
    """label: Response of every "response <label> <8 words>" line."""
    found = {}
    for rest in segment.tagged("response"):
        label, _, values = rest.partition(" ")
        response = Response.of(words(values))
        if response:
            found[label] = response
    return found


def exchanges(segment) -> list:
    """Exchange of every "exchange <label> <sun> request <9 words> response <8 words>" line, in order."""
    found = []
    for rest in segment.tagged("exchange"):
        match = EXCHANGE_LINE.match(rest)
        if match:
            answer = int(match.group(2)) if match.group(2).isdigit() else None
            found.append(Exchange(match.group(1), answer, Request.of(words(match.group(3))),
                                  Response.of(words(match.group(4)))))
    return found


def status(value) -> str:
    if value is None:
        return "no status"
    name = STATUS_NAMES.get(value)
    return f"0x{value:x}{f' ({name})' if name else ''}"


def described(response: Response) -> str:
    return (f"status {status(response.status)}, sequence 0x{response.sequence:x}, result 0x{response.result:x},"
            f" served {response.served}, driver type {response.driver_type}")


def fault(exchange: Exchange) -> str:
    """What is wrong with one exchange through _SUN; empty when it is right."""
    request, response = exchange.request, exchange.response
    if exchange.answer is None:
        return "the read of sun failed"
    if request is None or response is None:
        return "no request or response read after it"
    n = request.value
    if request.sequence != SUN_SEQUENCE_TAG | n:
        return f"the request holds sequence 0x{request.sequence:x} and value {n}, not _SUN's request"
    if response.status != STATUS_SUCCESS or response.sequence != request.sequence:
        return f"the response is {described(response)}, for request sequence 0x{request.sequence:x}"
    if exchange.answer != n ^ 0xFFFFFFFF or response.result != exchange.answer:
        return f"sun read {exchange.answer}, the response holds 0x{response.result:x}, ~{n} is {n ^ 0xFFFFFFFF}"
    return ""
