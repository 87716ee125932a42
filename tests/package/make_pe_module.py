#!/usr/bin/env python3
"""Writes a small PE32 DLL, byte by byte, for the module-file checks: an
export directory naming the given exports and a resource directory holding
the given raw-data (RCDATA) resources in the neutral language. Nothing in it
runs: it is read as data only. Standard library only.

    make_pe_module.py OUT [--export NAME]... [--rcdata NAME=FILE]...
"""
import argparse
import struct
import sys

FILE_ALIGN = 0x200
SECTION_ALIGN = 0x1000
IMAGE_BASE = 0x10000000


def align(value, to):
    return (value + to - 1) // to * to


def export_section(rva, names):
    """The export directory, its tables and names; every export is a 'ret'."""
    count = len(names)
    directory = 40
    functions = directory
    name_table = functions + 4 * count
    ordinals = name_table + 4 * count
    code = ordinals + 2 * count
    strings = code + 1
    dll_name = b"module.dpl\0"
    name_bytes = [n.encode("ascii") + b"\0" for n in sorted(names)]
    out = bytearray()
    out += struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, rva + strings, 1, count, count,
                       rva + functions, rva + name_table, rva + ordinals)
    out += b"".join(struct.pack("<I", rva + code) for _ in names)
    at = strings + len(dll_name)
    for n in name_bytes:
        out += struct.pack("<I", rva + at)
        at += len(n)
    out += b"".join(struct.pack("<H", i) for i in range(count))
    out += b"\xc3"
    out += dll_name + b"".join(name_bytes)
    return bytes(out)


def resource_section(rva, resources):
    """Type RT_RCDATA (10) -> each name (sorted) -> language 0 -> data."""
    names = sorted(resources)
    root = 16 + 8
    name_dir = root
    name_dir_size = 16 + 8 * len(names)
    lang_dirs = name_dir + name_dir_size
    lang_dir_size = 16 + 8
    data_entries = lang_dirs + lang_dir_size * len(names)
    strings = data_entries + 16 * len(names)
    string_bytes = bytearray()
    string_at = []
    for n in names:
        string_at.append(strings + len(string_bytes))
        encoded = n.encode("utf-16-le")
        string_bytes += struct.pack("<H", len(n)) + encoded
    data_start = align(strings + len(string_bytes), 4)
    out = bytearray()
    out += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1)
    out += struct.pack("<II", 10, 0x80000000 | name_dir)
    out += struct.pack("<IIHHHH", 0, 0, 0, 0, len(names), 0)
    for i, n in enumerate(names):
        out += struct.pack("<II", 0x80000000 | string_at[i], 0x80000000 | (lang_dirs + lang_dir_size * i))
    for i in range(len(names)):
        out += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1)
        out += struct.pack("<II", 0, data_entries + 16 * i)
    data = bytearray()
    offsets = []
    for n in names:
        offsets.append(data_start + len(data))
        data += resources[n]
        data += b"\0" * (align(len(data), 4) - len(data))
    for i, n in enumerate(names):
        out += struct.pack("<IIII", rva + offsets[i], len(resources[n]), 0, 0)
    out += string_bytes
    out += b"\0" * (data_start - len(out))
    out += data
    return bytes(out)


def pe_module(exports, resources):
    sections = []
    rva = SECTION_ALIGN
    edata = export_section(rva, exports) if exports else b""
    if edata:
        sections.append((b".edata", rva, edata, 0x40000040))
        rva += align(len(edata), SECTION_ALIGN)
    rsrc = resource_section(rva, resources) if resources else b""
    if rsrc:
        sections.append((b".rsrc", rva, rsrc, 0x40000040))
        rva += align(len(rsrc), SECTION_ALIGN)
    image_size = rva
    headers = FILE_ALIGN

    out = bytearray(b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40))
    out += b"PE\0\0"
    out += struct.pack("<HHIIIHH", 0x14C, len(sections), 0, 0, 0, 224, 0x2102)
    directories = [(0, 0)] * 16
    for name, section_rva, data, _ in sections:
        if name == b".edata":
            directories[0] = (section_rva, len(data))
        if name == b".rsrc":
            directories[2] = (section_rva, len(data))
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 2, 0, 0, 0, 0, 0, SECTION_ALIGN, 0,
                           IMAGE_BASE, SECTION_ALIGN, FILE_ALIGN, 4, 0, 0, 0, 4, 0, 0, image_size, headers, 0, 2,
                           0, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == 224
    out += optional
    raw = headers
    for name, section_rva, data, characteristics in sections:
        size = align(len(data), FILE_ALIGN)
        out += struct.pack("<8sIIIIIIHHI", name, len(data), section_rva, size, raw, 0, 0, 0, 0, characteristics)
        raw += size
    out += b"\0" * (headers - len(out))
    for _, _, data, _ in sections:
        out += data + b"\0" * (align(len(data), FILE_ALIGN) - len(data))
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--export", action="append", default=[])
    parser.add_argument("--rcdata", action="append", default=[], help="NAME=FILE")
    args = parser.parse_args()
    resources = {}
    for item in args.rcdata:
        name, _, path = item.partition("=")
        with open(path, "rb") as f:
            resources[name.upper()] = f.read()
    with open(args.out, "wb") as f:
        f.write(pe_module(args.export, resources))
    return 0


if __name__ == "__main__":
    sys.exit(main())
