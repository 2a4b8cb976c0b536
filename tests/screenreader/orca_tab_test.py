#!/usr/bin/env python3
"""The window as a blind user meets it: Orca, Debian's screen reader, walks it with Tab.

Everything runs on private parts the test starts itself: an Xvfb, a session bus, the accessibility
bus (at-spi-bus-launcher), Speech Dispatcher with its dummy output module writing to ALSA's null
device (no synthesizer, no sound card), and Orca with a home and XDG folders of its own and its
debug log switched on. The built program is started on them with Qt's accessibility switched on, as
on a desktop where a screen reader runs.

Orca writes every utterance to its debug log ("SPEECH OUTPUT: '...'") before it hands it to Speech
Dispatcher, and frames the handling of each event it takes from the bus:

    EVENT MANAGER: Dequeued object:state-changed:focused [push button | Monitor ON] (1,0,...)
    vvvvv PROCESS OBJECT EVENT object:state-changed:focused vvvvv
    ... SPEECH OUTPUT: '...'
    ^^^^^ PROCESS OBJECT EVENT object:state-changed:focused ^^^^^

The test presses Tab (xdotool, through the X server as a keyboard does) and waits, with a timeout,
until Orca has finished handling the focus gain that follows; what Orca said while handling it is
what a user hears at that stop. No fixed sleeps: each step waits for the log.

Checked for every stop of the Tab order (the table STOPS below) and for the wrap back to the first:
Orca's presentation of the focus says the control's name followed by its role, an edit's text whole,
and, where the stop is the first in a named panel, the panel's name.

Usage: orca_tab_test.py <Vindrel executable> [work dir]
       orca_tab_test.py --manual <Vindrel executable>   (leaves everything running, prints how to
                                                         reach it, and ends on Enter or SIGTERM)
Exit code 77 (skipped) when Orca or another tool is missing; the reason is printed.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

# The window's caption, its settings file and waiting with a timeout, shared with the pyatspi tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility"))
from a11ysession import CAPTION, SETTINGS as SETTINGS_TEMPLATE, wait_for  # noqa: E402

# The Tab order, from "Speichern" round to the minimise option, and what Orca must say when it
# presents the focus at each stop: the control's name followed by the role words Orca uses for it, an
# edit's text whole (from SETTINGS below), and, where the stop enters a panel other than the previous
# stop's and that panel has a name, the panel's name.
REPORT_PANEL = "Battery Status senden:"
MINISERVER_PANEL = ""  # the Miniserver panel has no heading, and so no name
RECEIVE_PANEL = "UDP emfangen:"
STOPS = [
    # name                     role           text             panel
    ("Speichern",              "push button", None,            None),
    ("Battery Status senden:", "check box",   None,            REPORT_PANEL),
    ("Prefix:",                "text",        "Batt_Tablet_EG", REPORT_PANEL),
    ("Intervall:",             "text",        "60",            REPORT_PANEL),
    ("Port:",                  "text",        "4711",          MINISERVER_PANEL),
    ("MiniserverIP:",          "text",        "127.0.0.1",     MINISERVER_PANEL),
    ("Monitor ON",             "push button", None,            RECEIVE_PANEL),
    ("Monitor OFF",            "push button", None,            RECEIVE_PANEL),
    ("Monitor STBY",           "push button", None,            RECEIVE_PANEL),
    ("UDP emfangen:",          "check box",   None,            RECEIVE_PANEL),
    ("LocalPort:",             "text",        "4712",          RECEIVE_PANEL),
    ("Monitor ON",             "text",        "Tablet_ON",     RECEIVE_PANEL),
    ("Monitor OFF",            "text",        "Tablet_OFF",    RECEIVE_PANEL),
    ("Monitor STBY",           "text",        "Tablet_STBY",   RECEIVE_PANEL),
    ("nach Start minimieren",  "check box",   None,            None),
]

# Receiving and reporting stay off, and the Miniserver is on loopback: the program sends nothing.
SETTINGS = SETTINGS_TEMPLATE % (4712, 0)

# Speech Dispatcher without a synthesizer: the dummy module "speaks" a recorded message, here into
# ALSA's null device.
SPEECHD_CONF = ('AudioOutputMethod "alsa"\n'
                'AudioALSADevice "null"\n'
                'AddModule "dummy" "sd_dummy" "dummy.conf"\n'
                'DefaultModule dummy\n')

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SD_DUMMY = "/usr/lib/speech-dispatcher-modules/sd_dummy"

START_TIMEOUT = 60
STEP_TIMEOUT = 20

PR_SET_CHILD_SUBREAPER = 36


class Skip(Exception):
    """The test cannot run here, for the reason given."""


def skip(reason):
    print("skipped:", reason)
    sys.exit(77)


def missing_tools():
    tools = ("orca", "Xvfb", "xdotool", "dbus-daemon", "dbus-send", "speech-dispatcher", "setpriv")
    missing = [tool for tool in tools if not shutil.which(tool)]
    missing += [path for path in (AT_SPI_BUS_LAUNCHER, SD_DUMMY) if not os.access(path, os.X_OK)]
    return missing


def dying_with_test(args):
    """args run so that the process is killed when the test dies (setpriv sets the signal, then runs
    the program in the same process): a test killed by its timeout leaves no display or bus behind.
    Not by preexec_fn, which is unsafe once the log's reading thread runs."""
    return ["setpriv", "--pdeathsig", "KILL", "--"] + args


class OrcaLog:
    """Orca's debug log, read as Orca writes it.

    Orca writes the log through a Python file that it never flushes: into a plain file the lines
    would arrive in blocks of 8 KB, long after Orca spoke them. Opened on a terminal, the same file
    is line-buffered, so Orca is given a pseudo-terminal's far end as its debug file; a thread here
    drains the near end (Orca would stop once the terminal's buffer filled) into the lines below and
    into a file for the record."""

    DEQUEUED = re.compile(r"EVENT MANAGER: Dequeued object:state-changed:focused \[(?P<role>[^|\]]*) \| "
                          r"(?P<name>.*)\] \((?P<detail1>-?\d+),")
    DONE = "^^^^^ PROCESS OBJECT EVENT object:state-changed:focused ^^^^^"
    KEY_ECHO = re.compile(r"(?i)^tab\s*$")
    SPEECH = re.compile(r"SPEECH OUTPUT: '(?P<text>.*?)' ?(\{|$)")

    def __init__(self, path):
        self.path = path
        self.lines = []
        self._partial = b""
        self._lock = threading.Lock()
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)  # no echo, no line discipline: the bytes as Orca wrote them
        self.terminal = os.ttyname(self._slave)
        self._thread = threading.Thread(target=self._drain, daemon=True)
        self._thread.start()

    def _drain(self):
        with open(self.path, "wb") as record:
            while True:
                try:
                    data = os.read(self._master, 65536)
                except OSError:
                    return
                if not data:
                    return
                record.write(data)
                record.flush()
                with self._lock:
                    complete, _, self._partial = (self._partial + data).rpartition(b"\n")
                    if complete:
                        self.lines.extend(complete.decode("utf-8", "replace").split("\n"))

    def close(self):
        os.close(self._slave)
        os.close(self._master)
        self._thread.join(timeout=10)

    def mark(self):
        with self._lock:
            return len(self.lines)

    def speech_since(self, mark):
        with self._lock:
            lines = self.lines[mark:]
        return [m.group("text") for m in map(self.SPEECH.search, lines) if m]

    def focus_handled(self, mark):
        """The first focus gain handled since mark: (role, name as the bus gave it, what Orca said
        from mark until it had handled it, what it said while handling it), or None while Orca has
        not finished with one. Orca's echo of the Tab key is left out."""
        with self._lock:
            lines = self.lines[mark:]
        start = None
        for i, line in enumerate(lines):
            if start is None:
                m = self.DEQUEUED.search(line)
                if m and m.group("detail1") == "1":
                    start, role, name = i, m.group("role").strip(), m.group("name")
            elif self.DONE in line:
                said = [m.group("text") for m in map(self.SPEECH.search, lines[:i]) if m]
                said = [text for text in said if not self.KEY_ECHO.match(text)]
                presented = [m.group("text") for m in map(self.SPEECH.search, lines[start:i]) if m]
                return role, name, said, presented
        return None


class Session:
    """Xvfb, a session bus, the accessibility bus, Speech Dispatcher and Orca, each ended by its
    process id; what they start in turn (the accessibility bus's daemon and registry, the speech
    module) is reaped here too, the test being their subreaper."""

    def __init__(self, work, runtime):
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1)
        self.work = work
        self.processes = []
        self.program = None
        self.killed = []  # ended with SIGKILL
        self.log = None
        home = os.path.join(work, "home")
        os.makedirs(home)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "HOME": home, "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            # Orca's settings (GSettings) stay in memory, not in a dconf of the machine's.
            "GSETTINGS_BACKEND": "memory",
        }

        read_end, write_end = os.pipe()
        self._start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write_end])
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = pipe.readline().strip()
        if not display:
            raise RuntimeError("Xvfb reported no display number")
        self.env["DISPLAY"] = ":" + display

        bus = self._start("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        if not self.env["DBUS_SESSION_BUS_ADDRESS"]:
            raise RuntimeError("dbus-daemon gave no address")

        # The accessibility bus at once, named on the session bus and on the X server's root window.
        # The launcher's own bus daemon outlives a launcher that is killed; as root the launcher is
        # the first process of a PID namespace, whose end takes the daemon and the registry with it.
        launcher = [AT_SPI_BUS_LAUNCHER, "--launch-immediately"]
        if os.geteuid() == 0 and shutil.which("unshare"):
            launcher = ["unshare", "--pid", "--fork", "--kill-child"] + launcher
        self.killed.append(self._start("at-spi-bus-launcher", launcher))
        wait_for(self._accessibility_bus, START_TIMEOUT, "the accessibility bus")

        # Speech Dispatcher in the foreground, on the runtime folder's socket, where Orca looks.
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(conf)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        self._start("speech-dispatcher", ["speech-dispatcher", "--run-single", "--timeout", "0"])
        socket = os.path.join(runtime, "speech-dispatcher", "speechd.sock")
        wait_for(lambda: os.path.exists(socket), START_TIMEOUT, "Speech Dispatcher's socket")

        # Orca refuses to start while another Orca of the same user runs anywhere on the machine, and
        # its --replace kills every such Orca. In a PID namespace of its own (as root) it sees only
        # itself: neither this run nor one beside it is disturbed.
        self.log = OrcaLog(os.path.join(work, "orca-debug.log"))
        orca = ["orca", "--debug-file=" + self.log.terminal]
        if os.geteuid() == 0 and shutil.which("unshare"):
            orca = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"] + orca
        process = self._start("orca", orca)
        self.killed.append(process)

        def started():
            if process.poll() is not None:
                with open(os.path.join(work, "orca.out"), errors="replace") as f:
                    said = f.read().strip()
                if "already running" in said:
                    raise Skip("another Orca runs for this user, and Orca allows one only (run as root: each "
                               "test's Orca then gets a PID namespace of its own)")
                raise AssertionError("Orca ended at start (exit code %s): %s" % (process.returncode, said))
            return "Screen reader on." in self.log.speech_since(0)

        wait_for(started, START_TIMEOUT, "Orca to say it is on (its log: %s)" % self.log.path)

    def _start(self, name, args, **kwargs):
        log = open(os.path.join(self.work, name + ".out"), "wb")
        kwargs.setdefault("stdout", log)
        process = subprocess.Popen(dying_with_test(args), env=self.env, stderr=log, cwd=self.work, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def _accessibility_bus(self):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True)
        return out.returncode == 0 and "unix:" in out.stdout

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)
        if out.returncode != 0 and args[0] != "search":
            raise AssertionError("xdotool %s: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def start_program(self, program):
        """A copy of the program in a folder of its own beside its settings file, its window found
        and given the keyboard focus; returns the window's id."""
        folder = os.path.join(self.work, "program")
        os.mkdir(folder)
        exe = os.path.join(folder, "Vindrel")
        shutil.copy2(program, exe)
        with open(os.path.join(folder, "vindrel.ini"), "w") as f:
            f.write(SETTINGS)
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        log = open(os.path.join(self.work, "program.out"), "wb")
        self.program = subprocess.Popen(dying_with_test([exe]), cwd=folder, env=env, stdout=log, stderr=log)
        log.close()
        self.processes.append(self.program)
        window = wait_for(lambda: self.xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(CAPTION))
                          .split(), START_TIMEOUT, "the window")[0]
        # No window manager here: the window is given the X focus itself, as a window manager would on a click.
        self.xdotool("windowfocus", "--sync", window)
        return window

    def close(self):
        for process in reversed(self.processes):
            if process in self.killed:
                # Orca and the bus launcher in its namespace take up to ten seconds to end on SIGTERM,
                # and neither has anything left to keep.
                process.kill()
            elif process.poll() is None:
                process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        end_orphans()
        if self.log:
            self.log.close()


def end_orphans():
    """Ends and reaps what the session's processes left behind (the test is their subreaper)."""
    me = os.getpid()
    for _ in range(3):
        orphans = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry, "rb") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(b")") + 2:].split()
            if len(fields) > 1 and int(fields[1]) == me:
                orphans.append(int(entry))
        if not orphans:
            return
        for pid in orphans:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        for pid in orphans:
            while True:
                try:
                    done, _ = os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    break
                if done:
                    break
                if time.monotonic() > deadline:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    break
                time.sleep(0.05)


def spoken(words, utterance):
    """Whether words are said in utterance, as whole words; a colon or full stop after a word may be
    there or not."""
    pattern = r"[:.]?\s+".join(re.escape(word.rstrip(":")) for word in words.split())
    return re.search(r"(?<!\w)%s(?!\w)" % pattern, utterance) is not None


def check_stop(number, stop, previous_panel, heard, presented):
    """Whether Orca's presentation of the focus at this stop says all it must; prints the stop."""
    name, role, text, panel = stop
    utterance = " ".join(presented)
    faults = []
    # Orca says a control's name and then its role ("Prefix: text.", "Monitor ON push button."): the
    # name must be the control's, not only a panel's of the same text.
    if not spoken(name, utterance):
        faults.append("the name %r" % name)
    elif not spoken(role, utterance):
        faults.append("the role %r" % role)
    elif not spoken(name + " " + role, utterance):
        faults.append("the name %r as the %s's" % (name, role))
    if text and not spoken(text, utterance):
        faults.append("the text %r whole" % text)
    if panel and panel != previous_panel and not spoken(panel, utterance):
        faults.append("the panel %r" % panel)
    verdict = "ok" if not faults else "missing " + ", ".join(faults)
    print("stop %2d  %-24s %s" % (number, name, verdict))
    print("         heard: %r" % " ".join(heard))
    return not faults


def walk(session, program):
    """Tabs through the window once round and back to the first stop; True when every stop was
    spoken as the table says."""
    log = session.log
    mark = log.mark()
    session.start_program(program)
    # Activating the window: Orca says its title and the control that holds the focus, the first stop.
    wait_for(lambda: any(spoken(STOPS[0][0], s) for s in log.speech_since(mark)), START_TIMEOUT,
             "Orca to speak the window's first control when the window got the focus")
    heard = log.speech_since(mark)
    good = check_stop(1, STOPS[0], None, heard, heard)

    # Round the Tab order and on to the first stop again.
    previous_panel = STOPS[0][3]
    for number in list(range(2, len(STOPS) + 1)) + [1]:
        stop = STOPS[number - 1]
        mark = log.mark()
        session.xdotool("key", "Tab")
        role, name, heard, presented = wait_for(lambda: log.focus_handled(mark), STEP_TIMEOUT,
                                                "Orca to handle the focus of stop %d (%s)" % (number, stop[0]))
        if not check_stop(number, stop, previous_panel, heard, presented):
            good = False
            print("         (the bus gave Orca the focus of [%s | %s])" % (role, name))
        previous_panel = stop[3]
    return good


def main():
    args = sys.argv[1:]
    manual = bool(args) and args[0] == "--manual"
    if manual:
        args = args[1:]
    if not args:
        print(__doc__)
        return 2
    program = os.path.abspath(args[0])
    if not os.access(program, os.X_OK):
        skip("the program %s has not been built" % program)
    missing = missing_tools()
    if missing:
        skip("not installed: %s (Debian packages orca, speech-dispatcher, xvfb, xdotool, dbus, at-spi2-core, "
             "util-linux)" % ", ".join(missing))

    work_parent = args[1] if len(args) > 1 else None
    if work_parent:
        os.makedirs(work_parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vindrel-orca.", dir=work_parent)
    # The runtime folder holds the sockets (Speech Dispatcher's, the accessibility bus's), whose
    # paths may not exceed 107 bytes: in the system's temporary folder, not in the work folder deep
    # in a build tree. mkdtemp makes it private (0700), as a runtime folder must be.
    runtime = tempfile.mkdtemp(prefix="vindrel-orca-run.")
    session = None
    try:
        session = Session(work, runtime)
        if manual:
            session.start_program(program)
            print("Running. In another shell:")
            for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME"):
                print("  export %s='%s'" % (key, session.env[key]))
            print("  xdotool key Tab; grep \"SPEECH OUTPUT\" %s" % session.log.path)
            try:
                input("Enter ends everything. ")
            except EOFError:
                print("(no terminal: SIGTERM or SIGINT ends everything, pid %d)" % os.getpid(), flush=True)
                signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
                signal.pause()
            return 0
        good = walk(session, program)
    except Skip as reason:
        print("skipped:", reason)
        return 77
    except (AssertionError, RuntimeError) as error:
        print("FAIL:", error)
        print("Orca's debug log:", os.path.join(work, "orca-debug.log"))
        return 1
    finally:
        if session:
            session.close()
        else:
            end_orphans()
        shutil.rmtree(runtime, ignore_errors=True)
    if not good:
        print("FAIL: Orca did not speak every stop as a user needs it; its debug log:",
              os.path.join(work, "orca-debug.log"))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("PASS: every stop spoken with its name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
