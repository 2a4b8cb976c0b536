#!/usr/bin/env python3
"""The Windows edition, dist/Vindrel.exe, run under Wine as a user runs it on a tablet.

A private Xvfb (the server picks its display number) and a private Wine prefix in a temporary
folder, made once per run. The program is watched from outside only: its windows' captions (xprop),
the texts of its message boxes as a user copies them (Ctrl+C, read back by cliptext.exe), its
settings file, the datagrams it sends to loopback, and Wine's own traces of what it asks Windows to
do. Where Windows fails half way (a save's replacement), a library preloaded into Wine's server
makes the Unix call fail. (Wine 8's UI Automation does not reach below the window: its client object
is not registered, and walking to the window's first child never returns; see uia_probe.py.)

Usage: wine_exe_test.py <Vindrel.exe> <cliptext.cpp> <work dir>
Exit code 77 (skipped) when the exe has not been built or Wine, Xvfb or MinGW-w64 is missing.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

CAPTION = "UDP zum/vom Miniserver   1.1"
BOX = "Vindrel"
BIND_ERROR = "Socket konnte nicht gebunden werden. Adresse und Port werden bereits verwendet."
SAVED = "Gespeichert! Neustarten damit die Änderungen wirksam werden!"
WINE_FONTS = "/usr/share/wine/fonts"  # fonts-wine


def skip(reason):
    print("skipped:", reason)
    sys.exit(77)


def find_wine():
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64", shutil.which("wine")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.2)
    raise AssertionError("timed out after %ds waiting for %s" % (timeout, what))


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """One Xvfb and one Wine prefix, shared by all cases of a run."""

    def __init__(self, exe, cliptext_source, work, screen="1024x768x24"):
        self.exe = exe
        self.work = work
        self.wine = find_wine()
        self.wineserver = os.path.join(os.path.dirname(self.wine), "wineserver")
        if not os.access(self.wineserver, os.X_OK):
            self.wineserver = shutil.which("wineserver") or self.wineserver
        self.temp = tempfile.mkdtemp(prefix="vindrel-wine-exe.")
        self.xvfb = None
        self.env = None
        self.cliptext = os.path.join(work, "cliptext.exe")
        self.program = None
        self.trace = None

        # The clipboard reader, built with the cross compiler the other Windows test uses.
        os.makedirs(work, exist_ok=True)
        if (not os.path.exists(self.cliptext)
                or os.path.getmtime(self.cliptext) < os.path.getmtime(cliptext_source)):
            subprocess.run(["x86_64-w64-mingw32-g++", "-std=c++20", "-O1", "-Wall", "-Wextra", "-Werror",
                            "-static", "-o", self.cliptext, cliptext_source], check=True)

        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                                      "-nolisten", "tcp"],
                                     pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb reported no display number")

        # German regional settings, as on the tablets: Wine takes them from the Unix locale, which is
        # built here for this run only.
        locales = os.path.join(self.temp, "locales")
        os.makedirs(locales)
        # localedef exits with 1 for mere warnings; what counts is the locale it wrote.
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                       stdout=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(locales, "de_DE.UTF-8", "LC_CTYPE")):
            raise RuntimeError("localedef could not build de_DE.UTF-8 (is the package locales installed?)")

        self.env = dict(os.environ)
        for name in list(self.env):
            if name.startswith(("WINE", "LC_")) or name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG"):
                del self.env[name]
        self.env.update({
            "DISPLAY": ":" + display,
            "WINEPREFIX": os.path.join(self.temp, "prefix"),
            "WINEARCH": "win64",
            # No Mono and no Gecko: nothing would be downloaded anyway, but Wine would ask.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
            "LOCPATH": locales,
            "LC_ALL": "de_DE.UTF-8",
        })
        # One server and one desktop process for the whole run, started quietly: the traces of a
        # case are then the program's own. A prefix is made once per run; that takes long.
        start = time.monotonic()
        os.makedirs(self.env["WINEPREFIX"])
        self.start_wine()
        subprocess.run([self.wine, "wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Windows keeps Tahoma in its Fonts folder. Debian's Wine never loads its own copy from
        # /usr/share/wine/fonts (it looks in "<data dir>\\..\\fonts"), so no program under it, Wine's
        # own dialogs included, gets Tahoma; the prefix gets Wine's fonts where Windows has them.
        fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in os.listdir(WINE_FONTS) if os.path.isdir(WINE_FONTS) else []:
            os.symlink(os.path.join(WINE_FONTS, name), os.path.join(fonts, name))
        # ... and lists each of them in the registry, as installing a font there does: programs that
        # draw with their own font engine find the font's file by that list.
        register_fonts(self, fonts)
        # Wine's call trace, where a case turns it on, shows only the calls that wake the display and
        # the threads the program starts.
        subprocess.run([self.wine, "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                        "/d", "user32.SendInput;kernel32.SetThreadExecutionState;kernel32.CreateThread", "/f"],
                       env=self.env, check=True,
                       timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([self.wine, self.cliptext], env=self.env, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("Wine prefix made in %.0f s" % (time.monotonic() - start))

    def close(self):
        self.stop_program()
        if self.env:
            self.stop_wine()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.temp, ignore_errors=True)

    def start_wine(self, **preload):
        """Starts Wine's server to stay; preload: variables for it alone, such as LD_PRELOAD."""
        subprocess.run([self.wineserver, "-p"], env=dict(self.env, **preload), check=True)

    def stop_wine(self):
        subprocess.run([self.wineserver, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([self.wineserver, "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)

    # --- the program -------------------------------------------------------------------------------

    def start(self, name, ini=None, debug="-all", args=(), **extra_env):
        """Copies the exe into a folder of its own, with ini as its vindrel.ini, and starts it;
        extra_env: variables for the program alone, such as LD_PRELOAD."""
        self.stop_program()
        folder = os.path.join(self.temp, name)
        os.makedirs(folder)
        shutil.copy(self.exe, os.path.join(folder, "Vindrel.exe"))
        if ini is not None:
            with open(os.path.join(folder, "vindrel.ini"), "w", encoding="utf-8", newline="\r\n") as f:
                f.write(ini)
        env = dict(self.env, WINEDEBUG=debug, **extra_env)
        self.trace = open(os.path.join(folder, "wine.log"), "w+", errors="replace")
        self.program = subprocess.Popen([self.wine, os.path.join(folder, "Vindrel.exe"), *args], cwd=self.temp, env=env,
                                        stdout=self.trace, stderr=subprocess.STDOUT)
        return folder

    def stop_program(self):
        if self.program:
            if self.program.poll() is None:
                self.program.kill()
            self.program.wait()
            self.program = None
        if self.trace:
            self.trace.close()
            self.trace = None

    def trace_text(self):
        self.trace.flush()
        with open(self.trace.name, errors="replace") as f:
            return f.read()

    # --- watching it from outside ------------------------------------------------------------------

    def windows_named(self, title):
        """X windows whose title is exactly title."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                               env=self.env, capture_output=True, text=True).stdout.split()
        return [w for w in found if self.x_title(w) == title]

    def x_title(self, window):
        out = subprocess.run(["xprop", "-id", window, "-notype", "_NET_WM_NAME"], env=self.env,
                             capture_output=True, text=True).stdout
        match = re.match(r'_NET_WM_NAME = "(.*)"\s*$', out, re.S)
        return match.group(1).replace('\\"', '"') if match else None

    def wait_window(self, title, timeout=60):
        return wait_for(lambda: self.windows_named(title), timeout, "a window captioned %r" % title)[0]

    def box_text(self, window):
        """The text of a message box, copied as a user copies it (Ctrl+C) and read back."""
        self.press(window, "ctrl+c")
        result = subprocess.run([self.wine, self.cliptext], env=self.env, capture_output=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError("nothing copied from the box")
        return result.stdout.decode("utf-8", errors="replace")

    def press(self, window, key):
        # No window manager here: the focus is given directly, and the key goes through XTEST.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, timeout=30)
        subprocess.run(["xdotool", "key", key], env=self.env, check=True, timeout=30)


def register_fonts(session, folder):
    """Lists the TrueType fonts in folder under the system's installed fonts, "Tahoma (TrueType)" and so on."""
    lines = ["Windows Registry Editor Version 5.00", "",
             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]"]
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(".ttf"):
            continue
        found = subprocess.run(["fc-scan", "--format", "%{family[0]}|%{style[0]}", os.path.join(folder, name)],
                               capture_output=True, text=True).stdout
        if "|" not in found:
            continue
        family, style = found.split("|", 1)
        title = family if style in ("Regular", "Medium", "Normal", "") else "%s %s" % (family, style)
        lines.append('"%s (TrueType)"="%s"' % (title, name))
    path = os.path.join(session.temp, "fonts.reg")
    with open(path, "w", encoding="utf-16", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([session.wine, "regedit", "/S", path], env=session.env, check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_ini(path):
    with open(path, encoding="utf-8-sig", errors="replace") as f:
        return read_ini_text(f.read())


def read_ini_text(text):
    sections = {}
    current = None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


def preload_library(session, source):
    """Builds one of this folder's C files as a library to preload into Wine's processes."""
    library = os.path.join(session.temp, os.path.splitext(source)[0] + ".so")
    subprocess.run(["gcc", "-shared", "-fPIC", "-O1", "-o", library,
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), source), "-ldl"], check=True)
    return library


def settings(remote_port, local_port, receive=True, send=True):
    return ("[Remote]\nIP=127.0.0.1\nPort=%d\n"
            "[Battery]\nPrefix=Wine_Tab_\nIntervall=1\naktiv=%d\n"
            "[Empfang]\nPort=%d\nMonON=Licht_an\nMonOFF=Licht_aus\nMonSTBY=Licht_halb\naktiv=%d\n"
            "[APP]\nminimize=0\n" % (remote_port, int(send), local_port, int(receive)))


def host_has_battery():
    base = "/sys/class/power_supply"
    try:
        for entry in os.listdir(base):
            with open(os.path.join(base, entry, "type")) as f:
                if f.read().strip() == "Battery":
                    return True
    except OSError:
        pass
    return False


# --- the cases -------------------------------------------------------------------------------------

def test_first_start_font_and_save(session):
    """No settings file: the window, its face, the defaults; Enter saves, shows the box, ends cleanly."""
    folder = session.start("first", debug="+font,+relay")
    window = session.wait_window(CAPTION)
    assert session.x_title(window) == CAPTION

    # The face: the fonts GDI chose for the program. Tahoma (Wine's, from fonts-wine), and nothing else.
    # ("System" is the stock font every new device context starts with.)
    chosen = set(re.findall(r'trace:font:select_font Chosen: L"([^"]*)"', session.trace_text())) - {"System Regular"}
    assert chosen and all(name.startswith("Tahoma") for name in chosen), "faces chosen: %r" % sorted(chosen)

    assert not os.path.exists(os.path.join(folder, "vindrel.ini")), "reading created the settings file"
    session.press(window, "Return")
    box = session.wait_window(BOX, 30)
    assert SAVED in session.box_text(box), "the box does not say %r" % SAVED
    ini = read_ini(os.path.join(folder, "vindrel.ini"))
    assert ini == {
        "Remote": {"IP": "192.168.1.202", "Port": "4711"},
        "Battery": {"Prefix": "Batt_Tablet_EG", "Intervall": "60", "aktiv": "0"},
        "Empfang": {"Port": "4712", "MonON": "Tablet_ON", "MonOFF": "Tablet_OFF", "MonSTBY": "Tablet_STBY",
                    "aktiv": "0"},
        "APP": {"minimize": "0"},
    }, "saved settings: %r" % ini

    session.press(box, "Return")
    wait_for(lambda: session.program.poll() is not None, 30, "the program to end after the box")
    assert session.program.returncode == 0, "exit code %d" % session.program.returncode
    # Once Qt has let go of the windows (Wine notes the power notification it drops), no thread may
    # start: one started while the process ends races its end, and aborted the program now and then.
    trace = session.trace_text()
    gone = trace.rfind("UnregisterPowerSettingNotification")
    assert gone >= 0, "Wine did not note the end of the platform's windows"
    late = re.findall(r"Call KERNEL32\.CreateThread\((\w+,\w+,\w+)", trace[gone:])
    assert not late, "threads started as the program ended: %r" % late


def test_settings_send_and_receive(session):
    """Settings from vindrel.ini: battery datagrams with its prefix, to its port, from its local port."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as miniserver:
        miniserver.bind(("127.0.0.1", 0))
        miniserver.settimeout(15)
        local_port = free_udp_port()
        session.start("send", settings(miniserver.getsockname()[1], local_port))
        session.wait_window(CAPTION)

        expected = b"Wine_Tab_0" if not host_has_battery() else None
        arrivals = []
        for _ in range(3):
            data, sender = miniserver.recvfrom(4096)
            arrivals.append(time.monotonic())
            assert sender == ("127.0.0.1", local_port), "sent from %r, not from the local port" % (sender,)
            if expected:
                assert data == expected, "datagram %r, expected %r" % (data, expected)
            else:
                assert re.fullmatch(rb"Wine_Tab_(0|[1-9][0-9]?|100)", data), "datagram %r" % data
        # One a second: neither a burst nor a gap of several intervals.
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        assert all(0.5 < gap < 3 for gap in gaps), "gaps between datagrams: %r" % gaps


def test_miniserver_named_with_umlaut(session):
    """The Miniserver given by a name with an umlaut, read from a UTF-8 vindrel.ini: the reports go
    to the address the name stands for. Windows' resolver asks DNS for such a name in its encoded
    form (xn--...), and so does Wine's, where the name reaches it whole."""
    shim = preload_library(session, "hostalias.c")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as miniserver:
        miniserver.bind(("127.0.0.1", 0))
        miniserver.settimeout(15)
        ini = settings(miniserver.getsockname()[1], free_udp_port(), receive=False)
        ini = ini.replace("IP=127.0.0.1", "IP=küche.vindrel.test")
        session.start("umlaut", ini, LD_PRELOAD=shim, HOST_ALIAS="küche.vindrel.test".encode("idna").decode())
        data, _ = miniserver.recvfrom(4096)
        assert data.startswith(b"Wine_Tab_"), "datagram %r" % data


def test_save_over_settings(session):
    """Saving over a settings file: ReplaceFileW puts the new file in the old one's place. Where it
    fails after moving the old file away (a virus scanner holding the new one open), the new contents
    still take that place, or stay beside it under their own name: a save never leaves neither."""
    # The Unix rename that stands in for the scanner is Wine's server's, preloaded with a library
    # that fails the first few renames of a new settings file onto the old one's name.
    shim = preload_library(session, "renamefault.c")
    ini = settings(free_udp_port(), free_udp_port(), receive=False, send=False)
    ini = ini[:ini.index("[APP]")]  # so that saving adds [APP] and has to replace the file
    expected = dict(read_ini_text(ini), APP={"minimize": "0"})

    # Renames refused, whether the save succeeds, the files left beside the program.
    rows = [(0, True, ["vindrel.ini"]), (1, True, ["vindrel.ini"]), (2, False, ["vindrel.ini.??????"])]
    try:
        for faults, saves, left in rows:
            session.stop_program()
            session.stop_wine()
            session.start_wine(LD_PRELOAD=shim, RENAME_FAULTS=str(faults))
            folder = session.start("resave-%d" % faults, ini, debug="+file")
            window = session.wait_window(CAPTION)
            session.press(window, "Return")
            text = session.box_text(session.wait_window(BOX, 30))
            row = "with %d renames refused" % faults
            assert "trace:file:ReplaceFileW" in session.trace_text(), "ReplaceFileW not called " + row
            if saves:
                assert SAVED in text, "the box says %r %s" % (text, row)
            else:
                assert "vindrel.ini kann nicht geschrieben werden" in text, "the box says %r %s" % (text, row)
            files = sorted(set(os.listdir(folder)) - {"Vindrel.exe", "wine.log"})
            assert [re.sub(r"(?<=^vindrel\.ini\.)\w{6}$", "??????", f) for f in files] == left, \
                "files %s: %r" % (row, files)
            assert read_ini(os.path.join(folder, files[0])) == expected, "saved settings %s" % row
    finally:
        session.stop_program()
        session.stop_wine()
        session.start_wine()


def test_save_while_held_open(session):
    """Another program holds the settings file open without letting it be deleted, as an editor or a
    backup does: Windows will not replace it, and the save rewrites it in place."""
    holder = os.path.join(session.work, "holdfile.exe")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-municode", "-O1", "-Wall", "-Wextra", "-Werror", "-static", "-o",
                    holder, os.path.join(os.path.dirname(os.path.abspath(__file__)), "holdfile.c")], check=True)
    ini = settings(free_udp_port(), free_udp_port(), receive=False, send=False)
    ini = ini[:ini.index("[APP]")]  # so that saving adds [APP]
    folder = session.start("held", ini)
    path = os.path.join(folder, "vindrel.ini")
    held = subprocess.Popen([session.wine, holder, path], env=session.env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert held.stdout.readline().strip() == "holding", "the file could not be held open"
        window = session.wait_window(CAPTION)
        session.press(window, "Return")
        text = session.box_text(session.wait_window(BOX, 30))
        assert SAVED in text, "the box says %r" % text
        assert held.poll() is None, "the holder let go of the file"
        assert read_ini(path) == dict(read_ini_text(ini), APP={"minimize": "0"}), "saved settings"
        # Wine's ReplaceFileW makes an empty "rf????.tmp" to move the old file to, and leaves it when
        # that move fails; Windows' own leaves nothing. The program leaves nothing either.
        left = [f for f in os.listdir(folder) if f not in ("Vindrel.exe", "wine.log")
                and not (re.fullmatch(r"rf\w+\.tmp", f) and os.path.getsize(os.path.join(folder, f)) == 0)]
        assert left == ["vindrel.ini"], "files left: %r" % os.listdir(folder)
    finally:
        held.stdin.close()
        held.wait(60)


def test_taken_port(session):
    """Receiving on a port another program holds: the start-up reports it."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
        other.bind(("127.0.0.1", 0))
        session.start("taken", settings(free_udp_port(), other.getsockname()[1], send=False))
        text = session.box_text(session.wait_window(BOX))
        assert BIND_ERROR in text, "%r not in the box: %r" % (BIND_ERROR, text)


def test_monitor_power(session):
    """Commands switch the display through SC_MONITORPOWER; on also wakes it with an input."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as miniserver:
        miniserver.bind(("127.0.0.1", 0))
        local_port = free_udp_port()
        session.start("monitor", settings(miniserver.getsockname()[1], local_port, send=False),
                      debug="+message,+relay")
        window = session.wait_window(CAPTION)
        # The pointer rests on the window, so that a mouse input is the window's to take (and shows
        # in the program's own trace); the move itself comes before every request.
        subprocess.run(["xdotool", "mousemove", "--sync", "--window", window, "60", "60"], env=session.env,
                       timeout=30)
        time.sleep(1)
        requests = re.compile(r"\[0112\] WM_SYSCOMMAND sent from self wp=0000f170 lp=(\w+)")
        for command in (b"Licht_aus", b"Licht_halb", b"Licht_an"):
            count = len(requests.findall(session.trace_text()))
            miniserver.sendto(command, ("127.0.0.1", local_port))
            wait_for(lambda: len(requests.findall(session.trace_text())) > count, 15,
                     "the display request for %r" % command)
        time.sleep(1)
        trace = session.trace_text()

    states = [int(lp, 16) for lp in requests.findall(trace)]
    assert states == [2, 1, 0xFFFFFFFFFFFFFFFF], "requests (lParam): %r" % [hex(s) for s in states]
    handled = re.findall(r"DefWindowProc:\[0112\] WM_SYSCOMMAND +wp=0000f170 lp=(\w+)", trace)
    assert len(handled) == 3, "the default window procedure handled %d of 3 requests" % len(handled)

    # The wake-up: after the request for on, and only then, the display is marked in use and one mouse
    # input (INPUT is 40 bytes) is sent.
    on = trace.rindex("lp=ffffffffffffffff")
    off = trace.index("wp=0000f170 lp=00000002")
    wake = re.compile(r"Call (user32\.SendInput\(00000001,\w+,00000028\)|KERNEL32\.SetThreadExecutionState\(\w+\))",
                      re.I)
    assert not wake.search(trace, off, on), "a wake-up before the request for on"
    calls = [m.group(1).split("(")[0] for m in wake.finditer(trace, on)]
    assert sorted(set(c.lower() for c in calls)) == ["kernel32.setthreadexecutionstate", "user32.sendinput"], \
        "calls after the request for on: %r" % calls


def test_command_behind_startup_box(session):
    """The port is taken at start-up and freed while its box is still open: the next battery report
    opens the endpoint, and a command that comes in then switches the display."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as miniserver, \
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
        miniserver.bind(("127.0.0.1", 0))
        miniserver.settimeout(15)
        other.bind(("127.0.0.1", 0))
        local_port = other.getsockname()[1]
        session.start("behind-box", settings(miniserver.getsockname()[1], local_port), debug="+message")
        text = session.box_text(session.wait_window(BOX))
        assert BIND_ERROR in text, "%r not in the box: %r" % (BIND_ERROR, text)
        other.close()
        # A report from the local port: the endpoint is open, the box still on the screen.
        while miniserver.recvfrom(4096)[1] != ("127.0.0.1", local_port):
            pass
        assert session.windows_named(BOX), "the start-up box closed"
        miniserver.sendto(b"Licht_aus", ("127.0.0.1", local_port))
        wait_for(lambda: "WM_SYSCOMMAND sent from self wp=0000f170 lp=00000002" in session.trace_text(), 15,
                 "the display request behind the box")
        handled = re.compile(r"DefWindowProc:\[0112\] WM_SYSCOMMAND +wp=0000f170 lp=00000002")
        wait_for(lambda: handled.search(session.trace_text()), 15, "the default window procedure to carry it out")


CASES = [test_first_start_font_and_save, test_settings_send_and_receive, test_miniserver_named_with_umlaut,
         test_save_over_settings,
         test_save_while_held_open, test_taken_port,
         test_monitor_power, test_command_behind_startup_box]


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    exe, cliptext_source, work = sys.argv[1:]
    if not os.path.isfile(exe):
        skip("%s is not built (make windows builds it)" % exe)
    if not find_wine():
        skip("Wine (wine64) is not installed")
    for tool in ("Xvfb", "xdotool", "xprop", "x86_64-w64-mingw32-g++", "x86_64-w64-mingw32-gcc", "gcc", "localedef"):
        if not shutil.which(tool):
            skip("%s is not installed" % tool)

    only = os.environ.get("VINDREL_WINE_CASES", "").split()
    session = Session(exe, cliptext_source, work)
    failed = []
    try:
        for case in CASES:
            if only and case.__name__ not in only:
                continue
            start = time.monotonic()
            try:
                case(session)
                print("PASS %s (%.0f s)" % (case.__name__, time.monotonic() - start))
            except Exception:
                failed.append(case.__name__)
                print("FAIL %s" % case.__name__)
                traceback.print_exc(file=sys.stdout)
                if session.trace:
                    tail = session.trace_text()[-3000:]
                    print("--- end of Wine's output ---\n" + tail)
            finally:
                session.stop_program()
    finally:
        session.close()
    if failed:
        print("failed:", " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
