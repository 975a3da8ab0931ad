# nvdimm-tables: the NFIT and the SSDT that the NVDIMM reference installs,
# read back from Linux's /sys/firmware/acpi/tables and checked field by
# field against what the reference means to publish: one persistent-memory
# range of index 1, 16 MiB aligned above 4 GiB; one DIMM mapped onto all of
# it; its control region of interface code 0x0201 with the reference's
# vendor, device, revision and serial; the NVDIMM root device and the DIMM's
# device, whose _ADR is the NFIT's device handle and whose _DSM is of the
# NVDIMM family. Each value is written out here as the ACPI specification
# lays it out, not taken from the reference's headers; Linux's view of the
# same fields (the region, nmem0's nfit attributes) is checked beside them.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-tables scenario, and the ACPI tables' layouts it reads."""
import dataclasses
import struct
import uuid

from LinuxClient.record import LinuxScenario, Verdict
from LinuxClient.runs import progress
from LinuxClient import nvdimm_view as view

HEADER_SIZE = 36
NFIT_RESERVED = 4                      # after the header, before the structures
OEM_ID, OEM_TABLE_ID = b"PMXLNK", b"PMXNVDIM"
# The NFIT's structures: type, length.
SPA_RANGE, REGION_MAP, CONTROL_REGION = (0, 56), (1, 48), (4, 80)
PERSISTENT_MEMORY = uuid.UUID("66F0D379-B4F3-4074-AC43-0D3318B78CDB")
SPA_INDEX, CONTROL_INDEX = 1, 1        # index 0 means none
PMEM_SIZE = PMEM_ALIGNMENT = 16 << 20
FOUR_GIB = 1 << 32
WRITE_BACK, NON_VOLATILE = 0x8, 0x8000   # EFI_MEMORY_WB, EFI_MEMORY_NV
DEVICE_HANDLE = 0x1                    # DIMM 1 of channel 0, controller 0, socket 0, node 0
# The control region's identity, as its bytes lie in the table (Linux reads them big-endian).
VENDOR, DEVICE, REVISION, SERIAL = b"PM", b"NV", b"\x00\x01", b"PXN1"
INTERFACE_CODE = 0x0201                # byte-addressable persistent memory, little-endian
# What Linux shows of them under nmem0/nfit/.
SYSFS = {"nmem0/nfit/handle": "0x1", "nmem0/nfit/vendor": "0x504d", "nmem0/nfit/device": "0x4e56",
         "nmem0/nfit/rev_id": "0x0001", "nmem0/nfit/serial": "0x50584e31", "nmem0/nfit/format": "0x0201"}
NVDIMM_ROOT_HID = "ACPI0012"
DSM_UUID = uuid.UUID("4309AC30-0D11-11E4-9191-0800200C9A66")
DSM_ARGUMENTS = 4


@dataclasses.dataclass
class Seen:
    tables: dict = dataclasses.field(default_factory=dict)   # file: bytes
    sysfs: dict = dataclasses.field(default_factory=dict)    # attribute: value


def parse(segment) -> Seen:
    seen, parts = Seen(), {}
    for rest in segment.tagged("nvdimm-table"):
        fields = rest.split()
        if len(fields) >= 3:
            parts.setdefault(fields[0], []).append((int(fields[1], 16), bytes(int(byte, 16) for byte in fields[2:])))
    for name, chunks in parts.items():
        data = bytearray()
        for offset, chunk in sorted(chunks):
            data[offset:offset + len(chunk)] = chunk
        seen.tables[name] = bytes(data)
    for rest in segment.tagged("nvdimm-sysfs"):
        attribute, _, value = rest.partition(" ")
        seen.sysfs[attribute] = value.strip()
    return seen


# ---------------------------------------------------------------- the NFIT

def header_faults(data: bytes, signature: bytes, revision: int) -> list:
    if len(data) < HEADER_SIZE:
        return [f"{len(data)} bytes, shorter than a table header"]
    length = int.from_bytes(data[4:8], "little")
    faults = []
    if data[:4] != signature or data[8] != revision:
        faults.append(f"signature {data[:4]!r} revision {data[8]}, expected {signature!r} revision {revision}")
    if length != len(data) or sum(data) % 256:
        faults.append(f"length field {length} for {len(data)} bytes, byte sum {sum(data) % 256} (expected 0)")
    if data[10:16] != OEM_ID or data[16:24] != OEM_TABLE_ID:
        faults.append(f"OEM {data[10:16]!r} {data[16:24]!r}, expected {OEM_ID!r} {OEM_TABLE_ID!r}")
    return faults


def structures(nfit: bytes) -> list:
    """(type, bytes) of each NFIT structure, in order; raises ValueError on a length that does not fit."""
    found, at = [], HEADER_SIZE + NFIT_RESERVED
    while at < len(nfit):
        kind, length = struct.unpack_from("<HH", nfit, at)
        if length < 4 or at + length > len(nfit):
            raise ValueError(f"structure of type {kind} at offset {at} has length {length}")
        found.append((kind, nfit[at:at + length]))
        at += length
    return found


def _nfit(seen: Seen) -> tuple:
    """(the NFIT's bytes, {type: structure}) or (None, why not)."""
    nfit = seen.tables.get("NFIT")
    if not nfit:
        return None, "init printed no NFIT from /sys/firmware/acpi/tables"
    try:
        found = structures(nfit)
    except ValueError as error:
        return None, f"the NFIT's structures do not parse: {error}"
    return nfit, {kind: data for kind, data in found}


def _nfit_header(seen: Seen, context) -> tuple:
    nfit, found = _nfit(seen)
    if nfit is None:
        return False, f"{found}; {progress(context.run)}"
    layout = [(kind, len(data)) for kind, data in structures(nfit)]
    faults = header_faults(nfit, b"NFIT", 1)
    if layout != [SPA_RANGE, REGION_MAP, CONTROL_REGION]:
        faults.append(f"structures (type, length) {layout}, expected {[SPA_RANGE, REGION_MAP, CONTROL_REGION]}")
    return not faults, "; ".join(faults) or (
        f"NFIT revision 1, {len(nfit)} bytes, checksum right, OEM {OEM_ID.decode()} {OEM_TABLE_ID.decode()}:"
        f" an SPA range, a memory-device map and a control region")


def _expect(fields: dict) -> list:
    """The faults of (name: (value, expected))."""
    return [f"{name} {value:#x}, expected {expected:#x}" if isinstance(value, int) else f"{name} {value}, expected"
            f" {expected}" for name, (value, expected) in fields.items() if value != expected]


def _spa_range(seen: Seen, context) -> tuple:
    nfit, found = _nfit(seen)
    spa = found.get(SPA_RANGE[0]) if nfit else None
    if spa is None or len(spa) != SPA_RANGE[1]:
        return False, found if nfit is None else "no SPA range structure of 56 bytes"
    index, flags, _, domain = struct.unpack_from("<HHII", spa, 4)
    base, length, attributes = struct.unpack_from("<QQQ", spa, 32)
    faults = _expect({"index": (index, SPA_INDEX), "flags": (flags, 0), "proximity domain": (domain, 0),
                      "range type": (uuid.UUID(bytes_le=spa[16:32]), PERSISTENT_MEMORY),
                      "length": (length, PMEM_SIZE), "attributes": (attributes, WRITE_BACK | NON_VOLATILE)})
    if base % PMEM_ALIGNMENT or base < FOUR_GIB:
        faults.append(f"base {base:#x}, expected 16 MiB aligned above 4 GiB")
    region = (seen.sysfs.get("region0/resource"), seen.sysfs.get("region0/size"))
    if region != (f"{base:#x}", str(length)):
        faults.append(f"Linux's region0 is {region[0]} size {region[1]}, not the range")
    return not faults, "; ".join(faults) or (
        f"SPA range {index}: persistent memory {PERSISTENT_MEMORY}, {base:#x}+{length:#x} write-back and"
        f" non-volatile, Linux's region0 the same")


def _region_map(seen: Seen, context) -> tuple:
    nfit, found = _nfit(seen)
    mapping = found.get(REGION_MAP[0]) if nfit else None
    if mapping is None or len(mapping) != REGION_MAP[1]:
        return False, found if nfit is None else "no memory-device-to-SPA map of 48 bytes"
    handle, physical, region, spa, control = struct.unpack_from("<IHHHH", mapping, 4)
    size, offset, dpa = struct.unpack_from("<QQQ", mapping, 16)
    interleave, ways, flags = struct.unpack_from("<HHH", mapping, 40)
    faults = _expect({"device handle": (handle, DEVICE_HANDLE), "physical id": (physical, 0),
                      "region id": (region, 0), "SPA range index": (spa, SPA_INDEX),
                      "control region index": (control, CONTROL_INDEX), "region size": (size, PMEM_SIZE),
                      "region offset": (offset, 0), "device address": (dpa, 0), "interleave index": (interleave, 0),
                      "interleave ways": (ways, 1), "flags": (flags, 0)})
    return not faults, "; ".join(faults) or (
        f"handle {handle:#x} maps SPA range {spa} through control region {control}: {size:#x} bytes at offset 0,"
        f" one way, no flags")


def _control_region(seen: Seen, context) -> tuple:
    nfit, found = _nfit(seen)
    control = found.get(CONTROL_REGION[0]) if nfit else None
    if control is None or len(control) != CONTROL_REGION[1]:
        return False, found if nfit is None else "no control region of 80 bytes"
    index = int.from_bytes(control[4:6], "little")
    code, windows = struct.unpack_from("<HH", control, 28)
    faults = _expect({"index": (index, CONTROL_INDEX), "vendor": (control[6:8], VENDOR),
                      "device": (control[8:10], DEVICE), "revision": (control[10:12], REVISION),
                      "serial": (control[24:28], SERIAL), "interface code": (code, INTERFACE_CODE),
                      "block control windows": (windows, 0)})
    shown = {attribute: seen.sysfs.get(attribute) for attribute in SYSFS}
    faults += [f"Linux shows {attribute} {value}, expected {SYSFS[attribute]}" for attribute, value in shown.items()
               if value != SYSFS[attribute]]
    return not faults, "; ".join(faults) or (
        f"control region {index}: interface code {code:#06x}, vendor {VENDOR.decode()} device {DEVICE.decode()}"
        f" revision 1 serial {SERIAL.decode()}, no block windows; Linux shows "
        + ", ".join(f"{attribute.split('/')[-1]} {value}" for attribute, value in shown.items()))


# ---------------------------------------------------------------- the SSDT's AML

@dataclasses.dataclass
class Named:
    """A named object of the AML outside any method."""
    kind: str            # scope, device, name, method, region
    value: object = None   # a name's data; a method's (argument count, body bytes)


class Aml:
    """The named objects of a definition block's term list, by path (\\_SB.NVDR.NV00._ADR). Only what a table of
    scopes, devices, names, fields, regions and methods holds is read; methods are kept whole."""
    def __init__(self, aml: bytes):
        self.aml, self.objects = aml, {}
        self.terms(0, len(aml), "")

    def package_length(self, at: int) -> tuple:
        """(the length, where the content after the encoding starts)."""
        lead = self.aml[at]
        extra = lead >> 6
        if not extra:
            return lead & 0x3F, at + 1
        length = lead & 0x0F
        for index in range(extra):
            length |= self.aml[at + 1 + index] << (4 + 8 * index)
        return length, at + 1 + extra

    def name(self, at: int, scope: str) -> tuple:
        """(the absolute path, where the name ends)."""
        prefix = ""
        while self.aml[at] in (0x5C, 0x5E):
            prefix += chr(self.aml[at])
            at += 1
        if self.aml[at] == 0x00:
            return scope, at + 1
        count = 1
        if self.aml[at] == 0x2E:
            count, at = 2, at + 1
        elif self.aml[at] == 0x2F:
            count, at = self.aml[at + 1], at + 2
        segments = [self.aml[at + 4 * index:at + 4 * index + 4].decode("ascii").rstrip("_") or "_"
                    for index in range(count)]
        at += 4 * count
        if prefix.startswith("\\"):
            base = []
        else:
            base = [part for part in scope.lstrip("\\").split(".") if part]
            base = base[:len(base) - prefix.count("^")]
        return "\\" + ".".join(base + segments), at

    def data(self, at: int) -> tuple:
        """(a data object's value, where it ends): integers, strings and buffers; a name for a reference."""
        op = self.aml[at]
        if op in (0x00, 0x01, 0xFF):
            return {0x00: 0, 0x01: 1, 0xFF: 0xFFFFFFFF}[op], at + 1
        sizes = {0x0A: 1, 0x0B: 2, 0x0C: 4, 0x0E: 8}
        if op in sizes:
            return int.from_bytes(self.aml[at + 1:at + 1 + sizes[op]], "little"), at + 1 + sizes[op]
        if op == 0x0D:
            end = self.aml.index(b"\x00", at + 1)
            return self.aml[at + 1:end].decode("ascii"), end + 1
        if op in (0x11, 0x12, 0x13):
            length, start = self.package_length(at + 1)
            return self.aml[start:at + 1 + length], at + 1 + length
        if op in (0x5C, 0x5E, 0x2E, 0x2F, 0x5F) or 0x41 <= op <= 0x5A:
            return self.name(at, "")
        raise ValueError(f"data object 0x{op:02x} at 0x{at:x}")

    def terms(self, at: int, end: int, scope: str):
        while at < end:
            op = self.aml[at]
            if op == 0x10 or self.aml[at:at + 2] == b"\x5b\x82":   # Scope, Device
                start = at + (1 if op == 0x10 else 2)
                length, content = self.package_length(start)
                path, body = self.name(content, scope)
                self.objects[path] = Named("scope" if op == 0x10 else "device")
                self.terms(body, start + length, path)
                at = start + length
            elif op == 0x08:                                          # Name
                path, after = self.name(at + 1, scope)
                value, at = self.data(after)
                self.objects[path] = Named("name", value)
            elif op == 0x14:                                          # Method
                length, content = self.package_length(at + 1)
                path, flags = self.name(content, scope)
                self.objects[path] = Named("method", (self.aml[flags] & 0x07, self.aml[flags + 1:at + 1 + length]))
                at = at + 1 + length
            elif self.aml[at:at + 2] in (b"\x5b\x81", b"\x5b\x86"):  # Field, IndexField
                length, _ = self.package_length(at + 2)
                at = at + 2 + length
            elif self.aml[at:at + 2] == b"\x5b\x80":                 # OperationRegion
                path, space = self.name(at + 2, scope)
                offset, after = self.data(space + 1)
                size, at = self.data(after)
                self.objects[path] = Named("region", (self.aml[space], offset, size))
            else:
                raise ValueError(f"opcode 0x{op:02x} at 0x{at:x} in {scope or 'the root'}")


def _ssdt(seen: Seen) -> tuple:
    """(the table's file and bytes, its objects) or (None, why not)."""
    found = [(name, data) for name, data in seen.tables.items() if name.startswith("SSDT")]
    if len(found) != 1:
        return None, f"{len(found)} SSDTs hold ACPI0012: {[name for name, _ in found]}"
    name, data = found[0]
    faults = header_faults(data, b"SSDT", data[8] if len(data) > 8 else 0)
    if faults:
        return None, f"{name}: {'; '.join(faults)}"
    try:
        return found[0], Aml(data[HEADER_SIZE:]).objects
    except (ValueError, IndexError, UnicodeDecodeError) as error:
        return None, f"{name}'s AML does not parse: {error}"


def _ssdt_devices(seen: Seen, context) -> tuple:
    table, objects = _ssdt(seen)
    if table is None:
        return False, f"{objects}; {progress(context.run)}"
    nfit, found = _nfit(seen)
    mapped = struct.unpack_from("<I", found[REGION_MAP[0]], 4)[0] if nfit and REGION_MAP[0] in found else None
    roots = [path for path, named in objects.items() if named.kind == "device"
             and getattr(objects.get(path + "._HID"), "value", None) == NVDIMM_ROOT_HID]
    faults = [] if roots == ["\\_SB.NVDR"] else [f"devices of _HID {NVDIMM_ROOT_HID}: {roots}, expected \\_SB.NVDR"]
    dimms = [path for path, named in objects.items() if named.kind == "device" and path.startswith("\\_SB.NVDR.")]
    dimm = dimms[0] if len(dimms) == 1 else None
    if dimm is None:
        faults.append(f"devices under the root device: {dimms}, expected one")
    else:
        address = getattr(objects.get(dimm + "._ADR"), "value", None)
        if address != DEVICE_HANDLE or address != mapped:
            faults.append(f"{dimm}._ADR {address}, expected the NFIT device handle {DEVICE_HANDLE:#x}"
                          f" (the map holds {mapped})")
        method = objects.get(dimm + "._DSM")
        if method is None or method.kind != "method" or method.value[0] != DSM_ARGUMENTS:
            faults.append(f"{dimm}._DSM is {method}, expected a method of {DSM_ARGUMENTS} arguments")
        elif DSM_UUID.bytes_le not in method.value[1]:
            faults.append(f"{dimm}._DSM does not compare with the UUID {DSM_UUID}")
    return not faults, "; ".join(faults) or (
        f"{table[0]} ({len(table[1])} bytes): {roots[0]} of _HID {NVDIMM_ROOT_HID} holds {dimm}, _ADR"
        f" {DEVICE_HANDLE:#x} as the NFIT's device handle, its _DSM of {DSM_ARGUMENTS} arguments for {DSM_UUID}")


RECORD = LinuxScenario(
    "nvdimm-tables", "the NFIT and the SSDT read back from /sys/firmware/acpi/tables, field by field",
    parse=parse,
    verdicts=(Verdict("linux.nvdimm-nfit-header", _nfit_header), Verdict("linux.nvdimm-nfit-spa-range", _spa_range),
              Verdict("linux.nvdimm-nfit-region-map", _region_map),
              Verdict("linux.nvdimm-nfit-control-region", _control_region),
              Verdict("linux.nvdimm-ssdt-devices", _ssdt_devices)),
    family=view.FAMILY,
    shown=("linux.nvdimm-nfit-header",))
