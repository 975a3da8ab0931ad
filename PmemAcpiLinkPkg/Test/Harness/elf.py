# What an initramfs's programs need of it, read from their ELF headers: a
# static executable needs nothing, a dynamic one its loader (PT_INTERP) and
# its libraries (DT_NEEDED).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""ELF checks of x86-64 programs."""
import struct


def is_static(data: bytes) -> bool:
    """An x86-64 ELF executable without a PT_INTERP program header (no dynamic loader needed)."""
    if data[:5] != b"\x7fELF\x02" or len(data) < 64 or struct.unpack_from("<H", data, 0x12)[0] != 62:
        return False
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for index in range(phnum):
        offset = phoff + index * phentsize
        if offset + 4 > len(data) or struct.unpack_from("<I", data, offset)[0] == 3:  # PT_INTERP
            return False
    return True


def dynamic_needs(data: bytes) -> tuple:
    """(PT_INTERP path or '', DT_NEEDED names) of an x86-64 ELF file; ('', []) for anything else."""
    if data[:5] != b"\x7fELF\x02" or len(data) < 64:
        return "", []
    try:
        phoff, = struct.unpack_from("<Q", data, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
        headers = [struct.unpack_from("<IIQQQQ", data, phoff + index * phentsize) for index in range(phnum)]
        interp, dynamic, loads = "", None, []
        for kind, _, offset, vaddr, _, size in headers:
            if kind == 3:    # PT_INTERP
                interp = data[offset:offset + size].split(b"\0")[0].decode()
            elif kind == 2:  # PT_DYNAMIC
                dynamic = (offset, size)
            elif kind == 1:  # PT_LOAD
                loads.append((vaddr, offset, size))
        if dynamic is None:
            return interp, []
        entries = [struct.unpack_from("<qQ", data, dynamic[0] + at) for at in range(0, dynamic[1], 16)]
        strtab = next(value for tag, value in entries if tag == 5)   # DT_STRTAB, a virtual address
        base = next(offset + strtab - vaddr for vaddr, offset, size in loads if vaddr <= strtab < vaddr + size)
        return interp, [data[base + value:data.index(b"\0", base + value)].decode()
                        for tag, value in entries if tag == 1]           # DT_NEEDED
    except (struct.error, StopIteration, ValueError, UnicodeDecodeError):
        return "", []
