#!/usr/bin/python3
"""The window's pixels, with and without a screen reader, compared pixel for pixel.

Each program runs on the same private Xvfb, once without a session bus and once with the
accessibility bus and a client that has read every object of the window (so that every accessible
interface exists). The window is photographed from the X server (ImageMagick's import) as it
opens, and with the focus on each Tab stop that shows no caret (buttons and check boxes: a caret
blinks, so a shot with one is not repeatable). Every picture must equal the first program's
picture without accessibility, pixel for pixel.

  window_look.py <Vindrel> [<another Vindrel> ...] [--shots DIR]

With one program it shows that accessibility changes nothing drawn; with the program built from
an earlier commit first and this one second, that the window looks exactly as before. --shots
keeps the pictures (<n>-<mode>-<state>.png). Exit code 77 (skipped) when Xvfb, xdotool,
dbus-daemon, at-spi2-core, pyatspi or ImageMagick is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ysession  # noqa: E402
from a11ysession import wait_for  # noqa: E402

# Tab presses from the first focus ("Speichern") to each stop photographed, and its name.
STATES = [(0, "speichern"), (1, "send-check"), (6, "monitor-on"), (7, "monitor-off"), (8, "monitor-stby"),
          (9, "receive-check"), (14, "minimise-check")]


def skip(reason):
    print("skipped:", reason)
    sys.exit(77)


READER = r"""
import sys, time, pyatspi
pid = int(sys.argv[1])
deadline = time.monotonic() + 60
def walk(obj):
    obj.name, obj.description, obj.getRoleName(), obj.getState(), obj.getRelationSet()
    for child in obj:
        walk(child)
while True:
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == pid]
    if apps and apps[0].getChildCount():
        walk(apps[0])
        break
    if time.monotonic() > deadline:
        sys.exit("the program did not show on the accessibility bus")
    time.sleep(0.1)
"""


def read_everything(session):
    """Reads every object of the program's window from the bus, as a screen reader does (in a
    process of its own: a process keeps the first accessibility bus it has reached)."""
    subprocess.run([sys.executable, "-c", READER, str(session.program.pid)], env=session.env, check=True,
                   timeout=120)


def photograph(session, window, path):
    # The picture once the window has drawn what the last key changed: two shots a moment apart
    # that agree.
    def shot():
        subprocess.run(["import", "-window", window, path], env=session.env, check=True, timeout=60)
        with open(path, "rb") as f:
            return f.read()
    previous = shot()
    while True:
        time.sleep(0.3)
        current = shot()
        if current == previous:
            return
        previous = current


def differing_pixels(a, b):
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(out.stderr.split()[0]))
    except (ValueError, IndexError):
        raise RuntimeError("compare failed: " + out.stderr)


def shots(program, number, accessibility, folder):
    session = a11ysession.Session(accessibility=accessibility)
    pictures = {}
    try:
        window = session.start(program)
        if accessibility:
            read_everything(session)
        pressed = 0
        for presses, state in STATES:
            while pressed < presses:
                session.key("Tab")
                pressed += 1
            path = os.path.join(folder, "%d-%s-%s.png" % (number, "a11y" if accessibility else "plain", state))
            photograph(session, window, path)
            pictures[state] = path
    finally:
        session.close()
    return pictures


def main():
    args = sys.argv[1:]
    keep = None
    if "--shots" in args:
        i = args.index("--shots")
        keep = args[i + 1]
        del args[i:i + 2]
    if not args:
        print(__doc__)
        return 2
    for program in args:
        if not os.access(program, os.X_OK):
            skip("not built: " + program)
    missing = a11ysession.missing_tools() + [t for t in ("import", "compare") if not shutil.which(t)]
    if missing:
        skip("missing " + ", ".join(missing))
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("pyatspi is missing (Debian package python3-pyatspi)")

    folder = keep or tempfile.mkdtemp(prefix="vindrel-look.")
    os.makedirs(folder, exist_ok=True)
    failures = []
    try:
        reference = None
        for number, program in enumerate(args, 1):
            for accessibility in (False, True):
                pictures = shots(program, number, accessibility, folder)
                if reference is None:
                    reference = pictures
                    continue
                for state, path in pictures.items():
                    pixels = differing_pixels(reference[state], path)
                    print("%-40s %s" % (os.path.basename(path), "identical" if pixels == 0
                                        else "%d pixels differ" % pixels))
                    if pixels:
                        failures.append(os.path.basename(path))
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("PASS" if not failures else "FAIL: %s differ from %s" % (", ".join(failures), "1-plain-*"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
