#!/usr/bin/python3
"""Post-link step for a PE32 module: store the module's 8-bit description text
and point data directory 7 (IMAGE_DIRECTORY_ENTRY_ARCHITECTURE, once the
"copyright"/description entry) at it.

Usage:
    pe_set_description.py [--section NAME] [--encoding ENC] MODULE TEXT

The linker reserves the room: the module defines a zero-filled array in a
section of its own, for instance

    extern "C" __attribute__((section(".kdesc"), used))
    const char module_description_slot[256] = {};

This script finds that section (".kdesc" unless --section says otherwise),
writes TEXT encoded with ENC (cp1252 by default) followed by one zero byte at
its start, zeroes the rest of the slot, sets data directory 7 to the section's
RVA and the text's length including the zero, and recomputes the header
checksum (GNU ld fills it in, so a stale one would be wrong). Running it again
with the same text leaves the file byte-for-byte unchanged.

Only the Python standard library is used. Exit status 0 on success, 1 with a
message on stderr when the file is not a usable PE image or the text does not
fit.
"""

import argparse
import os
import struct
import sys
import tempfile

DIRECTORY_DESCRIPTION = 7
PE32_MAGIC = 0x10B
PE32PLUS_MAGIC = 0x20B


class PeError(Exception):
    pass


def _u16(data, offset):
    if offset + 2 > len(data):
        raise PeError("truncated file")
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    if offset + 4 > len(data):
        raise PeError("truncated file")
    return struct.unpack_from("<I", data, offset)[0]


def pe_checksum(data, checksum_offset):
    """The PE header checksum: the file summed as little-endian 16-bit words
    with end-around carry, the checksum field itself counted as zero, plus the
    file length."""
    padded = bytes(data) + (b"\0" if len(data) % 2 else b"")
    skip = (checksum_offset // 2, checksum_offset // 2 + 1)
    total = 0
    for index, (word,) in enumerate(struct.iter_unpack("<H", padded)):
        if index not in skip:
            total += word
            total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def set_description(data, text_bytes, section_name):
    """Returns a modified copy of the image bytes."""
    data = bytearray(data)
    if data[:2] != b"MZ":
        raise PeError("no MZ header")
    pe = _u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    coff = pe + 4
    section_count = _u16(data, coff + 2)
    optional_size = _u16(data, coff + 16)
    optional = coff + 20
    magic = _u16(data, optional)
    if magic == PE32_MAGIC:
        rva_count_offset, directories = optional + 92, optional + 96
    elif magic == PE32PLUS_MAGIC:
        rva_count_offset, directories = optional + 108, optional + 112
    else:
        raise PeError("unknown optional header magic 0x%x" % magic)
    if _u32(data, rva_count_offset) <= DIRECTORY_DESCRIPTION:
        raise PeError("the optional header has no data directory %d" % DIRECTORY_DESCRIPTION)
    checksum_offset = optional + 64

    wanted = section_name.encode("ascii")
    if len(wanted) > 8:
        raise PeError("section names longer than 8 characters are not supported")
    table = optional + optional_size
    for index in range(section_count):
        header = table + 40 * index
        raw_name = bytes(data[header:header + 8]).rstrip(b"\0")
        if raw_name != wanted:
            continue
        virtual_size = _u32(data, header + 8)
        rva = _u32(data, header + 12)
        raw_size = _u32(data, header + 16)
        raw_offset = _u32(data, header + 20)
        capacity = min(virtual_size, raw_size)
        if raw_offset + capacity > len(data):
            raise PeError("section %s lies outside the file" % section_name)
        needed = len(text_bytes) + 1
        if needed > capacity:
            raise PeError("description needs %d bytes, section %s holds %d"
                          % (needed, section_name, capacity))
        slot = text_bytes + b"\0" * (capacity - len(text_bytes))
        data[raw_offset:raw_offset + capacity] = slot
        struct.pack_into("<II", data, directories + 8 * DIRECTORY_DESCRIPTION, rva, needed)
        struct.pack_into("<I", data, checksum_offset, pe_checksum(data, checksum_offset))
        return bytes(data)
    raise PeError("no section %s (reserve it in the module's source)" % section_name)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("module")
    parser.add_argument("text")
    parser.add_argument("--section", default=".kdesc")
    parser.add_argument("--encoding", default="cp1252")
    args = parser.parse_args(argv)
    try:
        text_bytes = args.text.encode(args.encoding)
    except UnicodeEncodeError as error:
        print("pe_set_description: text is not %s: %s" % (args.encoding, error), file=sys.stderr)
        return 1
    if b"\0" in text_bytes:
        print("pe_set_description: text contains a zero byte", file=sys.stderr)
        return 1
    try:
        with open(args.module, "rb") as module:
            original = module.read()
        updated = set_description(original, text_bytes, args.section)
    except (OSError, PeError) as error:
        print("pe_set_description: %s: %s" % (args.module, error), file=sys.stderr)
        return 1
    if updated != original:
        folder = os.path.dirname(os.path.abspath(args.module))
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".pe_set_description.")
        try:
            with os.fdopen(handle, "wb") as out:
                out.write(updated)
            os.chmod(temporary, os.stat(args.module).st_mode & 0o7777)
            os.replace(temporary, args.module)
        except OSError:
            os.unlink(temporary)
            raise
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
