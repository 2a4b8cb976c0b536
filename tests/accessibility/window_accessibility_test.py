#!/usr/bin/python3
"""The window as a screen reader meets it, read from the accessibility bus with pyatspi.

The built program runs on a private Xvfb with a private session bus and the accessibility bus that
session launches. The test presses Tab through the whole window (xdotool) and, at every stop, reads
the focused object's role, name, description and labelled-by relation from the bus; it reads the
panels and the receive log the same way, and listens to the bus (as a screen reader does) while
datagrams come from loopback and, as root, while a stand-in battery folder changes its charge.

  window_accessibility_test.py <Vindrel>

Exit code 77 (skipped) when Xvfb, xdotool, dbus-daemon, the accessibility bus (at-spi2-core) or
pyatspi (python3-pyatspi) is missing.
"""

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11ysession  # noqa: E402
from a11ysession import wait_for  # noqa: E402

HEADING_REPORT = "Battery Status senden:"
HEADING_RECEIVE = "UDP emfangen:"
DIGITS = "Nur Ziffern"
DRIVER = "Treiberabhängig"

# Every Tab stop in order, from "Speichern" round to it again: the role, the name and the
# description the bus gives, and the role and name of what it is labelled by.
TAB_STOPS = [
    ("push button", "Speichern", "", None),
    ("check box", HEADING_REPORT, "", ("label", HEADING_REPORT)),
    ("text", "Prefix:", "", ("label", "Prefix:")),
    ("text", "Intervall:", "Sekunden zwischen zwei Meldungen, nur Ziffern", ("label", "Intervall:")),
    ("text", "Port:", DIGITS, ("label", "Port:")),
    ("text", "MiniserverIP:", "", ("label", "MiniserverIP:")),
    ("push button", "Monitor ON", DRIVER, None),
    ("push button", "Monitor OFF", DRIVER, None),
    ("push button", "Monitor STBY", DRIVER, None),
    ("check box", HEADING_RECEIVE, "", ("label", HEADING_RECEIVE)),
    ("text", "LocalPort:", DIGITS, ("label", "LocalPort:")),
    ("text", "Monitor ON", "", ("push button", "Monitor ON")),
    ("text", "Monitor OFF", "", ("push button", "Monitor OFF")),
    ("text", "Monitor STBY", "", ("push button", "Monitor STBY")),
    ("check box", "nach Start minimieren", "", None),
]

# The panels, in the order the window holds them: role, name and what labels them.
PANELS = [
    ("panel", HEADING_REPORT, ("label", HEADING_REPORT)),
    ("panel", "", None),
    ("panel", HEADING_RECEIVE, ("label", HEADING_RECEIVE)),
]


def skip(reason):
    print("skipped:", reason)
    sys.exit(77)


def describe(obj):
    return "%s %r" % (obj.getRoleName(), obj.name)


def labelled_by(obj):
    import pyatspi
    return [(target.getRoleName(), target.name) for relation in obj.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]


def walk(obj):
    yield obj
    for child in obj:
        if child is not None:
            yield from walk(child)


class Window:
    """The program's objects on the accessibility bus."""

    def __init__(self, session):
        import pyatspi
        self.pyatspi = pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        pid = session.program.pid
        self.app = wait_for(lambda: next((a for a in desktop if a is not None and a.get_process_id() == pid), None),
                            60, "the program on the accessibility bus")
        self.window = wait_for(lambda: self.app.getChildCount() and self.app[0], 30, "the window's object")

    def focused(self):
        for obj in walk(self.window):
            if obj.getState().contains(self.pyatspi.STATE_FOCUSED):
                return obj
        return None

    def find(self, role, name=None):
        return [obj for obj in walk(self.window)
                if obj.getRoleName() == role and (name is None or obj.name == name)]


def check_tab_order(session, window):
    """Each Tab stop, as the bus gives it when Tab has reached it."""
    failures = []
    previous = None
    for number, (role, name, description, label) in enumerate(TAB_STOPS + TAB_STOPS[:1]):
        if number:
            session.key("Tab")
        # Wait for the focus to move on (the check boxes share their names with their panels).
        focused = wait_for(lambda: (lambda f: f if f is not None and f != previous else None)(window.focused()), 30,
                           "Tab stop %d (%s %r)" % (number + 1, role, name))
        previous = focused
        got = (focused.getRoleName(), focused.name, focused.description,
               (labelled_by(focused) or [None])[0])
        want = (role, name, description, label)
        print("Tab stop %2d: %s, description %r, labelled by %s" % (number + 1, describe(focused),
                                                                    focused.description, got[3]))
        if got != want:
            failures.append("Tab stop %d: got %r, want %r" % (number + 1, got, want))
        if role == "text":
            # What a screen reader asks at the caret after the last character: the word there. (Qt's
            # own line edits never answered.)
            text = focused.queryText()
            content = text.getText(0, -1)
            try:
                word = text.getTextAtOffset(text.characterCount, window.pyatspi.TEXT_BOUNDARY_WORD_START)
            except Exception as e:
                failures.append("Tab stop %d: the word at the end of %r: %s" % (number + 1, content, e))
                return failures
            else:
                if word[0]:
                    failures.append("Tab stop %d: the word after the end reads %r" % (number + 1, word))
        if len(labelled_by(focused)) > 1:
            failures.append("Tab stop %d: labelled by more than one: %r" % (number + 1, labelled_by(focused)))
    return failures


def check_panels_and_log(window):
    failures = []
    panels = [(p.getRoleName(), p.name, (labelled_by(p) or [None])[0]) for p in window.window
              if p.getRoleName() in ("panel", "frame", "filler")]
    print("panels:", panels)
    if panels != PANELS:
        failures.append("panels: got %r, want %r" % (panels, PANELS))
    # Nothing inside the window is a frame: a screen reader would take it for a window of its own.
    frames = [describe(o) for o in walk(window.window) if o.getRoleName() == "frame"]
    if frames:
        failures.append("frames inside the window: %r" % frames)
    logs = window.find("list")
    print("log:", [describe(log) for log in logs])
    if [log.name for log in logs] != ["Receive:"]:
        failures.append("the receive log: got %r, want one list named 'Receive:'" % [describe(log) for log in logs])
    else:
        failures += ask_log_out_of_range(window, logs[0])  # the log is empty still
    return failures


class Listener:
    """A stand-in screen reader in a process of its own: registers for every object event, so that
    the program sends them, and writes each down as a line of JSON."""

    SCRIPT = r"""
import json, sys, pyatspi
from gi.repository import GLib
def event(e):
    try:
        source = {"path": e.source.path, "role": e.source.getRoleName(), "name": e.source.name}
    except Exception:
        source = {}
    data = e.any_data if isinstance(e.any_data, str) else None
    child = None
    if e.type.startswith("object:children-changed"):
        try:
            child = e.any_data.name  # as a screen reader that keeps what it has read reads it
        except Exception:
            child = None
    print(json.dumps({"type": e.type, "detail1": e.detail1, "data": data, "child": child, **source}), flush=True)
pyatspi.Registry.registerEventListener(event, "object:", "window:", "focus:")
GLib.idle_add(lambda: print(json.dumps({"type": "listening"}), flush=True) and False)
pyatspi.Registry.start()
"""

    def __init__(self, session):
        self.process = subprocess.Popen([sys.executable, "-c", self.SCRIPT], env=session.env, stdout=subprocess.PIPE,
                                        text=True)
        self.events = []
        first = json.loads(self.process.stdout.readline())
        assert first["type"] == "listening", first
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            if line.strip():
                self.events.append(json.loads(line))

    def poll(self):
        """The events so far, oldest first."""
        return list(self.events)

    def wait(self, predicate, what, timeout=30):
        return wait_for(lambda: [e for e in self.poll() if predicate(e)], timeout, what)

    def close(self):
        self.process.terminate()
        self.process.wait()


def ask_log_out_of_range(window, log):
    """Questions about rows that are not there (before the first line, past the last) get no row,
    and the program goes on answering."""
    failures = []
    count = log.getChildCount()
    for index in (-1, count, count + 1):
        if log.getChildAtIndex(index) is not None:
            failures.append("the log with %d rows gave a row at %d" % (count, index))
    try:
        table = log.queryTable()
    except NotImplementedError:
        table = None
    if table is not None:
        for row, column in ((-1, 0), (count, 0), (0, 1), (99, 99)):
            for ask in (table.getRowExtentAt, table.getColumnExtentAt, table.isSelected):
                try:
                    ask(row, column)
                except Exception:
                    pass
    try:
        alive = window.window.name is not None
    except Exception:
        alive = False
    if not alive:
        failures.append("the program stopped answering after questions about rows of the log that "
                        "are not there (%d rows)" % count)
    return failures


def check_log_rows(session, window, port):
    """A line that comes alone is one row added to the log's list; a burst is told of with the
    frames that draw it, never once per datagram."""
    failures = []
    log = window.find("list", "Receive:")[0]
    listener = Listener(session)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        def added():
            return [e for e in listener.poll() if e["type"] == "object:children-changed:add"
                    and e.get("role") == "list"]

        for n in range(3):
            sock.sendto(b"line %d" % n, ("127.0.0.1", port))
            wait_for(lambda: len(added()) >= n + 1, 30, "line %d told as a row added" % n)
            wait_for(lambda: log.getChildCount() == n + 1, 30, "line %d in the list" % n)
        rows = [log[i].name for i in range(log.getChildCount())]
        print("rows after three lines:", rows)
        if len(added()) != 3:
            failures.append("three lines one by one: %d rows told as added, want 3" % len(added()))
        if [row.split(" : ")[-1] for row in rows] != ["line 0", "line 1", "line 2"]:
            failures.append("the list's rows read %r" % rows)
        # Each row is a list item where the log draws it: inside the log, one below the other.
        import pyatspi
        box = log.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        tops = []
        for i in range(log.getChildCount()):
            row = log[i]
            extents = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            tops.append(extents.y)
            inside = (box.x <= extents.x and extents.x + extents.width <= box.x + box.width and box.y <= extents.y
                      and extents.y + extents.height <= box.y + box.height and extents.height > 0)
            if row.getRoleName() != "list item" or not inside:
                failures.append("row %d: %s at %r, the log at %r" % (i, describe(row), tuple(extents), tuple(box)))
        if tops != sorted(set(tops)):
            failures.append("the rows' tops: %r" % tops)
        failures += ask_log_out_of_range(window, log)

        # Past the eleventh line the log is cleared and its first row shows the twelfth: the rows
        # told as added read as the lines that came, also for a listener that keeps what it read.
        for n in range(3, 13):
            sock.sendto(b"line %d" % n, ("127.0.0.1", port))
            wait_for(lambda: len(added()) >= n + 1, 30, "line %d told as a row added" % n)
        heard = [(e.get("child") or "").split(" : ")[-1] for e in added()]
        print("rows heard as added:", heard)
        if heard != ["line %d" % n for n in range(13)]:
            failures.append("the rows told as added read %r" % heard)
        # The clear takes the eleven rows away first, each heard as it goes with its own line.
        changes = [(e["type"].rsplit(":", 1)[-1], (e.get("child") or "").split(" : ")[-1]) for e in listener.poll()
                   if e["type"].startswith("object:children-changed:") and e.get("role") == "list"]
        want = ([("add", "line %d" % n) for n in range(11)] + [("remove", "line %d" % n) for n in range(11)] +
                [("add", "line 11"), ("add", "line 12")])
        if changes != want:
            failures.append("the rows told as added and removed: %r" % changes)

        before = len(listener.poll())
        # Few enough that the socket's buffer holds them all even when the window falls behind.
        burst = 151
        for n in range(burst):
            sock.sendto(b"burst %d" % n, ("127.0.0.1", port))
        last = "burst %d" % (burst - 1)
        wait_for(lambda: log.getChildCount() and log[log.getChildCount() - 1].name.endswith(" : " + last), 60,
                 "the burst's last line in the list")
        # The last frame's events are out once the list reads the last line.
        events = listener.poll()[before:]
        print("a burst of %d datagrams: %d events on the bus (%s)" % (burst, len(events), sorted(
            {e["type"] for e in events})))
        if len(events) > burst // 3:
            failures.append("a burst of %d datagrams gave %d events" % (burst, len(events)))

        # A NUL in a datagram is read as its picture; the text after it still reaches the bus.
        sock.sendto(b"Tablet_ON\0 und mehr", ("127.0.0.1", port))
        whole = " : Tablet_ON\u2400 und mehr"
        try:
            wait_for(lambda: log.getChildCount() and log[log.getChildCount() - 1].name.endswith(whole), 10,
                     "the line with a NUL read whole")
        except AssertionError:
            failures.append("a line with a NUL reads %r" % log[log.getChildCount() - 1].name)
    finally:
        sock.close()
        listener.close()
    return failures


def fake_battery(folder, capacity, status):
    battery = os.path.join(folder, "BAT0")
    os.makedirs(battery, exist_ok=True)
    for name, value in (("type", "Battery"), ("present", "1"), ("status", status), ("capacity", str(capacity))):
        with open(os.path.join(battery, name), "w") as f:
            f.write(value + "\n")


def check_charge_news(session, window, battery):
    """The charge label tells of a new charge once, as a text change, and of the same charge not
    at all."""
    failures = []
    charge = wait_for(lambda: window.find("label", "87%"), 30, "the charge 87% on the bus")[0]
    state = next(o for o in charge.parent if o.getRoleName() == "label" and o.name not in (
        "87%", HEADING_REPORT, "Intervall:", "Sek.", "Prefix:"))
    print("the battery's labels:", describe(charge), describe(state))
    listener = Listener(session)
    try:
        fake_battery(battery, 86, "Discharging")
        listener.wait(lambda e: e.get("path") == charge.path and e["type"].startswith("object:text-changed:insert"),
                      "the new charge told as a text change")
        # A refresh that finds the same charge tells nothing: the state's change comes with a later
        # refresh, which sets the charge's text again.
        seen = len(listener.poll())
        fake_battery(battery, 86, "Charging")
        listener.wait(lambda e: e.get("path") == state.path and e["type"].startswith("object:text-changed:"),
                      "the new state told as a text change")
        told = [(e["type"], e["data"]) for e in listener.poll() if e.get("path") == charge.path]
        print("the charge's events:", told)
        want = [("object:property-change:accessible-name", None), ("object:text-changed:delete", "87%"),
                ("object:text-changed:insert", "86%")]
        if [(t, d if t.startswith("object:text") else None) for t, d in told] != want:
            failures.append("the charge 87%% -> 86%% was told as %r, want %r" % (told, want))
        later = [e for e in listener.poll()[seen:] if e.get("path") == charge.path]
        if later:
            failures.append("the same charge set again was told: %r" % later)
        text = charge.queryText()
        if text.getText(0, -1) != "86%":
            failures.append("the charge label's text reads %r" % text.getText(0, -1))
    finally:
        listener.close()
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    if not os.access(program, os.X_OK):
        skip("the program is not built: " + program)
    missing = a11ysession.missing_tools()
    if missing:
        skip("missing " + ", ".join(missing))
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("pyatspi is missing (Debian package python3-pyatspi)")

    failures = []
    port = a11ysession.free_udp_port()
    session = a11ysession.Session()
    battery_folder = None
    try:
        session.use_here()
        wrapper = ()
        if os.geteuid() == 0:
            # A stand-in battery in place of the machine's power supplies, for this program alone.
            battery_folder = tempfile.mkdtemp(prefix="vindrel-battery.")
            fake_battery(battery_folder, 87, "Discharging")
            wrapper = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'mount --bind "$0" /sys/class/power_supply && exec "$1"', battery_folder)
        session.start(program, a11ysession.SETTINGS % (port, 1), wrapper=wrapper)
        window = Window(session)
        for name, check in (("Tab order", lambda: check_tab_order(session, window)),
                            ("panels and log", lambda: check_panels_and_log(window)),
                            ("log rows", lambda: check_log_rows(session, window, port)),
                            ("charge", lambda: check_charge_news(session, window, battery_folder)
                             if battery_folder else print("charge: skipped (needs root for the stand-in battery)")
                             or [])):
            print("==", name)
            try:
                failures += check()
            except Exception:
                failures.append("%s: %s" % (name, traceback.format_exc()))
    finally:
        session.close()
        if battery_folder:
            subprocess.run(["rm", "-rf", battery_folder])
    for failure in failures:
        print("FAIL:", failure)
    print("PASS" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
