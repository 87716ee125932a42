#!/usr/bin/env python3
"""Generates the build inputs of a package module from its description.

    vcl_package.py package --description PKG.json --exports PKG.exports --codes export-names.md
                           --res PKG.res --outdir DIR
        writes into DIR:
          PACKAGEINFO.bin, PACKAGEOPTIONS.bin, DESCRIPTION.bin   raw data for the resource script
          package_version.h                                       version macros for the resource script
          NAME_module.cpp       the .res image in section .kres and the description in section .kdesc
          NAME_exports.inc      VCL_MODULE_EXPORT_LIST(X): every exported name with its internal symbol
          NAME.map              the ELF version script: plain names are dynamic symbols, the rest local
          NAME.def              the Win32 module definition file, from the same export table
    vcl_package.py names --exports PKG.exports --codes export-names.md
        prints every exported name, one a line.
    vcl_package.py language-module --res X.res --out X.s
        writes the assembler source of a language resource module (the .res image in section .kres).

Standard library only. The byte layouts are those of platform/packages/package_info.hpp.
"""

import argparse
import json
import os
import re
import struct
import sys

PACKAGE_FLAGS = {
    "never-build": 0x00000001,
    "design-only": 0x00000002,
    "run-only": 0x00000004,
    "ignore-duplicates": 0x00000008,
    "package": 0x40000000,
    "library": 0x80000000,
}

UNIT_FLAGS = {"main": 0x01, "package": 0x02, "weak": 0x04, "original-weak": 0x08, "implicit": 0x10}

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_.]*$")


class Failure(Exception):
    pass


def name_hash(name):
    """The check value of a name: rotate left by one and xor each upper-cased byte."""
    h = 0
    for byte in name.upper().encode("ascii"):
        h = (((h << 1) | (h >> 7)) & 0xFF) ^ byte
    return h


def flags_of(names, table, where):
    value = 0
    for name in names:
        if name not in table:
            raise Failure(f"{where}: unknown flag '{name}' (known: {', '.join(table)})")
        value |= table[name]
    return value


def check_name(name, where):
    if not isinstance(name, str) or not IDENT.match(name) or len(name) > 255:
        raise Failure(f"{where}: '{name}' is not a unit or package name")
    return name


def package_info(desc, where):
    out = bytearray(struct.pack("<I", flags_of(desc.get("flags", []), PACKAGE_FLAGS, where + " flags")))
    requires = desc.get("requires", [])
    out += struct.pack("<i", len(requires))
    for name in requires:
        check_name(name, where + " requires")
        out += bytes([name_hash(name)]) + name.encode("ascii") + b"\0"
    contains = desc.get("contains", [])
    out += struct.pack("<i", len(contains))
    for unit in contains:
        name = check_name(unit.get("name"), where + " contains")
        out += bytes([flags_of(unit.get("flags", []), UNIT_FLAGS, f"{where} unit {name}"), name_hash(name)])
        out += name.encode("ascii") + b"\0"
    return bytes(out)


def package_options(desc, where):
    fields = list(desc.get("options", {}).items()) + [("Description", desc["description"])]
    out = bytearray(b"PKOP" + struct.pack("<HH", 1, len(fields)))
    for name, value in fields:
        check_name(name, where + " options")
        data = value.encode("cp1252")
        if len(data) > 0xFFFF:
            raise Failure(f"{where}: option {name} longer than 65535 bytes")
        out += bytes([len(name)]) + name.encode("ascii") + struct.pack("<H", len(data)) + data
    return bytes(out)


def c_string(text):
    """A C string literal of the cp1252 bytes of text."""
    out = '"'
    for byte in text.encode("cp1252"):
        ch = chr(byte)
        if ch in '"\\':
            out += "\\" + ch
        elif 0x20 <= byte < 0x7F:
            out += ch
        else:
            out += "\\%03o" % byte
    return out + '"'


# --- Export names ------------------------------------------------------------------------

def read_codes(path):
    """The parameter codes: the rows of the table under '## Parameter codes' in the doc file."""
    codes = {}
    in_section = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_section = line.strip() == "## Parameter codes"
                continue
            m = re.match(r"^\|\s*`([^`]+)`\s*\|\s*`([^`]+)`\s*\|", line) if in_section else None
            if m:
                codes[m.group(1)] = m.group(2)
    if not codes:
        raise Failure(f"{path}: no parameter codes found under '## Parameter codes'")
    return codes


def qualified(name):
    """'Unit.Class' -> 'Unit@Class'."""
    return name.replace(".", "@")


def parameter_codes(params, codes, where):
    if not params:
        return codes["(none)"]
    out = ""
    for param in params.split(","):
        param = param.strip()
        if param in codes:
            out += codes[param]
        elif "." in param and "Unit.Class" in codes:
            q = qualified(param)
            out += codes["Unit.Class"].replace("<length>", str(len(q))).replace("<Unit@Class>", q)
        else:
            raise Failure(f"{where}: parameter type '{param}' has no code in the parameter code table")
    return out


DECLARATION = re.compile(r"^([A-Za-z_@][A-Za-z0-9_.]*)(?:\(([^)]*)\))?$")


def export_name(kind, declaration, codes, where):
    m = DECLARATION.match(declaration)
    if not m:
        raise Failure(f"{where}: cannot read the declaration '{declaration}'")
    path, params = m.group(1), m.group(2)
    parts = path.split(".")
    if kind == "plain":
        return declaration
    if kind in ("initialization", "finalization"):
        if len(parts) != 1:
            raise Failure(f"{where}: a unit's {kind} names the unit alone")
        return f"@{parts[0]}@initialization$qqrv" if kind == "initialization" else f"@{parts[0]}@Finalization$qqrv"
    if kind in ("typeinfo", "classref"):
        if len(parts) != 2 or params is not None:
            raise Failure(f"{where}: {kind} names Unit.Class")
        q = qualified(path)
        return f"@$xp${len(q)}{q}" if kind == "typeinfo" else f"@$xc${len(q)}{q}"
    if params is None:
        raise Failure(f"{where}: a {kind} declaration needs its parameter list, '()' for none")
    suffix = "$qqr" + parameter_codes(params, codes, where)
    if kind == "procedure" and len(parts) == 2:
        return f"@{parts[0]}@{parts[1]}{suffix}"
    if kind == "method" and len(parts) == 3:
        return f"@{parts[0]}@{parts[1]}@{parts[2]}{suffix}"
    if kind == "package-entry" and len(parts) == 2:
        return f"@{parts[0]}@@{parts[1]}{suffix}"
    raise Failure(f"{where}: '{declaration}' does not fit kind {kind}")


def read_exports(path, codes):
    """(name, symbol, is_data) for every line of the export table."""
    exports = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()  # export names hold no '#'
            if not line:
                continue
            fields = line.split()
            where = f"{path}:{number}"
            if len(fields) != 3:
                raise Failure(f"{where}: expected kind, declaration and internal symbol")
            kind, declaration, symbol = fields
            if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", symbol):
                raise Failure(f"{where}: '{symbol}' is not a C identifier")
            name = export_name(kind, declaration, codes, where)
            if name in seen:
                raise Failure(f"{where}: {name} is exported twice")
            seen.add(name)
            exports.append((name, symbol, kind in ("typeinfo", "classref")))
    return exports


def write_if_changed(path, data):
    data = data.encode("utf-8") if isinstance(data, str) else data
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def export_files(name, exports, module_file):
    inc = [f"// Generated by cmake/vcl_package.py from the export table of {name}: do not edit.",
           "#define VCL_MODULE_EXPORT_LIST(X) \\"]
    inc += [f'  X("{n}", {s}) \\' for n, s, _ in exports]
    inc += ["", ""]
    plain = [n for n, _, _ in exports if "@" not in n]
    globals = ("  global:\n" + "".join(f"    {n};\n" for n in plain)) if plain else ""
    version_script = "{\n" + globals + "  local:\n    *;\n};\n"
    define = [f'LIBRARY "{module_file}"', "EXPORTS"]
    define += [f'    "{n}" = {s}' + (" DATA" if data else "") for n, s, data in exports]
    return "\n".join(inc), version_script, "\n".join(define) + "\n"


def module_source(desc, res_path):
    res = res_path.replace("\\", "\\\\").replace('"', '\\"')
    return f"""// Generated by cmake/vcl_package.py from the description of {desc['name']}: do not edit.
// The module's .res image, in a section of its own that SysInit reads.
asm(".section .kres,\\"a\\",@progbits\\n"
    ".balign 4\\n"
    ".globl vcl_module_resources\\n"
    ".hidden vcl_module_resources\\n"
    "vcl_module_resources:\\n"
    ".incbin \\"{res}\\"\\n"
    ".globl vcl_module_resources_end\\n"
    ".hidden vcl_module_resources_end\\n"
    "vcl_module_resources_end:\\n"
    ".previous\\n");

// The description as 8-bit text, where a module header's description entry
// would point.
[[gnu::used, gnu::section(".kdesc")]] static const char vcl_module_description[] =
    {c_string(desc['description'])};
"""


def command_package(args):
    with open(args.description, encoding="utf-8") as f:
        desc = json.load(f)
    where = args.description
    for key in ("name", "description", "version"):
        if not isinstance(desc.get(key), str):
            raise Failure(f"{where}: '{key}' is missing")
    name = check_name(desc["name"], where)
    version = desc["version"].split(".")
    if len(version) != 4 or not all(v.isdigit() and int(v) < 65536 for v in version):
        raise Failure(f"{where}: version '{desc['version']}' is not four numbers")
    if "\n" in desc["description"]:
        raise Failure(f"{where}: the description is one line")
    os.makedirs(args.outdir, exist_ok=True)
    out = lambda file: os.path.join(args.outdir, file)  # noqa: E731
    write_if_changed(out("PACKAGEINFO.bin"), package_info(desc, where))
    write_if_changed(out("PACKAGEOPTIONS.bin"), package_options(desc, where))
    write_if_changed(out("DESCRIPTION.bin"), (desc["description"] + "\0").encode("utf-16-le"))
    write_if_changed(out("package_version.h"),
                     f"// Generated by cmake/vcl_package.py from the description of {name}: do not edit.\n"
                     f"#define VCL_PACKAGE_VERSION_BINARY {','.join(version)}\n"
                     f"#define VCL_PACKAGE_VERSION_TEXT \"{desc['version']}\"\n")
    write_if_changed(out(f"{name}_module.cpp"), module_source(desc, os.path.abspath(args.res)))
    exports = read_exports(args.exports, read_codes(args.codes))
    inc, version_script, define = export_files(name, exports, args.module_file or f"{name}.dpl")
    write_if_changed(out(f"{name}_exports.inc"), inc)
    write_if_changed(out(f"{name}.map"), version_script)
    write_if_changed(out(f"{name}.def"), define)


def command_names(args):
    for name, _, _ in read_exports(args.exports, read_codes(args.codes)):
        print(name)


def command_language_module(args):
    res = os.path.abspath(args.res).replace("\\", "\\\\").replace('"', '\\"')
    write_if_changed(args.out, f'# Generated by cmake/vcl_package.py: a language resource module.\n'
                               f'.section .kres,"a",@progbits\n.balign 4\n.incbin "{res}"\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("package")
    p.add_argument("--description", required=True)
    p.add_argument("--exports", required=True)
    p.add_argument("--codes", required=True)
    p.add_argument("--res", required=True)
    p.add_argument("--outdir", required=True)
    p.add_argument("--module-file")
    p.set_defaults(run=command_package)
    n = sub.add_parser("names")
    n.add_argument("--exports", required=True)
    n.add_argument("--codes", required=True)
    n.set_defaults(run=command_names)
    lang = sub.add_parser("language-module")
    lang.add_argument("--res", required=True)
    lang.add_argument("--out", required=True)
    lang.set_defaults(run=command_language_module)
    args = parser.parse_args()
    try:
        args.run(args)
    except (Failure, OSError, ValueError, UnicodeError) as e:
        print(f"vcl_package.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
