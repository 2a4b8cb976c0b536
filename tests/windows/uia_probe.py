#!/usr/bin/env python3
"""What a Windows screen reader could read of the Windows edition, tried under Wine: a manual tool.

Starts dist/Vindrel.exe under Wine on a private Xvfb, in a fresh Wine prefix, and runs uiaprobe.exe
(built here from uiaprobe.cpp with MinGW-w64) against its window. The probe lists the window's
element tree through UI Automation (the COM client and the flat functions of uiautomationcore.dll)
and through Active Accessibility (oleacc), and prints every call with its HRESULT, so that one sees
where the chain breaks. Under Debian 12's Wine 8.0 it breaks before any of Qt's elements is reached
(docs/testing.md says where), so this is not a test of the program: run it by hand to see whether a
newer Wine gets further; the names and roles it should find are those the Linux build gives (the
table in tests/screenreader/orca_tab_test.py).

Usage: uia_probe.py <Vindrel.exe> [--keep] [--trace]
  --keep    leave the prefix in place (its path is printed)
  --trace   Wine's +uiautomation,+oleacc traces of both processes into the work folder
Exit code: the probe's (0: UI Automation reached elements below the window; 3: it did not; 4: a call
never returned), 77 when Wine, Xvfb or MinGW-w64 is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

CAPTION = "UDP zum/vom Miniserver   1.1"
HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS = ("[Remote]\r\nIP=127.0.0.1\r\nPort=4711\r\n[Battery]\r\naktiv=0\r\n[Empfang]\r\naktiv=0\r\n"
            "[APP]\r\nminimize=0\r\n")


def find_wine():
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64", shutil.which("wine")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    keep = "--keep" in sys.argv
    trace = "--trace" in sys.argv
    if len(args) != 1:
        print(__doc__)
        return 2
    exe = os.path.abspath(args[0])
    wine = find_wine()
    missing = [name for name, found in (("the exe " + exe, os.path.exists(exe)), ("wine64", wine),
                                        ("Xvfb", shutil.which("Xvfb")),
                                        ("x86_64-w64-mingw32-g++", shutil.which("x86_64-w64-mingw32-g++")))
               if not found]
    if missing:
        print("skipped: missing", ", ".join(missing))
        return 77
    wineserver = os.path.join(os.path.dirname(wine), "wineserver")
    if not os.access(wineserver, os.X_OK):
        wineserver = shutil.which("wineserver")

    work = tempfile.mkdtemp(prefix="vindrel-uia.")
    probe = os.path.join(work, "uiaprobe.exe")
    subprocess.run(["x86_64-w64-mingw32-g++", "-std=c++20", "-O1", "-Wall", "-Wextra", "-Werror", "-municode",
                    "-static", "-o", probe, os.path.join(HERE, "uiaprobe.cpp"), "-loleacc", "-lole32", "-loleaut32",
                    "-luuid"], check=True)

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    env = {k: v for k, v in os.environ.items() if not k.startswith("WINE") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"DISPLAY": ":" + display, "WINEPREFIX": os.path.join(work, "prefix"), "WINEARCH": "win64",
                "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEDEBUG": "-all"})
    traced = dict(env, WINEDEBUG="+timestamp,+uiautomation,+oleacc") if trace else env
    program = None
    code = 1
    try:
        os.makedirs(env["WINEPREFIX"])
        subprocess.run([wineserver, "-p"], env=env, check=True)
        subprocess.run([wine, "wineboot", "--init"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        folder = os.path.join(work, "program")
        os.makedirs(folder)
        shutil.copy(exe, os.path.join(folder, "Vindrel.exe"))
        with open(os.path.join(folder, "vindrel.ini"), "w", newline="") as f:
            f.write(SETTINGS)
        with open(os.path.join(work, "program.log"), "w") as log:
            program = subprocess.Popen([wine, os.path.join(folder, "Vindrel.exe")], cwd=folder, env=traced,
                                       stdout=log, stderr=subprocess.STDOUT)
        with open(os.path.join(work, "probe.log"), "w") as log:
            # The probe waits for the window itself (up to 60 s) and ends any call that hangs.
            result = subprocess.run([wine, probe, CAPTION, "60"], env=traced, stdout=subprocess.PIPE,
                                    stderr=log, text=True, timeout=300)
        print(result.stdout, end="")
        code = result.returncode
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-w"], env=env, stderr=subprocess.DEVNULL, timeout=60)
        xvfb.terminate()
        xvfb.wait()
        if keep or trace:
            print("work folder (prefix, traces):", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
