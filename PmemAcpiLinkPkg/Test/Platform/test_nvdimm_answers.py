#!/usr/bin/env python3
# Tests of the NVDIMM reference's answer and table records: nvdimm-answers'
# verdicts' names and details on its recording (its faults are its
# folder's), and nvdimm-tables' verdicts on the tables' bytes as Linux
# installed them, trimmed from a real boot, and on edits of the bytes that a
# fault of the reference would make, each failing the verdict that names it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Platform.test_nvdimm_answers"""
import re
import unittest

from Platform import LinuxScenarios
from Platform.LinuxClient import runs, table
from Platform.LinuxScenarios import nvdimm_answers, nvdimm_tables
from Platform.test_linux_client import failing, nvdimm_view, serial, tail

# nvdimm-answers' recording, whose faults its folder holds.
ANSWERS_OUTPUT = (LinuxScenarios.FOLDER / "nvdimm-answers" / "recorded" / "com1-0.log").read_text()


# nvdimm-tables' recording: the tables' bytes as Linux installed them, and the sysfs lines; its faults below
# are edits of the bytes.
TABLES_OUTPUT = (LinuxScenarios.FOLDER / "nvdimm-tables" / "recorded" / "com1-0.log").read_text()


def recorded_table(name: str) -> bytes:
    return bytes.fromhex("".join(line.split(None, 4)[4].replace(" ", "") for line in TABLES_OUTPUT.splitlines()
                                 if line.startswith(f"PMX-LINUX nvdimm-table {name} ")))


NFIT, SSDT = recorded_table("NFIT"), recorded_table("SSDT")
SYSFS = "".join(f"{line}\n" for line in TABLES_OUTPUT.splitlines() if line.startswith("PMX-LINUX nvdimm-sysfs "))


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
