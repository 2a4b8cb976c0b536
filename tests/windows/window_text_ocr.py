#!/usr/bin/env python3
"""Every text of the window, read back from its pixels, at 96 and 144 dpi.

The window is photographed from outside (the X server's own picture of it) and read with tesseract
(German data) as a person reads it: upscaled, in grey, in sparse-text mode, with the focus on the
caption-less "send" check box so that no focus frame touches a text. Every horizontal text must be
read whole; only OCR's own confusions are forgiven (I, l, 1 and | in Tahoma; a colon read into, or
lost against, the border of the edit beside it). A broken glyph or a clipped last letter fails. The
turned note is read from the picture turned upright.

  window_text_ocr.py wine <Vindrel.exe> <cliptext.cpp> <work dir> [--shots DIR] [--dpi LIST]
      the Windows edition under Wine, Wine's Tahoma in the prefix; the prefix's LogPixels gives
      the dpi (96, then 144), and the window must be as much wider as the dpi is higher
  window_text_ocr.py linux <vindrel> <work dir> [--shots DIR]
      the Linux build on Xvfb (the control: OCR can read this window), at 96 dpi and at a scale
      factor of 1.5

VINDREL_OCR_ARGS passes arguments to the exe (for trying, say, "-platform windows" for Qt's GDI
engine). --shots keeps the screenshots (window-<dpi>.png) in DIR; --dpi 96,120,144,192 gives other dpi
values for Wine (the window's width is checked against each). Exit code 77 (skipped) when the program
is not built or Xvfb, tesseract (with German data), ImageMagick, xdotool or Wine is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_exe_test as wine  # noqa: E402  (the Wine session of the Windows edition's test)

CAPTION = wine.CAPTION
FONT_LIST = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
CONVERT = "/usr/bin/convert" if os.access("/usr/bin/convert", os.X_OK) else "convert"

# The settings the window shows: every edit filled with a text of its own.
SETTINGS = ("[Remote]\nIP=192.168.1.202\nPort=4711\n"
            "[Battery]\nPrefix=Batt_Tablet_EG\nIntervall=60\naktiv=0\n"
            "[Empfang]\nPort=4712\nMonON=Tablet_ON\nMonOFF=Tablet_OFF\nMonSTBY=Tablet_STBY\naktiv=0\n"
            "[APP]\nminimize=0\n")

# The window's horizontal texts. Words ending in a colon stand beside an edit's border.
TEXTS = ["MiniserverIP:", "Port:", "192.168.1.202", "4711",
         "Battery Status senden:", "Prefix:", "Batt_Tablet_EG", "Intervall:", "60", "Sek.",
         "UDP emfangen:", "LocalPort:", "4712",
         "Monitor ON", "Monitor OFF", "Monitor STBY", "Tablet_ON", "Tablet_OFF", "Tablet_STBY",
         "Receive:", "nach Start minimieren", "Speichern"]
TURNED = "Treiberabhängig"


def skip(reason):
    print("skipped:", reason)
    sys.exit(77)


def normalise(word):
    """OCR's confusions in Tahoma and DejaVu: I, l, 1, | and ! read for one another."""
    return re.sub(r"[Il1|!]", "l", word)


def readings(token):
    """A token as read, and as read with an edit's border (|, [, ], or a 1 or l for it) taken off either end."""
    yield token
    if len(token) > 1 and token[0] in "|[(1lI":
        yield token[1:]
    if len(token) > 1 and token[-1] in "|])1lI":
        yield token[:-1]


def word_found(word, tokens):
    want = normalise(word)
    for got in (normalise(reading) for token in tokens for reading in readings(token)):
        if got == want:
            return True
        if want.endswith(":"):
            # Beside an edit: the colon may be lost or read together with the edit's border.
            stem = want[:-1]
            if got.startswith(stem) and re.fullmatch(r"[:;.,\]\[l(){}'\"]*", got[len(stem):]):
                return True
    return False


def ocr_tokens(picture, work, name, rotate=0):
    """The words tesseract reads in the picture, grey and three times as large, in sparse-text mode:
    once in shades of grey, and twice cut to black and white at two levels. Each reading has its own
    slips on 11-pixel text ("60" read as "50" in one, a full stop or an i lost in another); a broken
    or clipped glyph is misread in all three."""
    tokens = []
    for variant, extra in (("grey", []), ("bw60", ["-threshold", "60%"]), ("bw75", ["-threshold", "75%"])):
        big = os.path.join(work, "%s-%s.png" % (name, variant))
        args = [CONVERT, picture]
        if rotate:
            args += ["-rotate", str(rotate)]
        args += ["-colorspace", "Gray", "-filter", "Catrom", "-resize", "300%"] + extra + [big]
        subprocess.run(args, check=True)
        out = subprocess.run(["tesseract", big, "-", "-l", "deu", "--psm", "11"], capture_output=True, text=True,
                             check=True).stdout
        with open(os.path.join(work, "%s-%s.txt" % (name, variant)), "w") as f:
            f.write(out)
        tokens += out.split()
    return tokens


def read_window(picture, work, name):
    """(texts read whole, texts not read whole, tokens) for one screenshot."""
    tokens = ocr_tokens(picture, work, name)
    whole, broken = [], []
    for text in TEXTS:
        (whole if all(word_found(w, tokens) for w in text.split()) else broken).append(text)
    turned = ocr_tokens(picture, work, name + "-turned", rotate=90)
    (whole if word_found(TURNED, turned) else broken).append(TURNED + " (turned)")
    return whole, broken, tokens


def geometry(env, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def photograph(env, window, path):
    # The focus on the caption-less check box: the second control in tab order.
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=30)
    subprocess.run(["xdotool", "key", "Tab"], env=env, check=True, timeout=30)
    time.sleep(1.5)  # the caret of an edit, the battery refresh and the repaint have settled
    subprocess.run(["import", "-window", window, path], env=env, check=True, timeout=60)


def report(name, whole, broken):
    print("%s: %d of %d texts read whole" % (name, len(whole), len(whole) + len(broken)))
    for text in broken:
        print("   not whole: %r" % text)


# --- the Windows edition under Wine -----------------------------------------------------------------

def set_dpi(session, dpi):
    for key in ("HKCU\\Control Panel\\Desktop",
                "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"):
        subprocess.run([session.wine, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=session.env, check=True, timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    # Read once, when Wine's desktop starts: a new server for the new value.
    session.stop_wine()


def run_wine(exe, cliptext, work, shots, dpis):
    if not os.path.isfile(exe):
        skip("%s is not built (make windows builds it)" % exe)
    if not wine.find_wine():
        skip("Wine (wine64) is not installed")
    session = wine.Session(exe, cliptext, work, screen="2400x1800x24")
    failures = []
    widths = {}
    try:
        for dpi in dpis:
            set_dpi(session, dpi)
            session.start("dpi%d" % dpi, SETTINGS, args=os.environ.get("VINDREL_OCR_ARGS", "").split())
            window = session.wait_window(CAPTION)
            time.sleep(2)
            widths[dpi] = geometry(session.env, window)
            picture = os.path.join(shots or work, "window-%d.png" % dpi)
            photograph(session.env, window, picture)
            session.stop_program()
            whole, broken, _ = read_window(picture, work, "wine-%d" % dpi)
            report("Windows edition at %d dpi" % dpi, whole, broken)
            if broken:
                failures.append("%d dpi: %s" % (dpi, ", ".join(broken)))
        # Tahoma linked into the prefix by hand, without its entry in the list of installed fonts
        # (as the README's try-it-yourself step leaves it): the window still finds its face.
        set_dpi(session, 96)
        for name in ("Tahoma (TrueType)", "Tahoma Bold (TrueType)"):
            subprocess.run([session.wine, "reg", "delete", FONT_LIST, "/v", name, "/f"], env=session.env, check=True,
                           timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.start("unlisted", SETTINGS, args=os.environ.get("VINDREL_OCR_ARGS", "").split())
        window = session.wait_window(CAPTION)
        time.sleep(2)
        picture = os.path.join(shots or work, "window-96-unlisted.png")
        photograph(session.env, window, picture)
        session.stop_program()
        whole, broken, _ = read_window(picture, work, "wine-unlisted")
        report("Windows edition at 96 dpi, Tahoma not listed", whole, broken)
        if broken:
            failures.append("96 dpi, Tahoma not listed: %s" % ", ".join(broken))
    finally:
        session.close()
    print("window size: %r" % widths)
    for dpi in widths:
        ratio = widths[dpi][0] / 547
        if abs(ratio - dpi / 96) > 0.05:
            failures.append("at %d dpi the window is %.2f times as wide as designed" % (dpi, ratio))
    return failures


# --- the Linux build on Xvfb ------------------------------------------------------------------------

def run_linux(program, work, shots):
    if not os.access(program, os.X_OK):
        skip("%s is not built" % program)
    temp = tempfile.mkdtemp(prefix="vindrel-ocr.")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2400x1800x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    failures = []
    try:
        for name, scale in (("96", None), ("144", "1.5")):
            # A build of the source tree reads vindrel.ini beside itself; a packaged one, in its
            # configuration folder: both are given the settings.
            folder = os.path.join(temp, name)
            os.makedirs(os.path.join(folder, "config", "vindrel"))
            copy = os.path.join(folder, os.path.basename(program))
            shutil.copy(program, copy)
            for ini in (os.path.join(folder, "vindrel.ini"), os.path.join(folder, "config", "vindrel", "vindrel.ini")):
                with open(ini, "w") as f:
                    f.write(SETTINGS)
            env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "LC_"))}
            env.update({"DISPLAY": ":" + display, "XDG_CONFIG_HOME": os.path.join(folder, "config"),
                        "LC_ALL": "C.UTF-8", "QT_QPA_PLATFORM": "xcb"})
            if scale:
                env["QT_SCALE_FACTOR"] = scale
            program_run = subprocess.Popen([copy], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                found = wine.wait_for(lambda: subprocess.run(
                    ["xdotool", "search", "--onlyvisible", "--name", "^UDP zum/vom Miniserver"], env=env,
                    capture_output=True, text=True).stdout.split(), 60, "the window")
                time.sleep(2)
                picture = os.path.join(shots or temp, "linux-%s.png" % name)
                photograph(env, found[0], picture)
            finally:
                program_run.kill()
                program_run.wait()
            whole, broken, _ = read_window(picture, temp, "linux-%s" % name)
            report("Linux build at %s dpi" % name, whole, broken)
            if broken:
                failures.append("%s dpi: %s" % (name, ", ".join(broken)))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(temp, ignore_errors=True)
    return failures


def main():
    args = sys.argv[1:]
    shots = None
    dpis = (96, 144)
    if "--dpi" in args:
        at = args.index("--dpi")
        dpis = tuple(int(d) for d in args[at + 1].split(","))
        del args[at:at + 2]
    if "--shots" in args:
        at = args.index("--shots")
        shots = os.path.abspath(args[at + 1])
        del args[at:at + 2]
        os.makedirs(shots, exist_ok=True)
    for tool in ("Xvfb", "xdotool", "tesseract", "import", "xprop"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)
    langs = subprocess.run(["tesseract", "--list-langs"], capture_output=True, text=True).stdout.split()
    if "deu" not in langs:
        skip("tesseract has no German data (tesseract-ocr-deu)")
    try:
        if len(args) == 4 and args[0] == "wine":
            for tool in ("x86_64-w64-mingw32-g++", "localedef"):
                if not shutil.which(tool):
                    skip("%s is not installed" % tool)
            os.makedirs(args[3], exist_ok=True)
            failures = run_wine(args[1], args[2], args[3], shots, dpis)
        elif len(args) == 3 and args[0] == "linux":
            os.makedirs(args[2], exist_ok=True)
            failures = run_linux(args[1], args[2], shots)
        else:
            print(__doc__)
            return 2
    except Exception:
        traceback.print_exc(file=sys.stdout)
        return 1
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
