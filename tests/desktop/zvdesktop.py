"""Drives the real programs on a desktop as a person with a screen reader does.

The tests run inside tools/desktop-session.sh (an X server, a session bus and
the accessibility bus). This module starts a program there, finds its windows
and controls through the accessibility interface by role and name, clicks,
types and reads them, and waits for what should appear, always with a time
limit. Judging the result (files, logs) is the test's own work.

Run with Debian's /usr/bin/python3, which sees python3-pyatspi.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import warnings

# pyatspi's own calls of older names; they say nothing about the program.
warnings.filterwarnings("ignore", category=DeprecationWarning)

import pyatspi  # noqa: E402

# Generous: a loaded machine (a whole test run, CI) starts programs slowly,
# and every wait ends as soon as its condition holds.
DEFAULT_TIMEOUT = 60.0


class NotFound(AssertionError):
    pass


def build_dir():
    """The build folder whose programs are tested (ZV_BUILD_DIR, set by CTest)."""
    return os.environ.get("ZV_BUILD_DIR") or os.path.join(
        os.path.dirname(__file__), "..", "..", "build")


def program(name="zembra"):
    return os.path.join(build_dir(), "bin", name)


def wait_until(condition, timeout=DEFAULT_TIMEOUT, what="a condition", interval=0.1):
    """Calls condition until it gives a true value, which is returned."""
    end = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes under us while windows come and go
            last_error = error
        if time.monotonic() >= end:
            raise NotFound("timed out after %.0f s waiting for %s%s" % (
                timeout, what, " (%s)" % last_error if last_error else ""))
        time.sleep(interval)


def role_name(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def name_of(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def _matches(acc, role, name, name_part):
    if role is not None and role_name(acc) != role:
        return False
    text = name_of(acc)
    if name is not None and text != name:
        return False
    if name_part is not None and name_part not in text:
        return False
    return True


def _walk(acc, depth=0, limit=40):
    if acc is None or depth > limit:
        return
    yield acc
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from _walk(child, depth + 1, limit)


def find_all(root, role=None, name=None, name_part=None, showing=None):
    found = []
    for acc in _walk(root):
        if not _matches(acc, role, name, name_part):
            continue
        if showing is not None and is_showing(acc) != showing:
            continue
        found.append(acc)
    return found


def find(root, role=None, name=None, name_part=None, timeout=DEFAULT_TIMEOUT, showing=True):
    """The first control below root with that role and (part of) name."""
    what = "%s %r" % (role or "control", name if name is not None else name_part)

    def look():
        hits = find_all(root, role, name, name_part, showing)
        return hits[0] if hits else None
    return wait_until(look, timeout, what)


def button_of_other_program(name, exclude_pid):
    """A showing push button named name in any program but exclude_pid
    (the progress window of a run a main window started), or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() == exclude_pid:
                continue
        except Exception:
            continue
        hits = find_all(app, role="push button", name=name, showing=True)
        if hits:
            return hits[0]
    return None


def is_showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def has_state(acc, state):
    try:
        return acc.getState().contains(state)
    except Exception:
        return False


def press_key(keysym):
    """A key pressed and released as the keyboard sends it to the focused control."""
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


class Events:
    """The accessibility events of the kinds given ("object:state-changed:checked"),
    as a screen reader receives them, from now on: (kind, role, name,
    detail1, data) each, data the new description for a description's
    change. They arrive as pump() runs the event loop."""

    def __init__(self, *kinds):
        from gi.repository import GLib
        self._context = GLib.MainContext.default()
        self._kinds = kinds
        self.seen = []
        for kind in kinds:
            pyatspi.Registry.registerEventListener(self._note, kind)

    def _note(self, event):
        data = event.any_data
        try:
            # A description's change comes with the object, not its text.
            if event.type.endswith("accessible-description"):
                data = event.source.description or ""
            self.seen.append((event.type, role_name(event.source), name_of(event.source), event.detail1, data))
        except Exception:
            self.seen.append((event.type, "", "", event.detail1, data))

    def pump(self, seconds=0.0):
        end = time.time() + seconds
        while True:
            while self._context.iteration(False):
                pass
            if time.time() >= end:
                return self.seen
            time.sleep(0.05)

    def wait_for(self, condition, timeout=DEFAULT_TIMEOUT, what="an event"):
        """The events seen once condition(events) holds."""
        return wait_until(lambda: condition(self.pump()) and self.seen, timeout, what)

    def close(self):
        for kind in self._kinds:
            pyatspi.Registry.deregisterEventListener(self._note, kind)


def is_enabled(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def application(app_name, timeout=DEFAULT_TIMEOUT, pid=None):
    """The accessible application of a started program (by its name or pid)."""
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            if pid is not None:
                try:
                    if app.get_process_id() == pid:
                        return app
                except Exception:
                    pass
            elif name_of(app) == app_name:
                return app
        return None
    return wait_until(look, timeout, "application %s" % (pid or app_name))


def window(app, title_part, timeout=DEFAULT_TIMEOUT):
    """A shown top-level window (frame or dialog) whose title holds title_part."""
    def look():
        for i in range(app.childCount):
            win = app.getChildAtIndex(i)
            if win is not None and title_part in name_of(win) and is_showing(win):
                return win
        return None
    return wait_until(look, timeout, "window %r" % title_part)


def windows(app):
    result = []
    for i in range(app.childCount):
        win = app.getChildAtIndex(i)
        if win is not None and is_showing(win):
            result.append(win)
    return result


def click(acc, timeout=10):
    """Presses a button, menu item or check box through its default action.
    A control offers no action while it is disabled, as it is for a moment
    after a run ends and its window is enabled again: that is waited for, as
    is a control just shown whose accessible object offers no actions yet."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            action = acc.queryAction()
            break
        except NotImplementedError:
            if time.monotonic() >= deadline:
                raise NotFound("%s %r offers no actions" % (role_name(acc), name_of(acc)))
            time.sleep(0.1)
    while action.nActions == 0 and time.monotonic() < deadline:
        time.sleep(0.1)
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "press", "click", "Toggle", "toggle", "SetFocus"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    if action.nActions:
        action.doAction(0)
        return
    raise NotFound("%s %r has no action" % (role_name(acc), name_of(acc)))



def wizard_at_the_sources(app, main, destination):
    """"New" in the main window (the wizard), its destination picker
    cancelled and destination typed instead, "Next >": the wizard on its
    step of the folders to back up."""
    click(find(main, role="push button", name="New"))
    wizard = window(app, "Backup wizard")
    click(find(wizard, role="push button", name="Start wizard"))
    picker = window(app, "Select destination directory")
    click(find(picker, role="push button", name="Cancel"))
    wait_until(lambda: not is_showing(picker), what="the destination picker closed")
    type_text(field_of(wizard, "Destination directory:"), destination)
    click(find(wizard, role="push button", name="Next >"))
    return wizard


def finish_wizard(wizard, steps=8):
    """Takes a wizard's proposals: "Next" until "Done", then "Done", and
    returns when the wizard is hidden. A step is looked for anew after each
    click, so a click that came while the window was busy is made again."""
    for _ in range(steps):
        step = wait_until(lambda: (not is_showing(wizard) and ["closed"]) or
                          find_all(wizard, role="push button", name="Done", showing=True) or
                          find_all(wizard, role="push button", name="Next", showing=True),
                          what="the wizard's next step")
        if step == ["closed"]:
            return
        done = name_of(step[0]) == "Done"
        click(step[0])
        if done:
            break
        time.sleep(0.2)
    # "Done" registers the task, which may take a while on a loaded machine.
    wait_until(lambda: not is_showing(wizard), what="the wizard to close")

def text(acc):
    """What a label, field or text area shows."""
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return name_of(acc)
    except Exception:
        return name_of(acc)


def type_text(acc, value):
    """Replaces the text of an editable field."""
    editable = acc.queryEditableText()
    editable.setTextContents(value)


def is_selected(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SELECTED)
    except Exception:
        return False


def select_item(view, item_name, timeout=DEFAULT_TIMEOUT):
    """Makes the row named item_name of a list the only selected one, as a
    screen reader does: the other rows are unselected, then it is selected."""
    item = find(view, name=item_name, timeout=timeout, showing=None)
    for other in find_all(view, role=role_name(item)):
        if name_of(other) != item_name and is_selected(other):
            click(other)
    if not is_selected(item):
        click(item)
    wait_until(lambda: is_selected(item), timeout, "%r selected" % item_name)
    return item


def labelled(win, label, timeout=DEFAULT_TIMEOUT):
    """The control a showing label names (its buddy)."""
    def look():
        for hit in find_all(win, role="label", name=label, showing=True):
            for relation in hit.getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR and relation.getNTargets():
                    return relation.getTarget(0)
        return None
    return wait_until(look, timeout, what="the control labelled %r" % label)


def field_of(win, label, timeout=DEFAULT_TIMEOUT):
    """The text a label names: its buddy, or the text inside it (a combo box)."""
    box = labelled(win, label, timeout)
    if role_name(box) == "text":
        return box
    inner = find_all(box, role="text")
    return inner[0] if inner else box


def labels_heard_before_fields(test, win, tabs=40):
    """Tab round win with a screen reader on, as the reader hears the focus
    move: each field a showing label names is heard right after that label.
    Gives the fields heard, for the test to check it met the ones it means."""
    fields = {}
    for label in find_all(win, role="label", showing=True):
        for relation in label.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR and relation.getNTargets():
                target = relation.getTarget(0)
                fields[(role_name(target), name_of(target))] = ("label", name_of(label))
    events = Events("object:state-changed:focused")
    try:
        for _ in range(tabs):
            press_key(0xff09)
            time.sleep(0.15)
        events.pump(0.5)
        heard = [(e[1], e[2]) for e in events.seen if e[0] == "object:state-changed:focused" and e[3] == 1]
    finally:
        events.close()
    met = []
    for i, said in enumerate(heard):
        if said in fields and i > 0:
            met.append(said[1])
            test.assertEqual(heard[i - 1], fields[said], "heard before %r: %r" % (said, heard))
    return met


def start_window_manager(test):
    """Openbox on the test's display until the test ends (skipped without it)."""
    if not shutil.which("openbox"):
        test.skipTest("openbox is not installed (tools/deps.sh test installs it)")
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=test.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    test.addCleanup(manager.wait, 10)
    test.addCleanup(manager.terminate)
    if not shutil.which("xprop"):
        time.sleep(2)
        return
    wait_until(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                      capture_output=True, text=True).stdout.count("window id") > 0,
               what="openbox running")


def item_names(view, role="list item"):
    return [name_of(a) for a in find_all(view, role=role)]


def dump(acc, depth=0, limit=8):
    """The tree below acc as text, for a failing test's message."""
    lines = []
    for child in _walk(acc, 0, limit):
        lines.append("%s %r" % (role_name(child), name_of(child)))
    return "\n".join(lines)


class Program:
    """A program started for a test, ended when the test ends."""

    def __init__(self, args, env=None, cwd=None):
        self.args = args
        self.proc = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self._output = None

    @property
    def pid(self):
        return self.proc.pid

    def app(self, timeout=DEFAULT_TIMEOUT):
        return application(None, timeout, pid=self.proc.pid)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise NotFound("%s did not end within %.0f s" % (self.args[0], timeout))

    def output(self):
        if self._output is None and self.proc.poll() is not None:
            self._output = self.proc.stdout.read().decode("utf-8", "replace")
        return self._output or ""

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(10)
        self.output()
        self.proc.stdout.close()



def end_with_dry_run(test, prog, app):
    """Presses "Done" wherever it shows until the program ends, checks that
    it ended with 0 and gives the lines of the power commands it would have
    run (the executor's dry run)."""
    def ended():
        if prog.proc.poll() is not None:
            return True
        for done in find_all(app, role="push button", name_part="Done", showing=True):
            click(done)
        return False
    wait_until(ended, timeout=90, what="the end of the program", interval=0.5)
    test.assertEqual(prog.wait(10), 0, prog.output())
    return [line for line in prog.output().splitlines() if "Dry run" in line]

def write_task(path, destination, source, log=None, dest_mode=3, note=""):
    """A backup task file as the program reads it (UTF-8 with BOM is accepted)."""
    lines = ["[Global]", "Note=%s" % note, "Destination=%s" % destination,
             "DestMode=%d" % dest_mode, "RawQuotes=1", "DirCount=1"]
    if log:
        lines += ["LogFile=2", "LogName=%s" % log]
    lines += ["", "[Dir000]", "Enabled=1", "Source=%s" % source, "Filter=*", "ExtFilter=*", ""]
    with open(path, "w", encoding="utf-8-sig") as f:
        f.write("\n".join(lines))
    return path


def make_tree(root, files):
    for rel, content in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(content)


def same_tree(a, b):
    """diff -r of two folders: (True, "") or (False, what differs)."""
    run = subprocess.run(["diff", "-r", a, b], capture_output=True, text=True)
    return run.returncode == 0, run.stdout + run.stderr


class DesktopTest(unittest.TestCase):
    """A test with a fresh home of its own, and the programs it started ended."""

    def setUp(self):
        if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.skipTest("runs inside tools/desktop-session.sh")
        self.dir = tempfile.mkdtemp(prefix="zv-desktop-test.")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.programs = []
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_STATE_HOME": os.path.join(self.home, ".state"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "ZEMBRA_POWER_DRY_RUN": "1",
            "LANG": "C.UTF-8",
            "LANGUAGE": "",
        })
        self.env.pop("XDG_SESSION_ID", None)

    def tearDown(self):
        for prog in reversed(self.programs):
            prog.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def start(self, *args, cwd=None):
        prog = Program([program()] + list(args), env=self.env, cwd=cwd or self.dir)
        self.programs.append(prog)
        return prog
