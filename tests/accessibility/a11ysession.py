"""The built program as a screen reader user meets it: a private Xvfb, a private session bus, the
accessibility bus that session launches, and the program started on them with its accessibility
switched on (as a desktop with a screen reader running does).

Used by window_accessibility_test.py, window_look.py and ../screenreader/orca_tab_test.py.
"""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SETTINGS = ("[Remote]\nIP=127.0.0.1\nPort=4711\n"
            "[Battery]\nPrefix=Batt_Tablet_EG\nIntervall=60\naktiv=0\n"
            "[Empfang]\nPort=%d\nMonON=Tablet_ON\nMonOFF=Tablet_OFF\nMonSTBY=Tablet_STBY\naktiv=%d\n"
            "[APP]\nminimize=0\n")
CAPTION = "UDP zum/vom Miniserver   1.1"


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %ds waiting for %s" % (timeout, what))
        time.sleep(0.05)


def missing_tools():
    return [tool for tool in ("Xvfb", "xdotool", "dbus-daemon") if not shutil.which(tool)] + \
        [path for path in ("/usr/libexec/at-spi-bus-launcher",) if not os.access(path, os.X_OK)]


class Session:
    """Xvfb, and with accessibility=True a session bus and the accessibility bus. Everything it
    starts is ended by close(), by process id."""

    def __init__(self, accessibility=True, screen="1024x768x24"):
        self.temp = tempfile.mkdtemp(prefix="vindrel-a11y.")
        self.processes = []
        self.program = None
        read_end, write_end = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                    pass_fds=[write_end])
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb reported no display number")
        runtime = os.path.join(self.temp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8",
                    "DISPLAY": ":" + display, "HOME": self.temp, "XDG_RUNTIME_DIR": runtime}
        if accessibility:
            bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
            # The launcher starts the accessibility bus at once and names it on the session bus and
            # on the X server's root window, where clients look for it.
            self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
            wait_for(self._bus_launched, 30, "the accessibility bus")
            self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        else:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.temp, "no-bus")

    def _start(self, args, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=getattr(self, "env", None), start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _bus_launched(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True)
        return out.returncode == 0 and "unix:" in out.stdout

    def use_here(self):
        """Points this process (pyatspi, xdotool) at the session's display and buses."""
        os.environ.update(self.env)

    def start(self, program, settings=None, name="program", wrapper=()):
        """Starts a copy of the program in a folder of its own, with its settings file beside it
        (through `wrapper`, a command that ends by running its last argument, if given), and
        returns the X window id of its window."""
        folder = os.path.join(self.temp, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        exe = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, exe)
        with open(os.path.join(folder, "vindrel.ini"), "w") as f:
            f.write(settings if settings is not None else SETTINGS % (4712, 0))
        # On one X server a program started soon after another has ended now and then fails to
        # connect to the display and ends at once (a bare Qt window as often as this program): a
        # start that ends before its window shows is made again, twice at the most.
        for attempt in range(3):
            self.program = subprocess.Popen([*wrapper, exe], cwd=folder, env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, start_new_session=True)
            window = wait_for(lambda: self.window(CAPTION) or self.program.poll() is not None, 60, "the window")
            if window is not True:
                break
        if window is True:
            raise AssertionError("the program ended before its window showed, three times")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env, timeout=30, check=True)
        return window

    def window(self, title):
        out = subprocess.run(["xdotool", "search", "--name", "Miniserver"], env=self.env, capture_output=True,
                             text=True)
        for window in out.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], env=self.env, capture_output=True,
                                  text=True).stdout.rstrip("\n")
            if name == title:
                return window
        return None

    def key(self, key):
        subprocess.run(["xdotool", "key", key], env=self.env, check=True, timeout=30)

    def stop_program(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait()
        self.program = None

    def close(self):
        self.stop_program()
        # Each helper runs in a process group of its own (the accessibility bus's daemon and registry
        # are the launcher's children): ended as a group, by its id.
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        shutil.rmtree(self.temp, ignore_errors=True)


def free_udp_port():
    """A loopback UDP port that nobody holds now."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
