# nvdimm-answers: every _DSM answer's length against its function's
# definition, and label transfers at the label area's end. User space writes
# calls straight into the reference's mailbox and raises the SMI itself: a
# read and a write ending exactly at the area's end are served with the right
# data, one byte further is refused with the bad-length status and writes
# nothing, the transfer limit likewise; every answer's length field is what
# its function defines and no byte past it changes. Then through ndctl, with
# the nfit driver's debug messages on: what Linux received of each call (its
# length and the offset and length it asked for), ndctl writing and reading
# the area's last bytes, and one byte past them refused before any call. The
# area's last bytes are put back at the end, so that the labels read the
# same as before the scenario.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-answers scenario."""
import dataclasses
import re

from LinuxClient import common, nvdimm_view as view
from LinuxScenarios import nvdimm_bad_input as bad
from LinuxClient.record import LinuxScenario, Verdict
from LinuxClient.runs import progress

# The DSM interface's answers, written out: function 0 answers its 32-bit
# bitmap alone; every other answer begins with the 4-byte status, then
# function 1's 128-byte health payload, function 4's area size and transfer
# limit (8 bytes), function 5's Length bytes of label data; function 6 and
# every refusal answer the status alone.
STATUS_SIZE = 4
QUERY_LENGTH = 4
HEALTH_LENGTH = 132
LABEL_SIZE_LENGTH = 12
WRITE_LENGTH = 4
REFUSAL_LENGTH = 4
# The functions (1, 4, 5, 6) and what each answer's length is, given the
# offset and length a label read asked for.
ANSWER_LENGTH = {1: lambda asked: HEALTH_LENGTH, 4: lambda asked: LABEL_SIZE_LENGTH,
                 5: lambda asked: STATUS_SIZE + asked[1], 6: lambda asked: WRITE_LENGTH}
SUCCESS, NOT_SUPPORTED, NO_SUCH_DEVICE, INVALID_INPUT = 0, 1, 2, 3
# The functions the reference advertises with both interfaces: 0, 1, 4, 5, 6;
# Linux's mask of the DIMM's functions leaves function 0 out.
ADVERTISED = 0x73
LINUX_MASK = 0x72
LABEL_AREA_SIZE = view.LABEL_AREA_SIZE
MAX_TRANSFER = 0x1000
# The mailbox's response: its header, then Output, which holds a status and
# a whole transfer; the script fills Output with this byte before each call,
# so that a byte written past the answer shows.
OUTPUT_OFFSET = bad.RESPONSE_OFFSET + 0x20
OUTPUT_SIZE = STATUS_SIZE + MAX_TRANSFER
OUTPUT_FILL = 0xEE


def _le_words(data: bytes) -> list:
    return [int.from_bytes(data[at:at + 4], "little") for at in range(0, len(data), 4)]


def _words(data: bytes) -> str:
    return " ".join(f"0x{word:08x}" for word in _le_words(data))


# What the calls write at the area's last 16 bytes, and try to write one byte further.
MAILBOX_END, MAILBOX_PAST = b"PMX mailbox end.", b"mailbox past end"
NDCTL_END, NDCTL_PAST = b"PMX ndctl at end", b"ndctl past end.."

# The mailbox's rows: case: (DSM status, answer length, the first words of Output or None). The writes run
# first, then ndctl reads the whole area, then the rest; a read's data must be the same bytes as ndctl read.
WRITES = {
    "write-to-end": (SUCCESS, WRITE_LENGTH, None),
    "write-past-end": (INVALID_INPUT, REFUSAL_LENGTH, None),
}
READS = {
    "read-to-end": (SUCCESS, STATUS_SIZE + 16, None),
    "read-past-end": (INVALID_INPUT, REFUSAL_LENGTH, None),
    "read-most-to-end": (SUCCESS, STATUS_SIZE + MAX_TRANSFER, None),
    "read-most-past-end": (INVALID_INPUT, REFUSAL_LENGTH, None),
    "read-over-most": (INVALID_INPUT, REFUSAL_LENGTH, None),
    "read-none-at-end": (SUCCESS, STATUS_SIZE, None),
    "query": (None, QUERY_LENGTH, [ADVERTISED]),
    "query-other-revision": (None, QUERY_LENGTH, [0]),
    "query-with-input": (None, QUERY_LENGTH, [0]),
    "health": (SUCCESS, HEALTH_LENGTH, None),
    "health-with-input": (INVALID_INPUT, REFUSAL_LENGTH, None),
    "label-size": (SUCCESS, LABEL_SIZE_LENGTH, [SUCCESS, LABEL_AREA_SIZE, MAX_TRANSFER]),
    "bad-handle": (NO_SUCH_DEVICE, REFUSAL_LENGTH, None),
    "not-advertised": (NOT_SUPPORTED, REFUSAL_LENGTH, None),
}
ROWS = {**WRITES, **READS}
# What each row's data must be, beyond the bytes ndctl read there: the area's last 16 bytes.
END_DATA = {"read-to-end": MAILBOX_END, "read-most-to-end": MAILBOX_END}
# The steps through ndctl, between the script's marks in dmesg.
OS_STEPS = ("os-list-DH", "os-write-to-end", "os-write-past-end", "os-read-to-end", "os-read-past-end")

# The nfit driver's debug messages of one call (dynamic debug, acpi_nfit_ctl).
CALL_IN = re.compile(r"cmd: \d+: family: \d+ func: (\d+) input length: (\d+)")
CALL_IN_WORDS = re.compile(r"nvdimm in  00000000: ([0-9a-f]{8}) ([0-9a-f]{8})")
CALL_OUT = re.compile(r"cmd: (\S+) output length: (\d+)")
MARK = re.compile(r"pmx-mark (\S+)")


@dataclasses.dataclass
class Answer:
    """One call written into the mailbox, and what the block held after its SMI."""
    request: list = dataclasses.field(default_factory=list)   # its words: the header, then Input's first words
    response: list = dataclasses.field(default_factory=list)  # State, Sequence, DsmStatus, OutputLength
    output: list = dataclasses.field(default_factory=list)    # Output's first words
    tail: list = dataclasses.field(default_factory=list)      # the data's last 16 bytes, as words
    data_md5: str = ""
    ndctl_md5: str = ""                                        # the same range of what ndctl read before
    output_end: int = None    # the block offset after the last byte of Output that changed
    beyond: int = None        # bytes changed outside the response
    first: int = None         # the first of them


@dataclasses.dataclass
class Call:
    """One _DSM call that Linux made, as the nfit driver's debug messages show it."""
    function: int
    input_length: int
    input: list = dataclasses.field(default_factory=list)
    output_length: int = None
    command: str = ""


@dataclasses.dataclass
class Seen:
    view: view.Seen
    answers: dict = dataclasses.field(default_factory=dict)   # case: Answer
    calls: dict = dataclasses.field(default_factory=dict)     # step: [Call], in order
    data: dict = dataclasses.field(default_factory=dict)      # label: bytes ndctl read into its file
    debug: str = ""                                           # how the debug messages were turned on, or why not


def parse(segment) -> Seen:
    seen = Seen(view.parse(segment))
    for rest in segment.tagged("nvdimm-answer"):
        fields = rest.split()
        if len(fields) < 2:
            continue
        case, kind, values = fields[0], fields[1], fields[2:]
        if kind == "data" and case.startswith("os-"):
            seen.data[case] = b"".join(word.to_bytes(4, "little") for word in common.words(" ".join(values)))
            continue
        answer = seen.answers.setdefault(case, Answer())
        if kind == "request":
            answer.request = common.words(" ".join(values))
        elif kind == "response":
            answer.response = common.words(" ".join(values))
        elif kind == "output":
            answer.output = common.words(" ".join(values))
        elif kind == "tail":
            answer.tail = common.words(" ".join(values))
        elif kind == "md5" and len(values) == 3:
            answer.data_md5, answer.ndctl_md5 = values[0], values[2]
        elif kind == "changed" and len(values) == 6 and values[3].isdigit():
            answer.output_end, answer.beyond, answer.first = int(values[1], 16), int(values[3]), int(values[5], 16)
    step, call = None, None
    for rest in segment.tagged("nvdimm-dsm"):
        if rest.startswith("debug "):
            seen.debug = rest[len("debug "):]
        elif MARK.search(rest):
            step = MARK.search(rest).group(1)
            seen.calls.setdefault(step, [])
        elif step and CALL_IN.search(rest):
            match = CALL_IN.search(rest)
            call = Call(int(match.group(1)), int(match.group(2)))
            seen.calls[step].append(call)
        elif call and CALL_IN_WORDS.search(rest):
            call.input = [int(word, 16) for word in CALL_IN_WORDS.search(rest).groups()]
        elif call and CALL_OUT.search(rest):
            match = CALL_OUT.search(rest)
            call.command, call.output_length = match.group(1), int(match.group(2))
    return seen


def _words_hex(values) -> str:
    return " ".join(f"{value:08x}" for value in values)


def _asked(answer: Answer) -> tuple:
    """(offset, length) of a label call's Input."""
    return tuple(answer.request[8:10]) if len(answer.request) >= 10 else (None, None)


def row(case: str, status, length: int, output):
    def check(seen: Seen, context) -> tuple:
        answer = seen.answers.get(case)
        if not answer or len(answer.response) < 4 or not answer.request:
            return False, f"init printed no answer to {case}; {progress(context.run)}"
        state, sequence, dsm_status, answered = answer.response[:4]
        faults = []
        if state != bad.ANSWERED or sequence != answer.request[1]:
            faults.append(f"State 0x{state:x}, Sequence 0x{sequence:x}: expected 0x{bad.ANSWERED:x} and the"
                          f" request's 0x{answer.request[1]:x}")
        if answered != length:
            faults.append(f"OutputLength {answered}, the function defines {length}")
        if status is not None and (dsm_status != status or answer.output[:1] != [status]):
            faults.append(f"DsmStatus {dsm_status}, Output begins {_words_hex(answer.output[:1])}: expected"
                          f" status {status} in both")
        if output is not None and answer.output[:len(output)] != output:
            faults.append(f"Output begins {_words_hex(answer.output[:len(output)])}, expected {_words_hex(output)}")
        # Only the header and the answer's bytes may change: Output was filled before the call.
        if answer.beyond is None:
            faults.append("init printed no comparison of the block before and after the call")
        elif answer.beyond or answer.output_end > OUTPUT_OFFSET + answered:
            faults.append(f"Output changed up to offset 0x{answer.output_end:x}, past the {answered} bytes answered"
                          if answer.output_end > OUTPUT_OFFSET + answered else
                          f"{answer.beyond} byte(s) changed outside the response, the first at 0x{answer.first:x}")
        if answer.request[3] == 5 and length > STATUS_SIZE and (not answer.data_md5
                                                                or answer.data_md5 != answer.ndctl_md5):
            faults.append(f"the data's md5 {answer.data_md5}, ndctl read {answer.ndctl_md5} at offset"
                          f" 0x{_asked(answer)[0]:x}")
        if case in END_DATA and answer.tail != _le_words(END_DATA[case]):
            faults.append(f"the area's last 16 bytes read {_words_hex(answer.tail)}, the write to the end wrote"
                          f" {_words(END_DATA[case])}")
        if case == "write-to-end" and not _reads_back(seen, "read-to-end", MAILBOX_END):
            faults.append("the area's last 16 bytes do not read back as written")
        if case == "write-past-end" and not _reads_back(seen, "read-to-end", MAILBOX_END):
            faults.append("the area's last 16 bytes changed: the refused write wrote")
        offset, asked = _asked(answer)
        call = (f"function {answer.request[3]}" + (f" offset 0x{offset:x} length 0x{asked:x}"
                                                     if answer.request[3] in (5, 6) and offset is not None else ""))
        return not faults, f"{call}: " + ("; ".join(faults) or (
            f"{'bitmap' if status is None else f'status {dsm_status}'}, OutputLength {answered}, Output"
            f" {_words_hex(answer.output[:3])}..., nothing past it changed"))
    return check


def _reads_back(seen: Seen, case: str, data: bytes) -> bool:
    answer = seen.answers.get(case)
    return bool(answer) and answer.tail == _le_words(data)


def _calls(seen: Seen, step: str) -> list:
    return seen.calls.get(step, [])


def _shown(calls: list) -> str:
    counted = {}
    for call in calls:
        key = (call.function, call.input_length, call.output_length)
        counted[key] = counted.get(key, 0) + 1
    return ", ".join(f"{count} x function {function} in {inward} out {outward}"
                     for (function, inward, outward), count in counted.items()) or "no call"


def defined_length(call: Call) -> int:
    """What the call's answer must be long: a label read's from the length it asked for, or, where Linux printed
    no input (a whole area's write reads it first), a whole transfer's."""
    if call.function == 5:
        return STATUS_SIZE + (call.input[1] if len(call.input) >= 2 else MAX_TRANSFER)
    return ANSWER_LENGTH[call.function](call.input)


def _os_lengths(seen: Seen, context) -> tuple:
    if not seen.debug.startswith("on"):
        return False, f"the nfit driver's debug messages were not turned on: {seen.debug or progress(context.run)}"
    calls = [call for step in OS_STEPS for call in _calls(seen, step)]
    wrong = [f"function {call.function} answered {call.output_length} bytes, it defines {defined_length(call)}"
             for call in calls if call.function in ANSWER_LENGTH and call.output_length != defined_length(call)]
    unknown = sorted({call.function for call in calls if call.function not in ANSWER_LENGTH})
    missing = sorted(set(ANSWER_LENGTH) - {call.function for call in calls})
    mask = seen.view.dimm.get("nfit/dsm_mask", "").strip()
    faults = wrong[:4] + ([f"calls of functions {unknown}"] if unknown else []) + (
        [f"no call of functions {missing}"] if missing else []) + (
        [f"nfit/dsm_mask {mask or '?'}, expected 0x{LINUX_MASK:x}"] if mask != f"0x{LINUX_MASK:x}" else [])
    lengths = sorted({(call.function, call.output_length) for call in calls})
    return not faults, "; ".join(faults) or (
        f"{len(calls)} calls through ndctl, each answer as long as its function defines"
        f" ({', '.join(f'function {function}: {length}' for function, length in lengths)}); function 0's answer"
        f" goes to acpi_check_dsm, which shows no length: the bitmap 0x{ADVERTISED:x} made nfit/dsm_mask {mask}")


def _ndctl_end(seen: Seen) -> str:
    """What is wrong with the area's last 16 bytes as ndctl read them at the end; empty when they are NDCTL_END."""
    read = seen.data.get("os-read-to-end")
    return "" if read == NDCTL_END else f"the area's last 16 bytes read {_words(read or b'') or 'nothing'}," \
                                         f" ndctl wrote {_words(NDCTL_END)}"


def _os_write_to_end(seen: Seen, context) -> tuple:
    step = "os-write-to-end"
    writes = [call for call in _calls(seen, step) if call.function == 6]
    tool = seen.view.tools.get(step)
    faults = [] if tool and tool.status == 0 else [f"{seen.view.tool(step)}, expected exit 0"]
    moved = sum(call.input_length - 8 for call in writes)
    if moved != LABEL_AREA_SIZE or any(call.input_length - 8 > MAX_TRANSFER for call in writes):
        faults.append(f"label writes of {moved} bytes in all, expected the {LABEL_AREA_SIZE} of the area in"
                      f" transfers of at most {MAX_TRANSFER}")
    faults += [fault for fault in (_ndctl_end(seen),) if fault]
    return not faults, "; ".join(faults) or (
        f"ndctl write-labels of the whole area, its last 16 bytes new: {_shown(_calls(seen, step))};"
        f" read back as written")


def _os_read_to_end(seen: Seen, context) -> tuple:
    step = "os-read-to-end"
    reads = [call for call in _calls(seen, step) if call.function == 5]
    tool = seen.view.tools.get(step)
    faults = [] if tool and tool.status == 0 else [f"{seen.view.tool(step)}, expected exit 0"]
    extents = [tuple(call.input[:2]) for call in reads]
    covered = 0
    for offset, length in extents:
        covered = covered + length if offset == covered else -1
    if covered != LABEL_AREA_SIZE:
        faults.append(f"label reads {[f'{offset:#x}+{length:#x}' for offset, length in extents[:4]]}...: expected"
                      f" one after the other up to the area's end, {LABEL_AREA_SIZE:#x}")
    faults += [fault for fault in (_ndctl_end(seen),) if fault]
    last = extents[-1] if extents else (0, 0)
    return not faults, "; ".join(faults) or (
        f"ndctl read-labels: {_shown(_calls(seen, step))}, the last at {last[0]:#x}+{last[1]:#x} ending at the"
        f" area's end; its last 16 bytes as ndctl wrote them")


def os_refused(step: str, refused: bool):
    """ndctl's transfer past the area's end: no call that moves label data, the area's last bytes read back
    afterwards as ndctl wrote them at the end, and ndctl failing when refused (ndctl 76 reports a write past the
    end as written, having made no call)."""
    def check(seen: Seen, context) -> tuple:
        tool = seen.view.tools.get(step)
        moved = [call for call in _calls(seen, step) if call.function in (5, 6)]
        faults = [] if tool is not None and (tool.status != 0 or not refused) else ["expected a refusal"]
        faults += [] if step in seen.calls else ["no mark of the step in dmesg"]
        faults += ["a label call was made"] if moved else []
        faults += [fault for fault in (_ndctl_end(seen),) if fault]
        return not faults, f"{seen.view.tool(step)}; {_shown(_calls(seen, step))}; " + (
            "; ".join(faults) or "no label call reached the firmware, the area's last bytes unchanged")
    return check


def _restored(seen: Seen, context) -> tuple:
    before, after = seen.view.labels.get("answers-before"), seen.view.labels.get("answers-after")
    same = bool(before) and before == after and before[0] == LABEL_AREA_SIZE
    return same, (f"label area md5 {before[1] if before else '?'} before the scenario,"
                  f" {after[1] if after else '?'} after it was put back")


RECORD = LinuxScenario(
    "nvdimm-answers", "every _DSM answer's length as its function defines it, at the mailbox and as Linux received"
                      " it; label transfers ending at the area's end served, one byte past refused",
    parse=parse,
    verdicts=(*(Verdict(f"linux.nvdimm-answer-{case}", row(case, *expected)) for case, expected in ROWS.items()),
              Verdict("linux.nvdimm-os-answer-lengths", _os_lengths),
              Verdict("linux.nvdimm-os-write-to-end", _os_write_to_end),
              Verdict("linux.nvdimm-os-write-past-end", os_refused("os-write-past-end", refused=False)),
              Verdict("linux.nvdimm-os-read-to-end", _os_read_to_end),
              Verdict("linux.nvdimm-os-read-past-end", os_refused("os-read-past-end", refused=True)),
              Verdict("linux.nvdimm-answers-labels-restored", _restored)),
    family=view.FAMILY,
    shown=("linux.nvdimm-os-answer-lengths", "linux.nvdimm-answers-labels-restored"),
    numbers=(*bad.RECORD.numbers, ("NVDIMM_MAX_TRANSFER", MAX_TRANSFER), ("NVDIMM_OUTPUT_SIZE", OUTPUT_SIZE),
             ("NVDIMM_OUTPUT_FILL", OUTPUT_FILL),
             *((name, _words(data)) for name, data in (("NVDIMM_MAILBOX_END", MAILBOX_END),
                                                      ("NVDIMM_MAILBOX_PAST", MAILBOX_PAST),
                                                      ("NVDIMM_NDCTL_END", NDCTL_END),
                                                      ("NVDIMM_NDCTL_PAST", NDCTL_PAST)))))
