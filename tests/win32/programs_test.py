#!/usr/bin/env python3
"""The Win32 programs run under wine as a user runs them, driven by CTest.

Usage:
    programs_test.py --runner RUNNER --wine WINE --prefix PREFIX CHECK ARGUMENTS...

RUNNER is the build's wine runner (CMAKE_CROSSCOMPILING_EMULATOR); it is run
once with --version, which creates the wine prefix PREFIX (unless WINEPREFIX
is set, which wins) if there is none yet. The programs themselves run under
plain WINE with the runner's settings but without WINEPATH, so that they find their DLLs only as an
installed program does: beside the .exe (or in the system folder).

Checks:
    code KESTRANE_EXE
        `kestrane code` prints 1710996161.
    designer DESIGNER_EXE WORK_DIR
        new, drop, inspect, set Key on a form file in WORK_DIR (a Unix path,
        which wine opens through drive Z:).
    about-box ABOUT_BOX_EXE PROBE_EXE
        ABOUT_BOX_EXE shows the About editor's box through
        Application->MessageBox: the system's message box (caption, text,
        information icon, one OK button); the probe presses OK and the
        program prints 1 (IDOK) and ends with status 0. Needs an X display:
        without DISPLAY it exits 77 (skipped).
    designer-about DESIGNER_EXE PROBE_EXE WORK_DIR
        The same box shown by `kestrane-designer edit FORM Kestrane1 About`
        on a form in WORK_DIR with the component of the package Mirovale;
        after OK the designer ends with status 0. Skipped without DISPLAY.
    designer-about-no-display DESIGNER_EXE WORK_DIR
        `kestrane-designer edit FORM Kestrane1 About` without an X display:
        the box cannot be shown, so the command fails (status 1) with the
        box's text and the reason on stderr.
    load-dlls EXE...
        Each test program starts (--gtest_list_tests, status 0): its DLLs
        are beside it.
    install CMAKE BUILD_DIR WORK_DIR PROGRAM...
        `cmake --install BUILD_DIR --prefix WORK_DIR/prefix`; bin/ holds the
        PROGRAMs (kestrane.exe, kestrane-designer.exe), vcl30.dll and the
        compiler's runtime DLLs, and the programs run from there.

Exit status: 0 passed, 1 failed, 2 bad usage, 77 skipped.
"""
import json
import os
import shutil
import subprocess
import sys

SKIPPED = 77
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)
    return condition


class Wine:
    def __init__(self, runner, wine, prefix):
        self.wine = wine
        self.env = dict(os.environ)
        self.env.pop("WINEPATH", None)
        # The runner's defaults; variables already set win, as in the runner.
        self.env.setdefault("WINEPREFIX", prefix)
        self.env.setdefault("WINEDEBUG", "-all")
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        # The runner creates the prefix (once, under a lock) before it starts wine.
        made = subprocess.run([runner, "--version"], env=self.env, capture_output=True, text=True)
        if made.returncode != 0:
            raise SystemExit("the wine runner %s failed: %s" % (runner, made.stderr))

    def command(self, exe, *arguments):
        return [self.wine, exe, *arguments]

    def run(self, exe, *arguments):
        """Runs exe; returns (status, stdout, stderr), line ends as LF."""
        done = subprocess.run(self.command(exe, *arguments), env=self.env, capture_output=True)
        return (done.returncode, done.stdout.decode("cp1252").replace("\r\n", "\n"),
                done.stderr.decode("cp1252").replace("\r\n", "\n"))


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def check_code(wine, kestrane):
    status, out, err = wine.run(kestrane, "code")
    check(status == 0, "kestrane code: status %d, stderr %r" % (status, err))
    check(out == "1710996161\n", "kestrane code printed %r" % out)


def check_designer(wine, designer, work_dir):
    form = os.path.join(fresh_dir(work_dir), "Codes.dfm")

    # The package module named twice is loaded and registered once; a folder is no module.
    mirovale = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(designer))), "package", "Mirovale.dpl")
    status, out, err = wine.run(designer, "--package", mirovale, "--package", mirovale, "palette")
    check(status == 0 and out == "Varnel\n  TKestrane\n" and "is already loaded" in err,
          "Mirovale named twice: status %d, out %r, err %r" % (status, out, err))
    status, out, err = wine.run(designer, "--package", work_dir, "palette")
    check(status == 1 and "it is a folder, not a package module" in err,
          "a folder as the package: status %d, err %r" % (status, err))

    status, out, err = wine.run(designer, "new", form, "--root", "Codes")
    check(status == 0, "new: status %d, stderr %r" % (status, err))
    check(os.path.isfile(form), "new did not write %s" % form)
    status, out, err = wine.run(designer, "new", form)
    check(status == 1, "new over an existing file: status %d" % status)

    status, out, err = wine.run(designer, "drop", form, "TKestrane")
    check(status == 0 and out == "Kestrane1\n", "drop: status %d, out %r, err %r" % (status, out, err))

    status, out, err = wine.run(designer, "inspect", form, "Kestrane1", "--json")
    if check(status == 0, "inspect: status %d, stderr %r" % (status, err)):
        rows = {row["name"]: row for row in json.loads(out)}
        check(rows.get("Key", {}).get("value") == "1795203846", "inspect: Key row %r" % rows.get("Key"))
        check(rows.get("Code", {}).get("value") == "1710996161", "inspect: Code row %r" % rows.get("Code"))
        check(rows.get("About", {}).get("value") == "click on ...", "inspect: About row %r" % rows.get("About"))

    with open(form, "rb") as f:
        before = f.read()
    status, out, err = wine.run(designer, "set", form, "Kestrane1", "Key", "abc")
    check(status == 1 and err == "kestrane-designer: 'abc' is not a valid integer value\n",
          "set Key abc: status %d, stderr %r" % (status, err))
    with open(form, "rb") as f:
        check(f.read() == before, "a refused set changed the file")

    status, out, err = wine.run(designer, "set", form, "Kestrane1", "Key", "42", "--json")
    if check(status == 0, "set Key 42: status %d, stderr %r" % (status, err)):
        rows = {row["name"]: row for row in json.loads(out)}
        check(rows.get("Key", {}).get("value") == "42", "set Key 42: Key row %r" % rows.get("Key"))
        # The code of key 42 at the default date and length, as every machine derives it.
        check(rows.get("Code", {}).get("value") == "9115110121", "set Key 42: Code row %r" % rows.get("Code"))
    with open(form, "rb") as f:
        check(b"Key = 42" in f.read(), "set Key 42 was not saved")
    status, out, err = wine.run(designer, "inspect", form, "Kestrane1", "--json")
    if check(status == 0, "inspect after set: status %d, stderr %r" % (status, err)):
        rows = {row["name"]: row for row in json.loads(out)}
        check(rows.get("Key", {}).get("value") == "42", "inspect after set: Key row %r" % rows.get("Key"))
        check(rows.get("Code", {}).get("value") == "9115110121", "inspect after set: Code row %r" % rows.get("Code"))


def probe_about_box(wine, probe, command):
    """Runs COMMAND (a program and its arguments), which shows the About box,
    reads the box back with the probe and presses OK; returns the program's
    status, stdout and stderr."""
    shown = subprocess.Popen(wine.command(*command), env=wine.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    pressed = subprocess.run(wine.command(probe, "--caption", "About TKestrane", "--timeout-ms", "30000"),
                             env=wine.env, capture_output=True, text=True)
    if pressed.returncode != 0:
        shown.kill()  # the box may still be open, or the program never showed one
    out, err = shown.communicate()
    lines = [line for line in pressed.stdout.splitlines() if line.strip()]
    check(pressed.returncode == 0, "window probe: status %d, output %r" % (pressed.returncode, pressed.stdout))
    if lines:
        box = json.loads(lines[0])
        check(box.get("found") is True, "no About TKestrane window: %r" % box)
        if box.get("found"):
            check(box["class"] == "#32770", "not a dialog box: %r" % box["class"])
            check(box["icon"] == "information", "icon %r, not information" % box["icon"])
            check([b["id"] for b in box["buttons"]] == [1], "buttons %r, not one OK" % box["buttons"])
            text = "\n".join(box["texts"])
            check(text.startswith(" " * 20 + "TKestrane v1.0\r\rComponent by "), "message text %r" % text)
    return shown.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def check_about_box(wine, about_box, probe):
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run the tests under xvfb-run)")
        return SKIPPED
    status, out, err = probe_about_box(wine, probe, [about_box])
    check(status == 0 and out.strip() == "1", "about_box: status %d, out %r, stderr %r" % (status, out, err))
    return 0


def check_designer_about(wine, designer, probe, work_dir):
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run the tests under xvfb-run)")
        return SKIPPED
    form = os.path.join(fresh_dir(work_dir), "about.dfm")
    for arguments, expected in ((("new", form), ""), (("drop", form, "TKestrane"), "Kestrane1\n")):
        status, out, err = wine.run(designer, *arguments)
        if not check(status == 0 and out == expected, "%s: status %d, out %r, err %r" % (
                " ".join(arguments), status, out, err)):
            return 0
    status, out, err = probe_about_box(wine, probe, [designer, "edit", form, "Kestrane1", "About"])
    check(status == 0, "kestrane-designer edit ... About: status %d, out %r, stderr %r" % (status, out, err))
    return 0


def check_designer_about_without_display(wine, designer, work_dir):
    form = os.path.join(fresh_dir(work_dir), "about.dfm")
    for arguments in (("new", form), ("drop", form, "TKestrane")):
        status, out, err = wine.run(designer, *arguments)
        if not check(status == 0, "%s: status %d, err %r" % (" ".join(arguments), status, err)):
            return
    saved = dict(wine.env)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        wine.env.pop(name, None)
    try:
        status, out, err = wine.run(designer, "edit", form, "Kestrane1", "About")
    finally:
        wine.env = saved
    check(status == 1, "edit About without a display: status %d, not 1 (out %r)" % (status, out))
    check('The message box "About TKestrane" could not be shown' in err and "TKestrane v1.0" in err,
          "edit About without a display: stderr %r" % err)


def check_load_dlls(wine, programs):
    for program in programs:
        status, out, err = wine.run(program, "--gtest_list_tests")
        check(status == 0, "%s --gtest_list_tests: status %d%s" % (
            program, status, " (a DLL is missing)" if status == 53 else ""))


def check_install(wine, cmake, build_dir, work_dir, *programs):
    prefix = os.path.join(fresh_dir(work_dir), "prefix")
    done = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], capture_output=True, text=True)
    if not check(done.returncode == 0, "cmake --install: %s%s" % (done.stdout, done.stderr)):
        return
    bin_dir = os.path.join(prefix, "bin")
    present = {name.lower() for name in os.listdir(bin_dir)}
    for name in (*programs, "vcl30.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"):
        check(name in present, "%s is not installed in bin/ (there: %s)" % (name, sorted(present)))
    if "kestrane.exe" in programs:
        check_code(wine, os.path.join(bin_dir, "kestrane.exe"))
    if "kestrane-designer.exe" in programs:
        status, out, err = wine.run(os.path.join(bin_dir, "kestrane-designer.exe"), "palette")
        check(status == 0 and out == "Varnel\n  TKestrane\n", "installed palette: status %d, out %r, err %r" % (
            status, out, err))


def main(argv):
    if len(argv) < 8 or argv[1] != "--runner" or argv[3] != "--wine" or argv[5] != "--prefix":
        print(__doc__, file=sys.stderr)
        return 2
    wine = Wine(argv[2], argv[4], argv[6])
    name, arguments = argv[7], argv[8:]
    # check: (fewest arguments, most arguments or None for any number, function)
    checks = {
        "code": (1, 1, lambda: check_code(wine, *arguments)),
        "designer": (2, 2, lambda: check_designer(wine, *arguments)),
        "about-box": (2, 2, lambda: check_about_box(wine, *arguments)),
        "designer-about": (3, 3, lambda: check_designer_about(wine, *arguments)),
        "designer-about-no-display": (2, 2, lambda: check_designer_about_without_display(wine, *arguments)),
        "load-dlls": (1, None, lambda: check_load_dlls(wine, arguments)),
        "install": (4, None, lambda: check_install(wine, *arguments)),
    }
    fewest, most, run = checks.get(name, (0, 0, None))
    if run is None or len(arguments) < fewest or (most is not None and len(arguments) > most):
        print(__doc__, file=sys.stderr)
        return 2
    if run() == SKIPPED:
        return SKIPPED
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
