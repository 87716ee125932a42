#!/usr/bin/python3
"""Independent check of a 32-bit Windows module, read with pefile (not with our
own PE code), against expected values.

Usage:
    check_pe.py MODULE [--expect FILE.json]... [--expect-json TEXT]...
                       [--machine 0x14c] [--export NAME]... [--exports-exact]
                       [--description TEXT] [--print]

Without expectations it prints a JSON report of what it found and exits 0.
With expectations it also compares, prints one "FAIL: ..." line per mismatch
on stderr and exits 1 if there was any (2 if the file cannot be parsed).
--print writes the report even when checking. Several --expect files and
--expect-json texts are merged in order (later keys replace earlier ones);
the command-line options are applied last.

Expectation keys (all optional):
    "machine": 332 or "0x14c"          COFF machine
    "dll": true                        IMAGE_FILE_DLL flag
    "checksum_valid": true             header checksum matches the file
    "exports": [names]                 each must be exported by name
    "exports_exact": true              ... and nothing else is
    "export_aliases": [[a, b], ...]    names that must share one address
    "resources": [{"type": "BITMAP", "name": "TKESTRANE", "language": 1046}]
                                       each must exist (type is the RT_ name
                                       without "RT_", or a number; name is a
                                       string or a number; language optional)
    "resources_exact": true            ... and no other (type, name) exists
    "bitmaps": {"TKESTRANE": {"width": 28, "height": 28, "bit_count": 4,
                              "colors": 16}}
    "rcdata_utf16": {"DESCRIPTION": "text"}
                                       UTF-16LE text ending in one zero char
    "rcdata_bytes_hex": {"PACKAGEINFO": "00..."}
    "rcdata_files": {"PACKAGEINFO": "path/to/expected.bin"}
    "description": "text"              8-bit (cp1252) text ending in one zero
                                       byte at data directory 7, the size
                                       counting that zero
    "description_matches_rcdata": "DESCRIPTION"
                                       data directory 7 text equals that
                                       RCDATA's UTF-16 text
    "version": {"file_version": "1.0.0.0", "product_version": "1.0.0.0",
                "file_os": 4, "file_type": 1, "language": 1046,
                "codepage": 1252, "strings": {"FileVersion": "1.0.0.0", ...},
                "strings_exact": true}
                                       language/codepage: the string table's
                                       key and the Translation entry, and the
                                       version resource's language

Example (the package module):
    /usr/bin/python3 tests/win32/check_pe.py build/Mirovale.bpl \\
        --expect tests/win32/data/mirovale.json
"""

import argparse
import json
import struct
import sys

import pefile

DIRECTORY_DESCRIPTION = 7


def _type_label(type_id):
    name = pefile.RESOURCE_TYPE.get(type_id)
    return name[3:] if isinstance(name, str) and name.startswith("RT_") else type_id


def _entry_label(entry):
    return str(entry.name) if entry.name is not None else entry.id


def _resources(pe):
    """[(type, name, language, bytes)] for every leaf of the resource tree."""
    found = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return found
    for type_entry in root.entries:
        type_label = (str(type_entry.name) if type_entry.name is not None
                      else _type_label(type_entry.id))
        for name_entry in type_entry.directory.entries:
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                found.append((type_label, _entry_label(name_entry), lang_entry.id,
                              pe.get_data(data.OffsetToData, data.Size)))
    return found


def _bitmap_info(data):
    if len(data) < 40:
        return {"error": "shorter than a BITMAPINFOHEADER"}
    (size, width, height, planes, bit_count, compression, _image_size, _xppm, _yppm,
     used, _important) = struct.unpack_from("<IiiHHIIiiII", data, 0)
    colors = used if used else (1 << bit_count if bit_count <= 8 else 0)
    return {"header_size": size, "width": width, "height": height, "planes": planes,
            "bit_count": bit_count, "compression": compression, "colors": colors,
            "bytes": len(data)}


def _utf16z(data):
    """(text, problem) for UTF-16LE text that must end in exactly one zero char."""
    if len(data) % 2:
        return None, "odd length %d" % len(data)
    text = data.decode("utf-16-le", errors="replace")
    if not text.endswith("\0"):
        return text, "no terminating zero character"
    if "\0" in text[:-1]:
        return text[:-1], "zero character inside the text or more than one terminator"
    return text[:-1], None


def _version(pe):
    info = {}
    fixed_list = getattr(pe, "VS_FIXEDFILEINFO", None)
    if fixed_list:
        fixed = fixed_list[0]
        info["file_version"] = "%d.%d.%d.%d" % (
            fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
        info["product_version"] = "%d.%d.%d.%d" % (
            fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
            fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
        info["file_os"] = fixed.FileOS
        info["file_type"] = fixed.FileType
        info["file_flags"] = fixed.FileFlags
    tables = {}
    translations = []
    for group in getattr(pe, "FileInfo", None) or []:
        for entry in group:
            for table in getattr(entry, "StringTable", []) or []:
                key = table.LangID.decode("ascii", errors="replace")
                tables[key] = {k.decode("utf-8", errors="replace"): v.decode("utf-8", errors="replace")
                               for k, v in table.entries.items()}
            for var in getattr(entry, "Var", []) or []:
                value = var.entry.get(b"Translation")
                if value:
                    words = [int(part, 16) for part in value.split()]
                    translations += [[words[i], words[i + 1]] for i in range(0, len(words) - 1, 2)]
    info["string_tables"] = tables
    info["translations"] = translations
    return info


def read_module(path):
    pe = pefile.PE(path)
    report = {
        "machine": pe.FILE_HEADER.Machine,
        "dll": bool(pe.FILE_HEADER.Characteristics & 0x2000),
        "pe32": pe.OPTIONAL_HEADER.Magic == 0x10B,
        "checksum": pe.OPTIONAL_HEADER.CheckSum,
        "checksum_valid": pe.verify_checksum(),
    }
    exports = {}
    export_dir = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    for symbol in export_dir.symbols if export_dir else []:
        if symbol.name is not None:
            exports[symbol.name.decode("latin-1")] = symbol.address
    report["exports"] = sorted(exports)
    report["_export_addresses"] = exports

    resources = _resources(pe)
    report["resources"] = [{"type": t, "name": n, "language": l, "size": len(d)}
                           for t, n, l, d in resources]
    report["bitmaps"] = {str(n): _bitmap_info(d) for t, n, _l, d in resources if t == "BITMAP"}
    rcdata = {str(n): d for t, n, _l, d in resources if t == "RCDATA"}
    report["_rcdata"] = rcdata
    report["rcdata"] = {name: data.hex() for name, data in rcdata.items()}
    version_languages = [l for t, _n, l, _d in resources if t == "VERSION"]

    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[DIRECTORY_DESCRIPTION]
    description = {"rva": directory.VirtualAddress, "size": directory.Size}
    if directory.VirtualAddress and directory.Size:
        raw = pe.get_data(directory.VirtualAddress, directory.Size)
        description["bytes"] = raw.hex()
        if raw.endswith(b"\0") and b"\0" not in raw[:-1]:
            description["text"] = raw[:-1].decode("cp1252", errors="replace")
        else:
            description["problem"] = "not one zero-terminated 8-bit text"
    report["description"] = description

    version = _version(pe)
    version["resource_languages"] = version_languages
    report["version"] = version
    return report


class Checker:
    def __init__(self, report):
        self.report = report
        self.failures = []

    def fail(self, message):
        self.failures.append(message)

    def equal(self, what, actual, expected):
        if actual != expected:
            self.fail("%s: expected %r, found %r" % (what, expected, actual))

    def run(self, expect):
        r = self.report
        if "machine" in expect:
            machine = expect["machine"]
            machine = int(machine, 0) if isinstance(machine, str) else machine
            self.equal("machine", hex(r["machine"]), hex(machine))
        if "dll" in expect:
            self.equal("DLL flag", r["dll"], expect["dll"])
        if "checksum_valid" in expect:
            self.equal("checksum valid", r["checksum_valid"], expect["checksum_valid"])
        self._exports(expect)
        self._resources(expect)
        for name, wanted in expect.get("bitmaps", {}).items():
            found = r["bitmaps"].get(name)
            if found is None:
                self.fail("bitmap %s: missing" % name)
                continue
            for key, value in wanted.items():
                self.equal("bitmap %s %s" % (name, key), found.get(key), value)
        self._rcdata(expect)
        self._description(expect)
        if "version" in expect:
            self._version(expect["version"])
        return self.failures

    def _exports(self, expect):
        exports = self.report["_export_addresses"]
        for name in expect.get("exports", []):
            if name not in exports:
                self.fail("export %s: missing" % name)
        if expect.get("exports_exact"):
            extra = sorted(set(exports) - set(expect.get("exports", [])))
            if extra:
                self.fail("unexpected exports: %s" % ", ".join(extra))
        for group in expect.get("export_aliases", []):
            addresses = {name: exports.get(name) for name in group}
            if None in addresses.values() or len(set(addresses.values())) != 1:
                self.fail("export aliases %s: addresses %r" % (group, addresses))

    def _resources(self, expect):
        have = self.report["resources"]
        wanted_keys = set()
        for wanted in expect.get("resources", []):
            key = (wanted["type"], wanted["name"])
            wanted_keys.add(key)
            matches = [res for res in have if (res["type"], res["name"]) == key]
            if not matches:
                self.fail("resource %s %r: missing" % key)
            elif "language" in wanted:
                languages = sorted(res["language"] for res in matches)
                self.equal("resource %s %r languages" % key, languages, [wanted["language"]])
        if expect.get("resources_exact"):
            extra = sorted({(res["type"], res["name"]) for res in have} - wanted_keys, key=repr)
            if extra:
                self.fail("unexpected resources: %r" % extra)

    def _rcdata(self, expect):
        rcdata = self.report["_rcdata"]
        for name, text in expect.get("rcdata_utf16", {}).items():
            if name not in rcdata:
                self.fail("RCDATA %s: missing" % name)
                continue
            found, problem = _utf16z(rcdata[name])
            if problem:
                self.fail("RCDATA %s: %s" % (name, problem))
            self.equal("RCDATA %s text" % name, found, text)
        binary = {name: bytes.fromhex(value) for name, value in expect.get("rcdata_bytes_hex", {}).items()}
        for name, path in expect.get("rcdata_files", {}).items():
            with open(path, "rb") as expected_file:
                binary[name] = expected_file.read()
        for name, data in binary.items():
            if name not in rcdata:
                self.fail("RCDATA %s: missing" % name)
            elif rcdata[name] != data:
                self.fail("RCDATA %s: %d bytes differ from the expected %d bytes (found %s)"
                          % (name, len(rcdata[name]), len(data), rcdata[name].hex()))

    def _description(self, expect):
        description = self.report["description"]
        if "description" in expect:
            if "problem" in description:
                self.fail("data directory 7: %s" % description["problem"])
            self.equal("data directory 7 text", description.get("text"), expect["description"])
            self.equal("data directory 7 size", description["size"],
                       len(expect["description"].encode("cp1252")) + 1)
        name = expect.get("description_matches_rcdata")
        if name:
            text, _problem = _utf16z(self.report["_rcdata"].get(name, b""))
            self.equal("data directory 7 text against RCDATA %s" % name, description.get("text"), text)

    def _version(self, wanted):
        version = self.report["version"]
        for key in ("file_version", "product_version", "file_os", "file_type"):
            if key in wanted:
                self.equal("version %s" % key, version.get(key), wanted[key])
        tables = version["string_tables"]
        if "language" in wanted and "codepage" in wanted:
            table_key = "%04X%04X" % (wanted["language"], wanted["codepage"])
            self.equal("version string tables", sorted(k.upper() for k in tables), [table_key])
            self.equal("version translations", version["translations"],
                       [[wanted["language"], wanted["codepage"]]])
        if "language" in wanted:
            self.equal("version resource languages", version["resource_languages"], [wanted["language"]])
        if "strings" in wanted:
            table = next(iter(tables.values()), {}) if len(tables) == 1 else {}
            if len(tables) != 1:
                self.fail("version: expected one string table, found %d" % len(tables))
            for key, value in wanted["strings"].items():
                if key not in table:
                    self.fail("version string %s: missing" % key)
                else:
                    self.equal("version string %s" % key, table[key], value)
            if wanted.get("strings_exact"):
                extra = sorted(set(table) - set(wanted["strings"]))
                if extra:
                    self.fail("unexpected version strings: %s" % ", ".join(extra))


def main(argv):
    parser = argparse.ArgumentParser(description="Check a PE module with pefile.")
    parser.add_argument("module")
    parser.add_argument("--expect", action="append", default=[], help="JSON file of expectations")
    parser.add_argument("--expect-json", action="append", default=[], help="JSON text of expectations")
    parser.add_argument("--machine")
    parser.add_argument("--export", action="append", default=[])
    parser.add_argument("--exports-exact", action="store_true")
    parser.add_argument("--description")
    parser.add_argument("--print", action="store_true", help="print the report when checking too")
    args = parser.parse_args(argv)

    expect = {}
    for path in args.expect:
        with open(path, encoding="utf-8") as handle:
            expect.update(json.load(handle))
    for text in args.expect_json:
        expect.update(json.loads(text))
    if args.machine:
        expect["machine"] = args.machine
    if args.export:
        expect["exports"] = expect.get("exports", []) + args.export
    if args.exports_exact:
        expect["exports_exact"] = True
    if args.description is not None:
        expect["description"] = args.description

    try:
        report = read_module(args.module)
    except (OSError, pefile.PEFormatError) as error:
        print("FAIL: %s: %s" % (args.module, error), file=sys.stderr)
        return 2
    if args.print or not expect:
        public = {key: value for key, value in report.items() if not key.startswith("_")}
        json.dump(public, sys.stdout, indent=2, ensure_ascii=False)
        sys.stdout.write("\n")
    if not expect:
        return 0
    failures = Checker(report).run(expect)
    for failure in failures:
        print("FAIL: %s" % failure, file=sys.stderr)
    if not failures:
        print("check_pe: %s: all %d expectation groups hold" % (args.module, len(expect)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
