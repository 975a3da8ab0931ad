# The initramfs's container: a cpio archive in the newc format the kernel
# unpacks, every entry owned by root.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""cpio newc archives."""

# The modes of the entries the initramfs's layout makes.
DIRECTORY, EXECUTABLE, SYMLINK, CHARACTER_DEVICE = 0o040755, 0o100755, 0o120777, 0o020600


def newc(entries: list) -> bytes:
    """A cpio newc archive of (name, mode, data, (rdev major, minor)) entries, owned by root."""
    archive = bytearray()

    def pad():
        archive.extend(b"\0" * (-len(archive) % 4))

    for inode, (name, mode, data, rdev) in enumerate([*entries, ("TRAILER!!!", 0, b"", (0, 0))], 1):
        encoded = name.encode() + b"\0"
        is_dir = (mode & 0o170000) == 0o040000
        fields = (0 if name == "TRAILER!!!" else inode, mode, 0, 0, 2 if is_dir else 1, 0,
                  len(data), 0, 0, rdev[0], rdev[1], len(encoded), 0)
        archive += b"070701" + "".join(f"{field:08X}" for field in fields).encode()
        archive += encoded
        pad()
        archive += data
        pad()
    return bytes(archive)
