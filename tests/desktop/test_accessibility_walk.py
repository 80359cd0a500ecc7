"""Every window a person can open, walked as a screen reader walks it: each
control the keyboard can reach has a name to read (an editable combo box
through the text inside it), and a message box names its text label by
the message itself."""

import os
import subprocess
import time
import unittest

import pyatspi

import zvdesktop as zd

# Items of lists, tables and menus are named by what they show; the walk
# asks for the names of the controls that hold them.
ITEM_ROLES = {"list item", "table cell", "tree item", "menu item", "check menu item",
              "radio menu item", "table row", "table column header", "table row header"}


def write_unicode_ini(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


def trail(acc):
    """Where a control sits: the names of its parents up to the window."""
    names = []
    while acc is not None and len(names) < 6:
        names.append("%s %r" % (zd.role_name(acc), zd.name_of(acc)))
        if zd.role_name(acc) in ("dialog", "frame", "window"):
            break
        try:
            acc = acc.parent
        except Exception:
            break
    return " < ".join(names)


def read_name(acc):
    """The name a screen reader reads for a control; a combo box that holds
    an editable text is read through that text."""
    if zd.role_name(acc) == "combo box":
        inner = zd.find_all(acc, role="text")
        if inner:
            return zd.name_of(inner[0])
    return zd.name_of(acc)


def shown(acc):
    """acc and what shows below it, without a look into what does not show
    (a hidden page, the rows of a long list scrolled out of view): a walk
    of the whole backup editor reads every row of its folder tree, and Qt
    calls the items of a hidden list showing."""
    yield acc
    try:
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return
    for child in children:
        if child is not None and zd.is_showing(child):
            yield from shown(child)


def controls_of(win, controls):
    """The controls a check looks at: those given (one walk of the window
    serves every check), else the window's shown ones."""
    return controls if controls is not None else list(shown(win))


def unnamed_controls(win, controls=None):
    found = []
    for acc in controls_of(win, controls):
        if zd.role_name(acc) in ITEM_ROLES:
            continue
        try:
            focusable = acc.getState().contains(pyatspi.STATE_FOCUSABLE)
        except Exception:
            continue
        if focusable and not read_name(acc).strip():
            found.append(trail(acc))
    return found


# The controls a person presses or chooses: each has a mnemonic of its own
# in its window.
CHOICE_ROLES = {"push button", "check box", "radio button", "toggle button"}


def mnemonic(acc):
    """The letter of a control's Alt key, or "" when it has none."""
    try:
        action = acc.queryAction()
        bindings = [action.getKeyBinding(i) for i in range(action.nActions)]
    except Exception:
        return ""
    for binding in bindings:
        for key in (binding or "").split(";"):
            if key.lower().startswith("alt+") and len(key) == 5:
                return key[-1].lower()
    return ""


def enabled(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return True


# Windows with more controls than there are keys: their letters stay the
# same on every page and in every state, so some controls of a page go
# without (Tab reaches them).
CROWDED_WINDOWS = ("Configure backup task",)


def mnemonic_faults(win, controls=None):
    """Buttons and choices shown without a mnemonic, or sharing one. Every
    enabled button and check box has its own; radio choices may go without
    where the window's letters run short (on every page of a window, as its
    letters are the same on every page): they are reached with Tab (their
    group's checked one) and the arrow keys, and a titled group's letter
    reaches its checked choice."""
    crowded = any(name in zd.name_of(win) for name in CROWDED_WINDOWS)
    found, seen = [], {}
    choices = [acc for acc in controls_of(win, controls)
               if zd.role_name(acc) in CHOICE_ROLES and any(c.isalnum() for c in zd.name_of(acc))]
    for acc in choices:
        letter = mnemonic(acc)
        radio = zd.role_name(acc) == "radio button"
        # A radio choice without a letter of its own answers with its group's
        # (the title's letter reaches the group's checked choice).
        group = trail(acc.parent) if radio else None
        if not letter:
            # A disabled control offers no action, so no key to read.
            if enabled(acc) and not radio and not crowded:
                found.append("no mnemonic: " + trail(acc))
        elif letter in seen and not (group and seen[letter][1] == group):
            found.append("Alt+%s twice: %s and %s" % (letter.upper(), seen[letter][0], trail(acc)))
        else:
            seen[letter] = (trail(acc), group)
    return found


def name_faults(win, controls=None):
    """Names and descriptions with blanks around them or a line break
    inside: a screen reader reads them as they are (a text shown on several
    lines too). A text field's name is its label; what it holds is no
    name."""
    found = []
    for acc in controls_of(win, controls):
        try:
            said = [("name", zd.name_of(acc)), ("description", acc.description or "")]
        except Exception:
            continue
        role = zd.role_name(acc)
        if role in ("text", "paragraph", "document text", "terminal"):
            said = said[1:]
        for kind, text in said:
            breaks = "\n" in text or "\r" in text
            if text != text.strip() or breaks:
                found.append("%s %r: %s" % (kind, text, trail(acc)))
    return found


def bare(text):
    """A label's words as a name: no mnemonic mark, no closing colon."""
    text = text.replace("&", "").strip()
    return text[:-1].rstrip() if text.endswith(":") else text


def labelled_by(acc, any_kind=False):
    """The text labels (with any_kind, group titles too) a control names as
    its label."""
    labels = []
    try:
        relations = acc.getRelationSet()
    except Exception:
        return labels
    for rel in relations:
        if rel.getRelationType() != pyatspi.RELATION_LABELLED_BY:
            continue
        for i in range(rel.getNTargets()):
            target = rel.getTarget(i)
            if any_kind or zd.role_name(target) == "label":
                labels.append(target)
    return labels


def reading_faults(win, controls=None):
    """What a screen reader meets wrongly on its way through the window: a
    control named otherwise than the label that names it, a label read after
    the field it names, a column header without a title, a Tab stop that is
    a bare filler (a tab widget hands the keyboard to its bar, which is the
    Tab stop)."""
    found = []
    for acc in controls_of(win, controls):
        role = zd.role_name(acc)
        if role == "table column header":
            if not zd.name_of(acc).strip():
                found.append("column header without a title: " + trail(acc))
            continue
        if role in ITEM_ROLES:
            continue
        try:
            focusable = acc.getState().contains(pyatspi.STATE_FOCUSABLE)
        except Exception:
            continue
        if focusable and role == "filler":
            found.append("Tab stop with role filler: " + trail(acc))
        # A fixed choice of values is read by its current value; only a
        # label relation says what it chooses.
        fixed_choice = role == "combo box" and not zd.find_all(acc, role="text")
        if fixed_choice and focusable and not labelled_by(acc, any_kind=True):
            found.append("list of choices %r without a label: %s" % (zd.name_of(acc), trail(acc)))
        # A field that can be typed in is read by its name, then its text:
        # a name that is only the text ("/home/u/backup") says nothing of
        # what the field is for.
        if role == "combo box" and focusable and not fixed_choice:
            inner = zd.find_all(acc, role="text")[0]
            try:
                content = inner.queryText().getText(0, -1).strip()
            except Exception:
                content = ""
            if content and bare(zd.name_of(inner)) == bare(content):
                found.append("field named only by its text %r: %s" % (content, trail(acc)))
        # Buttons and choices say their own text, and a fixed choice of
        # values its current one (its label comes through the relation).
        if role in CHOICE_ROLES or fixed_choice:
            continue
        for label in labelled_by(acc):
            said, seen = bare(read_name(acc)), bare(zd.name_of(label))
            if seen and said != seen:
                found.append("named %r beside its label %r: %s" % (said, seen, trail(acc)))
            # A reader meets a field's label before the field.
            try:
                after = label.parent == acc.parent and label.getIndexInParent() > acc.getIndexInParent()
            except Exception:
                after = False
            if after and zd.is_showing(label):
                found.append("label %r after its field: %s" % (seen, trail(acc)))
    return found


KEY_TAB, KEY_DOWN = 0xff09, 0xff54


press_key = zd.press_key


has_state = zd.has_state


class WalkBase(zd.DesktopTest):
    """A task with a log and the settings that list it; the checks of a
    window. The tests are in the classes below and in
    test_accessibility_windows (two files: each has a desktop's time)."""

    def setUp(self):
        super().setUp()
        zd.make_tree(self.path("papers"), {"a.txt": "a\n", "sub/b.txt": "b\n"})
        self.task = zd.write_task(self.path("papers.buj"), self.path("vault"), self.path("papers"),
                                  log=self.path("papers.log"))
        with open(self.path("papers.log"), "w", encoding="utf-8-sig") as log:
            log.write("Zembra - Data backup of papers\n  *** a line with an error\n")
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        write_unicode_ini(self.settings, ["[MyBackup]", "Count=1", "Task0=%s" % self.task])

    def assert_named(self, win, what):
        # The window settles first: pages fill their controls after showing.
        zd.wait_until(lambda: zd.find_all(win, role="push button", showing=True), what="%s shown" % what)
        controls = list(shown(win))
        missing = unnamed_controls(win, controls)
        self.assertEqual(missing, [], "%s: controls without a name\n%s" % (what, "\n".join(missing)))
        names = name_faults(win, controls)
        self.assertEqual(names, [], "%s: names with stray blanks or line breaks\n%s" % (what, "\n".join(names)))
        reading = reading_faults(win, controls)
        self.assertEqual(reading, [], "%s: read wrongly\n%s" % (what, "\n".join(reading)))
        # The letters are given out once the window's texts are set.
        try:
            zd.wait_until(lambda: not mnemonic_faults(win, controls), timeout=10, what="%s mnemonics" % what)
        except zd.NotFound:
            pass
        keys = mnemonic_faults(win, controls)
        self.assertEqual(keys, [], "%s: mnemonics\n%s" % (what, "\n".join(keys)))

    def assert_one_choice(self, win, names, chosen):
        """The buttons of a bar as radio buttons, chosen the one named, and
        Tab round the window stops at that one only."""
        bar = {}
        for name in names:
            found = zd.wait_until(lambda: zd.find_all(win, name=name, showing=True), what=name)
            roles = [zd.role_name(b) for b in found if zd.role_name(b) != "push button"]
            self.assertEqual(roles, ["radio button"], name)
            bar[name] = zd.find(win, role="radio button", name=name)
        self.assertEqual([n for n, b in bar.items() if has_state(b, pyatspi.STATE_CHECKED)], [chosen])
        reached = []
        for _ in range(70):
            press_key(KEY_TAB)
            time.sleep(0.1)
            reached += [n for n, b in bar.items() if has_state(b, pyatspi.STATE_FOCUSED)]
        self.assertEqual(set(reached), {chosen}, reached)
        bar[chosen].queryComponent().grabFocus()
        return bar

    def walk_program(self, args, title, program=None, check=None):
        """The program's window walked; check(app, win) looks at more
        before the program stops."""
        prog = zd.Program([zd.program(program) if program else zd.program()] + list(args),
                          env=self.env, cwd=self.dir)
        self.programs.append(prog)
        app = prog.app()
        win = zd.window(app, title)
        self.assert_named(win, title)
        if check is not None:
            check(app, win)
        prog.stop()
        return win


class AccessibilityWalk(WalkBase):

    def test_main_window_and_preference_pages(self):
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        self.assert_named(main, "the main window")
        pages = ["View ...", "Program start ...", "Shutdown ...", "Copy options ...",
                 "Security copies ...", "Log file ...", "Printer ...", "Directories ...", "Other ..."]
        for page in pages:
            zd.click(zd.find(main, role="menu item", name=page, showing=None))
            prefs = zd.window(app, "Program preferences")
            self.assert_named(prefs, "preferences, " + page)
            zd.click(zd.find(prefs, role="push button", name="Cancel"))
            zd.wait_until(lambda: not zd.find_all(app, role="dialog", name="Program preferences",
                                                  showing=True), what="the preferences closed")

    def test_preferences_tell_no_focus_before_they_show(self):
        # The preferences fill their lists while hidden: a screen reader
        # hears of no list item taking the focus there, only of what has
        # the focus once the dialog shows.
        prog = self.start()
        main = zd.window(prog.app(), "Control Panel")
        zd.wait_until(lambda: zd.find_all(main, role="push button", showing=True), what="the main window")
        events = zd.Events("object:state-changed:focused")
        self.addCleanup(events.close)
        zd.click(zd.find(main, role="menu item", name="Copy options ...", showing=None))
        prefs = zd.window(prog.app(), "Program preferences")
        zd.wait_until(lambda: zd.find_all(prefs, role="push button", name="Cancel", showing=True),
                      what="the preferences")
        events.pump(1.0)
        focused = [e for e in events.seen if e[3] == 1]
        items = [e for e in focused if e[1] == "list item"]
        self.assertLessEqual(len(items), 1, focused)
        if items:
            # The one item told is where the focus is.
            self.assertIs(items[-1], focused[-1], focused)
        zd.click(zd.find(prefs, role="push button", name="Cancel"))
        prog.stop()

    def test_windows_open_alone_and_tell_no_focus_before_they_show(self):
        # A window that opens is the only one heard activated (not the one
        # it opens over), and no list or row is heard taking the focus
        # before it shows.
        backup = self.path("backup")
        zd.make_tree(backup, {"a.txt": "alpha\n", "sub/d.txt": "delta\n"})
        restore = self.path("home.rsj")
        write_unicode_ini(restore, ["[Restore]", "Source=%s" % backup, "DestDir=%s" % self.path("out"),
                                    "Overwrite=0"])

        def open_preferences(prog):
            main = zd.window(prog.app(), "Control Panel")
            zd.wait_until(lambda: zd.find_all(main, role="push button", showing=True), what="the main window")
            return lambda: zd.click(zd.find(main, role="menu item", name="Copy options ...", showing=None))

        def open_folder_picker(prog):
            editor = zd.window(prog.app(), "Configure backup task")
            button = zd.find(editor, role="push button", name="Select and add directory to task ...")
            return lambda: zd.click(button)

        cases = (  # what, arguments, how it opens over a window (None: at the start), its title
            ("program start", [], None, "Control Panel"),
            ("preferences over the main window", [], open_preferences, "Program preferences"),
            ("editor", ["-edit", self.task], None, "Configure backup task"),
            ("folder picker over the editor", ["-edit", self.task], open_folder_picker, "Select directory"),
            ("restore confirmation", ["-restore", "-prompt:wait", restore], None, "Restore files"),
        )
        for what, args, opener, title in cases:
            with self.subTest(what):
                prog = None
                open_it = None
                if opener is not None:
                    prog = self.start(*args)
                    open_it = opener(prog)
                    time.sleep(0.5)
                events = zd.Events("window:activate", "object:state-changed:focused")
                try:
                    if open_it is None:
                        prog = self.start(*args)
                    else:
                        open_it()
                    events.wait_for(lambda seen: any(e[0] == "window:activate" and title in e[2] for e in seen),
                                    what="%s activated" % title)
                    events.pump(1.0)
                finally:
                    events.close()
                    prog.stop()
                seen = events.seen
                opened = next(i for i, e in enumerate(seen) if e[0] == "window:activate" and title in e[2])
                self.assertEqual([e[2] for e in seen if e[0] == "window:activate" and title not in e[2]], [], seen)
                self.assertEqual([e for e in seen[:opened] if e[3] == 1], [], seen)

    def test_progress_window_reads_its_figures(self):
        # A run that waits at its end: both bars are read as progress bars
        # with their figure, the last one full.
        zd.make_tree(self.path("papers"), {"c.txt": "c\n" * 1000})
        prog = self.start("-force", "-prompt:wait", self.task)
        app = prog.app()
        done = zd.find(app, role="push button", name="Done", timeout=90)
        win = done
        while zd.role_name(win) not in ("dialog", "frame", "window"):
            win = win.parent
        self.assert_named(win, "the progress window")
        bars = {zd.name_of(bar): bar for bar in zd.find_all(win, role="progress bar")}
        self.assertEqual(sorted(bars), ["File progress", "Total progress"], zd.dump(win))
        total = bars["Total progress"].queryValue()
        self.assertEqual((total.minimumValue, total.maximumValue, total.currentValue), (0, 100, 100))
        if hasattr(total, "text"):  # the figure as the bar shows it, where AT-SPI passes it on
            self.assertEqual(total.text, "100 %")

    def test_a_run_started_in_the_main_window_is_heard(self):
        # "Start backup": the run's window is the active one with the focus
        # on Cancel (the main window does not take it back), its total bar
        # is read with its figure, and at the end the caption is the run's
        # own and the result is said once, as the focused button's
        # description. The window that started it is not heard activated
        # again, and the bars tell their values.
        zd.make_tree(self.path("papers"), {"more/f%02d.txt" % n: "f\n" * 4000 for n in range(40)})
        events = zd.Events("object:property-change:accessible-description", "window:activate",
                           "object:property-change:accessible-value")
        self.addCleanup(events.close)
        prog = self.start()
        main = zd.window(prog.app(), "Control Panel")
        zd.click(zd.find(main, role="push button", name_part="Start backup"))
        button = zd.wait_until(lambda: zd.button_of_other_program("Cancel", prog.pid) or
                               zd.button_of_other_program("Done", prog.pid), timeout=60, what="the run's window")
        win = button
        while zd.role_name(win) not in ("dialog", "frame", "window"):
            win = win.parent
        zd.wait_until(lambda: has_state(win, pyatspi.STATE_ACTIVE) and has_state(button, pyatspi.STATE_FOCUSED),
                      what="the run's window active, its button focused")
        zd.wait_until(lambda: zd.name_of(button) == "Done", timeout=90, what="the end of the run")
        self.assertNotIn("%", zd.name_of(win))
        self.assertTrue(zd.name_of(win).endswith(" - Backup task: " + self.task), zd.name_of(win))
        total = zd.find(win, role="progress bar", name="Total progress").queryValue()
        self.assertEqual(total.currentValue, 100)
        said = events.wait_for(lambda seen: any(e[2] in ("Cancel", "Done") for e in seen), what="the result said")
        events.pump(1.0)
        results = [e[4] for e in events.seen if e[1] == "push button" and e[2] in ("Cancel", "Done") and e[4]]
        self.assertEqual(len(results), 1, said)
        self.assertRegex(results[0], r"^(\d+) of \1 files copied")
        self.assertEqual(button.description, results[0])
        # Still the active window a while later, the focus where it was.
        time.sleep(0.5)
        self.assertTrue(has_state(win, pyatspi.STATE_ACTIVE))
        self.assertFalse(has_state(main, pyatspi.STATE_ACTIVE))
        self.assertTrue(has_state(button, pyatspi.STATE_FOCUSED))
        activated = [e[2] for e in events.seen if e[0] == "window:activate"]
        run = next(i for i, name in enumerate(activated) if "Control Panel" not in name)
        self.assertEqual([name for name in activated[run:] if "Control Panel" in name], [], activated)
        values = {(e[1], e[2]) for e in events.seen if e[0].endswith("accessible-value")}
        self.assertIn(("progress bar", "Total progress"), values)
        self.assertLessEqual(values, {("progress bar", "Total progress"), ("progress bar", "File progress")})
        zd.click(button)
        prog.stop()

    def test_bars_of_pages_and_slots_are_one_choice_each(self):
        # The main window's page bar, the tools and the schedule slots are
        # sets of choices: read as radio buttons with one chosen, one Tab
        # stop (the chosen one), and the arrow keys choose another.
        prog = self.start()
        main = zd.window(prog.app(), "Control Panel")
        title = zd.find(main, role="label", name="Data backups")
        zd.find(main, role="list", name="My backup tasks").queryComponent().grabFocus()
        pages = self.assert_one_choice(main, ["Backups", "Time schedules", "systemd timers", "Tools"], "Backups")
        zd.wait_until(lambda: has_state(pages["Backups"], pyatspi.STATE_FOCUSED), what="the page bar focused")
        press_key(KEY_DOWN)
        zd.wait_until(lambda: has_state(pages["Time schedules"], pyatspi.STATE_CHECKED), what="the next page chosen")
        zd.wait_until(lambda: zd.name_of(title) == "Backup schedules (Automatic backups)", what="its title")
        self.assert_one_choice(main, ["Backup schedule %d" % n for n in range(1, 17)], "Backup schedule 1")
        zd.click(pages["Tools"])
        self.assert_one_choice(main, ["Restore", "Verify", "Clean up"], "Restore")
        prog.stop()

    def set_screen_reader(self, on):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:ScreenReaderEnabled", "variant:boolean:%s" % ("true" if on else "false")],
                       check=True, capture_output=True)

    def test_a_running_screen_reader_makes_texts_tab_stops(self):
        # The accessibility bus says a screen reader runs: the main window's
        # texts and the message box's text are reached with Tab; without
        # one, most of the main window's texts are not.
        for on in (True, False):
            with self.subTest(screen_reader=on):
                self.set_screen_reader(on)
                try:
                    prog = self.start()
                    main = zd.window(prog.app(), "Control Panel")
                    zd.wait_until(lambda: zd.find_all(main, role="push button", showing=True), what="the main window")
                    labels = [a for a in zd.find_all(main, role="label", showing=True) if zd.name_of(a).strip()]
                    self.assertTrue(labels, zd.dump(main))
                    focusable = [a for a in labels if a.getState().contains(pyatspi.STATE_FOCUSABLE)]
                    reached = [zd.name_of(a) for a in focusable]
                    if on:
                        self.assertEqual(len(focusable), len(labels), reached)
                        # A label with nothing to say is no Tab stop.
                        blank = [trail(a) for a in zd.find_all(main, role="label", showing=True)
                                 if not zd.name_of(a).strip() and a.getState().contains(pyatspi.STATE_FOCUSABLE)]
                        self.assertEqual(blank, [])
                    else:
                        self.assertLess(len(focusable), len(labels) // 2, reached)
                    prog.stop()
                finally:
                    self.set_screen_reader(False)

    def test_a_screen_reader_started_later_is_followed(self):
        # The program starts without a screen reader; one starts, and the
        # main window's texts become Tab stops, none of them blank; it ends,
        # and they are none again.
        self.set_screen_reader(False)
        prog = self.start()
        main = zd.window(prog.app(), "Control Panel")
        zd.wait_until(lambda: zd.find_all(main, role="push button", showing=True), what="the main window")

        def stops():
            said, blank = [], []
            for label in zd.find_all(main, role="label", showing=True):
                if not label.getState().contains(pyatspi.STATE_FOCUSABLE):
                    continue
                (said if zd.name_of(label).strip() else blank).append(trail(label))
            return said, blank

        texts = len([a for a in zd.find_all(main, role="label", showing=True) if zd.name_of(a).strip()])
        self.assertLess(len(stops()[0]), texts // 2, stops())
        try:
            self.set_screen_reader(True)
            zd.wait_until(lambda: len(stops()[0]) == texts, what="the texts as Tab stops: %s" % (stops(),))
            self.assertEqual(stops()[1], [], "blank Tab stops")
        finally:
            self.set_screen_reader(False)
        zd.wait_until(lambda: len(stops()[0]) < texts // 2, what="the texts no Tab stops again")
        prog.stop()

    def test_message_box_is_an_alert_that_says_its_text(self):
        # A log that is not there: the box says so and asks for another. A
        # screen reader meets an alert whose description is the message, its
        # text label named by that message and its icon by the box's kind.
        prog = self.start("-showlog", self.path("nolog"))
        app = prog.app()

        def box():
            for win in zd.windows(app):
                if zd.find_all(win, role="label", name_part="Log file not found"):
                    return win
            return None
        win = zd.wait_until(box, what="the error box")
        self.assertEqual(zd.role_name(win), "alert", zd.dump(win))
        names = [zd.name_of(label) for label in zd.find_all(win, role="label", name_part="Log file not found")]
        self.assertEqual(len(names), 1, zd.dump(win))
        self.assertTrue(names[0].startswith("Log file not found"), names)
        self.assertIn(self.path("nolog"), names[0])
        self.assertEqual(win.description, names[0])
        icons = [zd.name_of(a) for a in zd.find_all(win) if zd.role_name(a) in ("image", "icon", "label")
                 and zd.name_of(a) in ("Error", "Warning", "Information", "Question")]
        self.assertEqual(icons, ["Question"], zd.dump(win))
        self.assertEqual(unnamed_controls(win), [])

if __name__ == "__main__":
    unittest.main()
