#!/usr/bin/env python3
"""Checks the include rules of the source tree.

- A platform part includes only itself and the parts below it:
  rtl <- classes <- streaming, packages (streaming and packages are siblings).
- The platform includes nothing of the component, designer, package or tools.
- A public header (one in a part's folder, installed) includes no internal
  header (one under a part's internal/ folder, not installed).
- The component, designer, package module, tools and examples include no
  internal header; tests, benchmarks and fuzz targets may.

Usage: check_layers.py SOURCE_DIR. Prints each breach and exits 1 when there
is one. Standard library only.
"""
import pathlib
import re
import sys

ALLOWED = {
    "rtl": {"rtl"},
    "classes": {"rtl", "classes"},
    "streaming": {"rtl", "classes", "streaming"},
    "packages": {"rtl", "classes", "packages"},
}
OWN_FOLDERS = ("component", "designer", "package", "tools")
NO_INTERNAL = ("component", "designer", "package", "tools", "examples")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def breaches(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h") or "build" in path.relative_to(root).parts[:1]:
            continue
        relative = path.relative_to(root)
        top = relative.parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for included in INCLUDE.findall(text):
            parts = included.split("/")
            if top == "platform":
                part = relative.parts[1]
                if parts[0] == "platform" and len(parts) > 2 and parts[1] not in ALLOWED.get(part, set()):
                    yield f"{relative}: platform part '{part}' includes '{included}' of part '{parts[1]}'"
                if parts[0] in OWN_FOLDERS:
                    yield f"{relative}: the platform includes '{included}'"
                public = "internal" not in relative.parts and path.suffix == ".hpp"
                if public and "internal" in parts:
                    yield f"{relative}: public header includes internal header '{included}'"
            elif top in NO_INTERNAL and parts[0] == "platform" and "internal" in parts:
                yield f"{relative}: includes the platform's internal header '{included}'"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    found = list(breaches(pathlib.Path(sys.argv[1])))
    for line in found:
        print(line, file=sys.stderr)
    if found:
        return 1
    print("include rules: every file keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
