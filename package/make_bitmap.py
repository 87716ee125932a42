#!/usr/bin/env python3
"""Makes a 16-colour .bmp from a text picture.

    make_bitmap.py PICTURE.txt OUT.bmp

The picture (see TKESTRANE.txt) has colour lines "c = index, 0xRRGGBB name"
and then rows of pixel characters, all of one width. The bitmap has 4 bits per
pixel and the 16 standard colours; a colour line may only name one of them.
Standard library only.
"""

import os
import re
import struct
import sys

STANDARD_COLOURS = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]


def read_picture(path):
    colours, rows = {}, []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = re.match(r"^(\S) = (\d+), 0x([0-9A-Fa-f]{6})\b", line)
            if m and not rows:
                index, rgb = int(m.group(2)), int(m.group(3), 16)
                if index > 15 or STANDARD_COLOURS[index] != rgb:
                    raise ValueError(f"{path}:{number}: colour {index} is not 0x{rgb:06X}")
                colours[m.group(1)] = index
                continue
            for ch in line:
                if ch not in colours:
                    raise ValueError(f"{path}:{number}: pixel character '{ch}' has no colour")
            if rows and len(line) != len(rows[0]):
                raise ValueError(f"{path}:{number}: row of {len(line)} pixels, not {len(rows[0])}")
            rows.append([colours[ch] for ch in line])
    if not rows:
        raise ValueError(f"{path}: no pixels")
    return rows


def bitmap(rows):
    width, height = len(rows[0]), len(rows)
    stride = (width * 4 + 31) // 32 * 4
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray(stride)
        for x, index in enumerate(row):
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        pixels += line
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in STANDARD_COLOURS)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + bytes(pixels)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        data = bitmap(read_picture(sys.argv[1]))
        os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
        with open(sys.argv[2], "wb") as f:
            f.write(data)
    except (OSError, ValueError) as e:
        print(f"make_bitmap.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
