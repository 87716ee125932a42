#!/usr/bin/python3
"""Writes a copy of a PE module whose first resource claims far more bytes
than the file holds (its IMAGE_RESOURCE_DATA_ENTRY size set to 256 MiB), for
the test that a language module's resource sizes are bounded.

Usage: oversize_resource.py INPUT OUTPUT
"""
import sys

import pefile


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pe = pefile.PE(argv[1])
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                language.data.struct.Size = 0x10000000
                pe.write(argv[2])
                return 0
    print("oversize_resource.py: %s has no resources" % argv[1], file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
