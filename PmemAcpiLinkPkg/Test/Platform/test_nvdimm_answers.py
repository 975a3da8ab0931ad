#!/usr/bin/env python3
# Tests of the NVDIMM reference's answer and table records (nvdimm-answers,
# nvdimm-tables): their verdicts on init's output of a real boot, trimmed
# (the mailbox's rows, the nfit driver's messages of each call, the tables'
# bytes as Linux installed them), and on edits of it that a fault of the
# reference would make, each failing the verdict that names it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run: python3 -m unittest PmemAcpiLinkPkg/Test/Platform/test_nvdimm_answers.py"""
import pathlib
import re
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from LinuxClient import runs, table  # noqa: E402
from LinuxScenarios import nvdimm_answers, nvdimm_tables  # noqa: E402
from test_linux_client import failing, nvdimm_view, serial, tail  # noqa: E402

LABELS_MD5 = "f298a08f90907977a51ba6759835664e"
REFERENCE_MD5 = "fd00de7ad04344bcac766c0cdcd36dc9"
FILL = "eeeeeeee"


def answer(case: str, request: str, response: str, output: str, end: int, md5: str = None, tail_words: str = None):
    """One mailbox row's lines, as nvdimm-answers.sh prints them."""
    lines = [f"request {request}", f"response {response}", f"output {output}"]
    if tail_words:
        lines.append(f"tail {tail_words}")
    if md5:
        lines.append(f"md5 {md5} ndctl {md5}")
    lines.append(f"changed output-end 0x{end:x} beyond 0 first 0x0")
    return "".join(f"PMX-LINUX nvdimm-answer {case} {line}\n" for line in lines)


def call(function: int, command: str, input_length: int, output_length: int, words: tuple = None) -> str:
    """The nfit driver's messages of one call, as dmesg holds them."""
    text = f"PMX-LINUX nvdimm-dsm [   13.4] nfit ACPI0012:00: nmem0 cmd: {function}: family: 0 func: {function}" \
           f" input length: {input_length}\n"
    if words:
        text += f"PMX-LINUX nvdimm-dsm [   13.4] nvdimm in  00000000: {words[0]:08x} {words[1]:08x}          ........\n"
    return text + (f"PMX-LINUX nvdimm-dsm [   13.4] nfit ACPI0012:00: nmem0 cmd: {command} output length:"
                   f" {output_length}\n")


def mark(step: str) -> str:
    return f"PMX-LINUX nvdimm-dsm [   13.3] pmx-mark {step}\n"


def whole(function: int, words: bool) -> str:
    """A whole area's transfer through ndctl: 32 calls of 4096 bytes."""
    if function == 5:
        return "".join(call(5, "get_data", 8, 4100, (offset, 0x1000) if words else None)
                       for offset in range(0, 0x20000, 0x1000))
    return "".join(call(6, "set_data", 4104, 4) for _ in range(32))


END = "20584d50 6c69616d 20786f62 2e646e65"          # "PMX mailbox end."
NDCTL_END = "20584d50 7463646e 7461206c 646e6520"    # "PMX ndctl at end"
ANSWERS_OUTPUT = (nvdimm_view("nvdimm-answers", mask="0x72") + f"""PMX-LINUX nvdimm run answers-before status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels answers-before bytes 131072 md5 {LABELS_MD5}
""" + answer("write-to-end", "00000002 a0500001 00000001 00000006 00000001 00000018 00000000 00000000 0001fff0 00000010"
             f" {END}", "00000001 a0500001 00000000 00000004", f"00000000 {FILL} {FILL} {FILL}", 0x3024)
    + answer("write-past-end", "00000002 a0500002 00000001 00000006 00000001 00000018 00000000 00000000 0001fff1"
             " 00000010 6c69616d 20786f62 74736170 646e6520", "00000001 a0500002 00000003 00000004",
             f"00000003 {FILL} {FILL} {FILL}", 0x3024)
    + f"""PMX-LINUX nvdimm run answers-reference status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels answers-reference bytes 131072 md5 {REFERENCE_MD5}
""" + answer("read-to-end", "00000002 a0500003 00000001 00000005 00000001 00000008 00000000 00000000 0001fff0 00000010",
             "00000001 a0500003 00000000 00000014", "00000000 20584d50 6c69616d 20786f62", 0x3034,
             "9f4d0c1e0b2e1b9c8a7d6e5f40312233", END)
    + answer("read-past-end", "00000002 a0500004 00000001 00000005 00000001 00000008 00000000 00000000 0001fff1"
             " 00000010",
             "00000001 a0500004 00000003 00000004", f"00000003 {FILL} {FILL} {FILL}", 0x3024)
    + answer("read-most-to-end", "00000002 a0500005 00000001 00000005 00000001 00000008 00000000 00000000 0001f000"
             " 00001000", "00000001 a0500005 00000000 00001004", "00000000 00000000 00000000 00000000", 0x4024,
             "620f0b67a91f7f74151bc5be745b7110", END)
    + answer("read-most-past-end", "00000002 a0500006 00000001 00000005 00000001 00000008 00000000 00000000 0001f001"
             " 00001000", "00000001 a0500006 00000003 00000004", f"00000003 {FILL} {FILL} {FILL}", 0x3024)
    + answer("read-over-most", "00000002 a0500007 00000001 00000005 00000001 00000008 00000000 00000000 00000000"
             " 00001001", "00000001 a0500007 00000003 00000004", f"00000003 {FILL} {FILL} {FILL}", 0x3024)
    + answer("read-none-at-end", "00000002 a0500008 00000001 00000005 00000001 00000008 00000000 00000000 00020000"
             " 00000000", "00000001 a0500008 00000000 00000004", f"00000000 {FILL} {FILL} {FILL}", 0x3024)
    + answer("query", "00000002 a0500009 00000001 00000000 00000001 00000000 00000000 00000000",
             "00000001 a0500009 00000000 00000004", f"00000073 {FILL} {FILL} {FILL}", 0x3021)
    + answer("query-other-revision", "00000002 a050000a 00000001 00000000 00000002 00000000 00000000 00000000",
             "00000001 a050000a 00000000 00000004", f"00000000 {FILL} {FILL} {FILL}", 0x3024)
    + answer("query-with-input", "00000002 a050000b 00000001 00000000 00000001 00000004 00000000 00000000 00000000",
             "00000001 a050000b 00000003 00000004", f"00000000 {FILL} {FILL} {FILL}", 0x3024)
    + answer("health", "00000002 a050000c 00000001 00000001 00000001 00000000 00000000 00000000",
             "00000001 a050000c 00000000 00000084", "00000000 0000063f 00000000 031e5f00", 0x3035)
    + answer("health-with-input", "00000002 a050000d 00000001 00000001 00000001 00000004 00000000 00000000 00000000",
             "00000001 a050000d 00000003 00000004", f"00000003 {FILL} {FILL} {FILL}", 0x3024)
    + answer("label-size", "00000002 a050000e 00000001 00000004 00000001 00000000 00000000 00000000",
             "00000001 a050000e 00000000 0000000c", "00000000 00020000 00001000 eeeeeeee", 0x302a)
    + answer("bad-handle", "00000002 a050000f 00000002 00000001 00000001 00000000 00000000 00000000",
             "00000001 a050000f 00000002 00000004", f"00000002 {FILL} {FILL} {FILL}", 0x3024)
    + answer("not-advertised", "00000002 a0500010 00000001 00000002 00000001 00000000 00000000 00000000",
             "00000001 a0500010 00000001 00000004", f"00000001 {FILL} {FILL} {FILL}", 0x3024)
    + """PMX-LINUX nvdimm-dsm debug on
PMX-LINUX nvdimm run os-list-DH status 0 stderr
PMX-LINUX nvdimm run os-disable-region status 0 stderr disabled 1 region
PMX-LINUX nvdimm run os-write-to-end status 0 stderr wrote 1 nmem
PMX-LINUX nvdimm run os-write-past-end status 0 stderr wrote 1 nmem
PMX-LINUX nvdimm run os-enable-region status 0 stderr enabled 1 region
PMX-LINUX nvdimm run os-read-to-end status 0 stderr read 1 nmem
PMX-LINUX nvdimm run os-read-past-end status 1 stderr read 0 nmem
""" + f"PMX-LINUX nvdimm-answer os-read-to-end data {NDCTL_END}\n"
    + mark("os-list-DH") + call(10, "cmd_call", 0, 132).replace("func: 10", "func: 1")
    + mark("os-write-to-end") + call(4, "get_size", 0, 12) + whole(5, False) + call(4, "get_size", 0, 12)
    + whole(6, False)
    + mark("os-write-past-end") + call(4, "get_size", 0, 12)
    + mark("os-enable-region")
    + mark("os-read-to-end") + call(4, "get_size", 0, 12) + whole(5, True)
    + mark("os-read-past-end") + call(4, "get_size", 0, 12)
    + mark("os-end")
    + f"""PMX-LINUX nvdimm run restore-disable-region status 0 stderr disabled 1 region
PMX-LINUX nvdimm run restore-labels status 0 stderr wrote 1 nmem
PMX-LINUX nvdimm run restore-enable-region status 0 stderr enabled 1 region
PMX-LINUX nvdimm run answers-after status 0 stderr read 1 nmem
PMX-LINUX nvdimm labels answers-after bytes 131072 md5 {LABELS_MD5}
""" + tail())
# The tables as Linux installed them in that boot.
NFIT = bytes.fromhex(
    "4e464954e00000000143504d584c4e4b504d584e5644494d01000000504d584c010000000000000000003800010000000000000000000000"
    "79d3f066f3b47440ac430d3318b78cdb000000ff010000000000000100000000088000000000000001003000010000000000000001000100"
    "0000000100000000000000000000000000000000000000000000010000000000040050000100504d4e560001000000000000000000000000"
    "50584e3101020000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000")
SSDT = bytes.fromhex(
    "53534454230200000131504d584c4e4b504d584e5644494d01000000494e544c25092020104e1f5c5f53425f5b82451f4e564452085f4849"
    "440d41435049303031320008504d58410c00e0797e5b80504d584200504d58410cec000400084e534551005b814505504d58420300800008"
    "515645522051534551205148444c205146554e205152455620514c454e20004004514255468004080080ec07525354412052534551205244"
    "534d20524c454e20004008524255468002085b811a504d5842030080100851534d4c40040080fc0f52534d4c40425b804e41504d010ab201"
    "5b810b4e41504d0141504d430814440c4e43414c0c70876b60754e534551700a0251564552704e5345515153455170685148444c706a5146"
    "554e7069515245567060514c454ea00b94600a08706b51425546a10ca00a946000706b51534d4c700c50454e4452535441700a6e41504d43"
    "700061a2179093525354410c50454e4495610b10275b210a0a7561a02691929352535441019293525345514e534551a009936a00a4110301"
    "00a411070a040400000070524c454e62a00b94620a84705242554663a1077052534d4c63a49e630062005b824f064e563030085f41445201"
    "1442065f44534d0ca02b92936811130a1030ac0943110de41191910800200c9a66a009936a00a411030100a411070a040100000070110200"
    "60a01d938e6b0a04a01694876b007083886b000061a009938e610a03706160a44e43414c5f414452696a60")
SYSFS = """PMX-LINUX nvdimm-sysfs region0/resource 0x1ff000000
PMX-LINUX nvdimm-sysfs region0/size 16777216
PMX-LINUX nvdimm-sysfs nmem0/nfit/handle 0x1
PMX-LINUX nvdimm-sysfs nmem0/nfit/vendor 0x504d
PMX-LINUX nvdimm-sysfs nmem0/nfit/device 0x4e56
PMX-LINUX nvdimm-sysfs nmem0/nfit/rev_id 0x0001
PMX-LINUX nvdimm-sysfs nmem0/nfit/serial 0x50584e31
PMX-LINUX nvdimm-sysfs nmem0/nfit/format 0x0201
"""


def dump(name: str, data: bytes) -> str:
    """A table as nvdimm-tables.sh prints it from busybox od -Ax -v -tx1."""
    return "".join(f"PMX-LINUX nvdimm-table {name} {at:06x} {' '.join(f'{byte:02x}' for byte in data[at:at + 16])}\n"
                   for at in range(0, len(data), 16))


def tables_output(nfit: bytes = NFIT, ssdt: bytes = SSDT, sysfs: str = SYSFS) -> str:
    return nvdimm_view("nvdimm-tables", mask="0x72").split("PMX-LINUX nvdimm ndctl-version")[0] + dump("NFIT", nfit) \
        + dump("SSDT", ssdt) + sysfs + tail()


def edited(data: bytes, at: int, new: bytes, checksum: bool = True) -> bytes:
    """The table with bytes replaced at an offset, its checksum made right again unless told not to."""
    table = bytearray(data)
    table[at:at + len(new)] = new
    if checksum:
        table[9] = 0
        table[9] = -sum(table) % 256
    return bytes(table)


def judge(text: str, name: str) -> list:
    return runs.judge(serial(text), table.plan((name,)), None)


class AnswersTest(unittest.TestCase):
    def test_the_reference_passes_every_verdict(self):
        verdicts = judge(ANSWERS_OUTPUT, "nvdimm-answers")
        self.assertEqual([result.name for result in verdicts][:len(nvdimm_answers.ROWS)],
                         [f"linux.nvdimm-answer-{case}" for case in nvdimm_answers.ROWS])
        self.assertEqual(failing(verdicts), {})
        details = {result.name: result.detail for result in verdicts}
        self.assertIn("function 5 offset 0x1fff0 length 0x10: status 0, OutputLength 20",
                      details["linux.nvdimm-answer-read-to-end"])
        self.assertIn("(function 1: 132, function 4: 12, function 5: 4100, function 6: 4)",
                      details["linux.nvdimm-os-answer-lengths"])
        self.assertIn("the last at 0x1f000+0x1000 ending at the area's end", details["linux.nvdimm-os-read-to-end"])

    def test_faults_fail_the_verdict_that_names_them(self):
        # (case, (old, new), {failing verdict: text its detail must hold})
        cases = [
            ("a read one byte past the end served", ("00000001 a0500004 00000003 00000004",
                                                     "00000001 a0500004 00000000 00000014"),
             {"linux.nvdimm-answer-read-past-end": "OutputLength 20, the function defines 4"}),
            ("a read of the whole limit past the end served", ("00000001 a0500006 00000003 00000004",
                                                              "00000001 a0500006 00000000 00001004"),
             {"linux.nvdimm-answer-read-most-past-end": "DsmStatus 0"}),
            ("a read over the transfer limit served", ("00000001 a0500007 00000003 00000004",
                                                      "00000001 a0500007 00000000 00001005"),
             {"linux.nvdimm-answer-read-over-most": "DsmStatus 0"}),
            ("the bitmap without a function", ("query output 00000073", "query output 00000033"),
             {"linux.nvdimm-answer-query": "Output begins 00000033, expected 00000073"}),
            ("the bitmap answered to a query with input", ("query-with-input output 00000000",
                                                           "query-with-input output 00000073"),
             {"linux.nvdimm-answer-query-with-input": "Output begins 00000073, expected 00000000"}),
            ("a health call with input served", ("00000001 a050000d 00000003 00000004",
                                                 "00000001 a050000d 00000000 00000084"),
             {"linux.nvdimm-answer-health-with-input": "DsmStatus 0"}),
            ("a function not advertised served", ("00000001 a0500010 00000001 00000004",
                                                  "00000001 a0500010 00000000 00000004"),
             {"linux.nvdimm-answer-not-advertised": "DsmStatus 0"}),
            ("an empty read at the end refused", ("00000001 a0500008 00000000 00000004",
                                                 "00000001 a0500008 00000003 00000004"),
             {"linux.nvdimm-answer-read-none-at-end": "DsmStatus 3"}),
            ("a health answer one byte long", ("00000001 a050000c 00000000 00000084",
                                               "00000001 a050000c 00000000 00000085"),
             {"linux.nvdimm-answer-health": "OutputLength 133, the function defines 132"}),
            ("a byte written past the answer", ("changed output-end 0x302a", "changed output-end 0x302d"),
             {"linux.nvdimm-answer-label-size": "Output changed up to offset 0x302d, past the 12 bytes answered"}),
            ("a byte written outside the response", ("bad-handle changed output-end 0x3024 beyond 0 first 0x0",
                                                     "bad-handle changed output-end 0x3024 beyond 1 first 0x2000"),
             {"linux.nvdimm-answer-bad-handle": "1 byte(s) changed outside the response, the first at 0x2000"}),
            ("the bitmap of another revision", ("00000001 a050000a 00000000 00000004\nPMX-LINUX nvdimm-answer"
                                                " query-other-revision output 00000000",
                                                "00000001 a050000a 00000000 00000004\nPMX-LINUX nvdimm-answer"
                                                " query-other-revision output 00000073"),
             {"linux.nvdimm-answer-query-other-revision": "Output begins 00000073, expected 00000000"}),
            ("a read of other bytes than ndctl's", ("md5 620f0b67a91f7f74151bc5be745b7110 ndctl",
                                                    "md5 00000000000000000000000000000000 ndctl"),
             {"linux.nvdimm-answer-read-most-to-end": "ndctl read 620f0b67a91f7f74151bc5be745b7110 at offset 0x1f000"}),
            ("the refused write wrote", (f"read-to-end tail {END}", "read-to-end tail 20584d50 6c69616d 20786f62"
                                                                    " 74736170"),
             {"linux.nvdimm-answer-write-past-end": "the refused write wrote",
              "linux.nvdimm-answer-write-to-end": "do not read back as written",
              "linux.nvdimm-answer-read-to-end": "the write to the end wrote"}),
            ("Linux received one health byte more", ("cmd: cmd_call output length: 132",
                                                     "cmd: cmd_call output length: 133"),
             {"linux.nvdimm-os-answer-lengths": "function 1 answered 133 bytes, it defines 132"}),
            ("ndctl's read one byte past the end reaches the firmware", (
                "pmx-mark os-read-past-end\n" + call(4, "get_size", 0, 12),
                "pmx-mark os-read-past-end\n" + call(5, "get_data", 8, 20, (0x1fff1, 0x10))),
             {"linux.nvdimm-os-read-past-end": "a label call was made"}),
            ("ndctl's write of the whole area not kept", (f"os-read-to-end data {NDCTL_END}",
                                                          "os-read-to-end data 00000000 00000000 00000000 00000000"),
             {"linux.nvdimm-os-write-to-end": "ndctl wrote 0x20584d50", "linux.nvdimm-os-read-to-end": "last 16 bytes",
              "linux.nvdimm-os-write-past-end": "last 16 bytes", "linux.nvdimm-os-read-past-end": "last 16 bytes"}),
            ("no debug messages", ("nvdimm-dsm debug on", "nvdimm-dsm debug sh: can't create /proc/dynamic_debug"),
             {"linux.nvdimm-os-answer-lengths": "were not turned on"}),
            ("labels left changed", (f"answers-after bytes 131072 md5 {LABELS_MD5}",
                                     f"answers-after bytes 131072 md5 {REFERENCE_MD5}"),
             {"linux.nvdimm-answers-labels-restored": f"{REFERENCE_MD5} after"}),
        ]
        for case, (old, new), expected in cases:
            with self.subTest(case):
                self.assertIn(old, ANSWERS_OUTPUT)
                found = failing(judge(ANSWERS_OUTPUT.replace(old, new, 1), "nvdimm-answers"))
                self.assertEqual(sorted(found), sorted(expected))
                for name, text in expected.items():
                    self.assertIn(text, found[name])

    def test_the_script_sends_the_rows_the_record_judges(self):
        script = table.script("nvdimm-answers").read_text()
        self.assertEqual(re.findall(r"^([a-z-]+) \$", script, re.M), list(nvdimm_answers.ROWS))
        self.assertEqual(re.findall(r"^mark (os-[a-zA-Z-]+)$", script, re.M),
                         [*nvdimm_answers.OS_STEPS[:3], "os-enable-region", *nvdimm_answers.OS_STEPS[3:], "os-end"])


class TablesTest(unittest.TestCase):
    def test_the_reference_passes_every_verdict(self):
        verdicts = judge(tables_output(), "nvdimm-tables")
        self.assertEqual(failing(verdicts), {})
        details = {result.name: result.detail for result in verdicts}
        self.assertIn("interface code 0x0201", details["linux.nvdimm-nfit-control-region"])
        self.assertIn("_ADR 0x1 as the NFIT's device handle", details["linux.nvdimm-ssdt-devices"])

    def test_faults_fail_the_verdict_that_names_them(self):
        control, spa, mapping = 40 + 56 + 48, 40, 40 + 56
        adr = SSDT.index(b"_ADR") + 4
        # (case, the NFIT, the SSDT, the sysfs lines, {failing verdict: text its detail must hold})
        cases = [
            ("another interface code", edited(NFIT, control + 28, b"\x01\x03"), SSDT,
             SYSFS.replace("format 0x0201", "format 0x0301"),
             {"linux.nvdimm-nfit-control-region": "interface code 0x301, expected 0x201"}),
            ("vendor little-endian", edited(NFIT, control + 6, b"MP"), SSDT, SYSFS.replace("0x504d", "0x4d50"),
             {"linux.nvdimm-nfit-control-region": "vendor b'MP', expected b'PM'"}),
            ("a volatile range", edited(NFIT, spa + 16, nvdimm_tables.uuid.UUID(
                "7305944F-FDDA-44E3-B16C-3F22D252E5D0").bytes_le), SSDT, SYSFS,
             {"linux.nvdimm-nfit-spa-range": "range type 7305944f-fdda-44e3-b16c-3f22d252e5d0"}),
            ("range index 0", edited(NFIT, spa + 4, b"\x00\x00"), SSDT, SYSFS,
             {"linux.nvdimm-nfit-spa-range": "index 0x0, expected 0x1"}),
            ("another device handle", edited(NFIT, mapping + 4, b"\x02"), SSDT, SYSFS,
             {"linux.nvdimm-nfit-region-map": "device handle 0x2, expected 0x1",
              "linux.nvdimm-ssdt-devices": "(the map holds 2)"}),
            ("a map of half the range", edited(NFIT, mapping + 16, (8 << 20).to_bytes(8, "little")), SSDT, SYSFS,
             {"linux.nvdimm-nfit-region-map": "region size 0x800000, expected 0x1000000"}),
            ("a wrong checksum", edited(NFIT, 9, b"\x00", checksum=False), SSDT, SYSFS,
             {"linux.nvdimm-nfit-header": "byte sum"}),
            ("Linux's region elsewhere", NFIT, SSDT, SYSFS.replace("resource 0x1ff000000", "resource 0x1fe000000"),
             {"linux.nvdimm-nfit-spa-range": "Linux's region0 is 0x1fe000000"}),
            ("the DIMM's _ADR 0", NFIT, edited(SSDT, adr, b"\x00"), SYSFS,
             {"linux.nvdimm-ssdt-devices": "NV00._ADR 0, expected the NFIT device handle 0x1"}),
            ("another root device", NFIT, edited(SSDT, SSDT.index(b"ACPI0012"), b"ACPI0013"), SYSFS,
             {"linux.nvdimm-ssdt-devices": "devices of _HID ACPI0012: []"}),
            ("another _DSM UUID", NFIT, edited(SSDT, SSDT.index(nvdimm_tables.DSM_UUID.bytes_le), b"\x31"), SYSFS,
             {"linux.nvdimm-ssdt-devices": "does not compare with the UUID"}),
            ("no NFIT", b"", SSDT, SYSFS, {name: "no NFIT" for name in (
                "linux.nvdimm-nfit-header", "linux.nvdimm-nfit-spa-range", "linux.nvdimm-nfit-region-map",
                "linux.nvdimm-nfit-control-region")} | {"linux.nvdimm-ssdt-devices": "(the map holds None)"}),
        ]
        for case, nfit, ssdt, sysfs, expected in cases:
            with self.subTest(case):
                found = failing(judge(tables_output(nfit, ssdt, sysfs), "nvdimm-tables"))
                self.assertEqual(sorted(found), sorted(expected))
                for name, text in expected.items():
                    self.assertIn(text, found[name])

    def test_the_aml_reader_finds_the_objects_of_the_table(self):
        objects = nvdimm_tables.Aml(SSDT[nvdimm_tables.HEADER_SIZE:]).objects
        self.assertEqual({path: named.kind for path, named in objects.items()}, {
            "\\_SB": "scope", "\\_SB.NVDR": "device", "\\_SB.NVDR._HID": "name", "\\_SB.NVDR.PMXA": "name",
            "\\_SB.NVDR.PMXB": "region", "\\_SB.NVDR.NSEQ": "name", "\\_SB.NVDR.NAPM": "region",
            "\\_SB.NVDR.NCAL": "method", "\\_SB.NVDR.NV00": "device", "\\_SB.NVDR.NV00._ADR": "name",
            "\\_SB.NVDR.NV00._DSM": "method"})
        self.assertEqual(objects["\\_SB.NVDR.NAPM"].value, (1, 0xB2, 1))
        self.assertEqual(objects["\\_SB.NVDR.PMXA"].value, 0x7E79E000)


if __name__ == "__main__":
    unittest.main()
