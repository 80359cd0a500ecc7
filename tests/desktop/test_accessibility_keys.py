"""The keys a person learns, pressed on the X server's keyboard (xdotool) as
a person presses them: a window's Alt letters are the same at every start
and in every state, the main window's own keys do their action wherever its
focus is, and Enter
presses the focused button (the checks of the walk in
test_accessibility_walk)."""

import os
import shutil
import subprocess
import time
import unittest

import zvdesktop as zd
import test_accessibility_walk as walk
from test_confirm_files import write_ini
from test_main_pages import page_button
from test_zvrestore import click_middle


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=True, timeout=10)


shown = walk.shown


def letters(win, controls=None):
    """The Alt letter of every showing button and choice of a window that
    offers one (a disabled control offers no action, so no key), by role
    and name."""
    found = {}
    for acc in (controls if controls is not None else zd.find_all(win, showing=True)):
        if zd.role_name(acc) not in walk.CHOICE_ROLES:
            continue
        letter = walk.mnemonic(acc)
        if letter:
            found[(zd.role_name(acc), zd.name_of(acc))] = letter
    return found


def settled_letters(win, what):
    """The letters once every enabled control has its own."""
    zd.wait_until(lambda: zd.find_all(win, role="push button", showing=True), what=what)
    zd.wait_until(lambda: not walk.mnemonic_faults(win), timeout=20, what="%s: letters given" % what)
    return letters(win)


class KeysBase(walk.WalkBase):

    def setUp(self):
        super().setUp()
        if not shutil.which("xdotool"):
            self.skipTest("xdotool is not installed (tools/deps.sh installs it)")

    def settings_with(self, *sections):
        lines = []
        for section in sections:
            lines += section
        walk.write_unicode_ini(self.settings, lines)

    def main(self):
        prog = self.start()
        app = prog.app()
        return prog, app, zd.window(app, "Control Panel")

    def assert_same_letters(self, seen, where):
        """Every control met in two states or starts has one letter in both."""
        for i, (before, earlier) in enumerate(seen):
            for what, found in seen[i + 1:]:
                differ = {key: (earlier[key], found[key]) for key in earlier.keys() & found.keys()
                          if earlier[key] != found[key]}
                self.assertEqual(differ, {}, "%s: letters moved between %s and %s" % (where, before, what))


class Letters(KeysBase):

    def test_the_main_windows_letters_stay_at_every_start_and_in_every_state(self):
        # The first start with an empty task list: nothing to start, remove
        # or show; a later start with a comment line chosen, then the task,
        # then the comment again.
        self.settings_with(["[MyBackup]", "Count=0"])
        prog, app, win = self.main()
        seen = [("an empty list", settled_letters(win, "the main window with an empty list"))]
        prog.stop()
        self.settings_with(["[MyBackup]", "Count=2", "Task0=&==> every week", "Task1=%s" % self.task])
        prog, app, win = self.main()
        tasks = zd.find(win, role="list", name="My backup tasks")
        start = zd.find(win, role="push button", name="Start backup")
        for entry, startable in (("==> every week", False), (self.task, True), ("==> every week", False)):
            zd.select_item(tasks, entry)
            zd.wait_until(lambda: zd.is_enabled(start) == startable, what="Start backup follows %r" % entry)
            seen.append((entry, settled_letters(win, "the main window with %r" % entry)))
        self.assert_same_letters(seen, "the main window")
        # The most used buttons keep the letters the window's own keys give
        # them; the page bar and the end button take none of those.
        chosen = seen[2][1]
        self.assertEqual(chosen[("push button", "Start backup")], "b")
        self.assertEqual(chosen[("push button", "Show log")], "l")
        bar = [chosen.get(("radio button", name)) for name in ("Backups", "Time schedules", "systemd timers",
                                                               "Tools")]
        self.assertFalse({"b", "l"} & set(bar), bar)


class EditorLetters(KeysBase):

    def test_the_editors_letters_stay_on_every_page_and_at_every_start(self):
        # More controls than keys: the controls round the pages keep theirs
        # whichever page shows, and every page has the same at a second start.
        def tab(editor, page):
            return zd.wait_until(lambda: next((a for a in shown(editor) if zd.role_name(a) == "page tab"
                                               and zd.name_of(a) == page), None), what="page tab %r" % page)

        def settled(editor, page):
            # Read until two readings agree: the letters are given once the
            # page's texts are set.
            last = {}

            def again():
                nonlocal last
                found = letters(editor, list(shown(editor)))
                same, last = found and found == last, found
                return same
            zd.wait_until(again, timeout=30, what="the editor's letters on %s" % page)
            return last

        seen = []
        for start in ("first", "second"):
            prog = self.start("-edit", self.task)
            editor = zd.window(prog.app(), "Configure backup task")
            for page, on_it in (("Task settings", "Copy creation time"), ("Other options", "Send mail after backup"),
                                ("Directories to be backed up", "Select and add directory to task ...")):
                zd.click(tab(editor, page))
                zd.wait_until(lambda: any(zd.name_of(a) == on_it for a in shown(editor)), what="%s shown" % page)
                seen.append(("%s start, %s" % (start, page), settled(editor, page)))
            prog.stop()
        self.assert_same_letters(seen, "the editor")
        # Each view of the editor holds one control to a key.
        for what, found in seen:
            keys = list(found.values())
            self.assertEqual(len(keys), len(set(keys)), "%s: %s" % (what, found))


class WindowKeys(KeysBase):

    def test_the_main_windows_own_keys_do_their_action(self):
        # A task with a log.
        self.settings_with(["[MyBackup]", "Count=1", "Task0=%s" % self.task])
        prog, app, win = self.main()
        tasks = zd.find(win, role="list", name="My backup tasks")
        zd.select_item(tasks, self.task)
        tasks.queryComponent().grabFocus()

        # Alt+L shows the selected task's log.
        press("alt+l")
        viewer = zd.window(app, "Show log file")
        zd.click(zd.find(viewer, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(viewer), what="the log viewer closed")

        # Alt+B starts the selected backup.
        tasks.queryComponent().grabFocus()
        press("alt+b")
        done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                             what="the backup started with Alt+B")
        zd.click(done)
        zd.wait_until(lambda: os.path.exists(os.path.join(self.path("vault"), "papers", "sub", "b.txt")),
                      what="the copies of the run")
        # The progress window is gone: the keyboard is back in the window
        # that started the run, with or without a window manager.
        zd.wait_until(lambda: zd.has_state(win, walk.pyatspi.STATE_ACTIVE), timeout=30,
                      what="the main window active again after the run")

    def screen_reader(self, on):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:ScreenReaderEnabled", "variant:boolean:%s" % ("true" if on else "false")],
                       check=True, capture_output=True)

    def test_the_window_keys_work_from_a_read_only_field_and_enter_edits_the_task(self):
        # A screen reader runs: read-only fields are Tab stops then.
        self.screen_reader(True)
        self.addCleanup(self.screen_reader, False)
        self.settings_with(["[MyBackup]", "Count=1", "Task0=%s" % self.task])
        prog, app, win = self.main()
        tasks = zd.find(win, role="list", name="My backup tasks")
        zd.select_item(tasks, self.task)

        def focus_destination():
            # A click, as a person's: the window takes the keyboard with it.
            dest = zd.field_of(win, "Destination:")
            click_middle(dest)
            zd.wait_until(lambda: zd.has_state(dest, walk.pyatspi.STATE_FOCUSED), what="Destination focused")

        def edit_and_close(how):
            editor = zd.window(app, "Configure backup task")
            zd.click(zd.find(editor, role="push button", name="Close"))
            zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed (%s)" % how)

        # Ctrl+E edits the selected task with the focus in a field that
        # cannot be typed in.
        focus_destination()
        press("ctrl+e")
        edit_and_close("Ctrl+E")
        # Ctrl+A shows the time schedules from there too.
        focus_destination()
        press("ctrl+a")
        zd.find(win, role="label", name="Backup schedules (Automatic backups)")
        # Enter on the selected task does what a double click does.
        zd.click(page_button(win, "Backups"))
        click_middle(zd.find(tasks, name=self.task, showing=None))
        zd.wait_until(lambda: zd.has_state(tasks, walk.pyatspi.STATE_FOCUSED), what="the task list focused")
        zd.select_item(tasks, self.task)
        press("Return")
        edit_and_close("Enter")


    def test_the_start_keys_work_with_the_focus_on_the_page_bar(self):
        # A click on a button of the page bar leaves the keyboard focus
        # outside the page: each page's keys work all the same.
        backup = self.path("backup")
        zd.make_tree(backup, {"letters/a.txt": "alpha\n", "photo.raw": "p" * 20000})
        restored = self.path("restored")
        restore = write_ini(self.path("letters.rsj"), "Restore", {
            "Source": backup, "DestDir": restored, "Overwrite": 0, "LogFile": 2,
            "LogName": self.path("restore.log")})
        reference = self.path("reference")
        zd.make_tree(reference, {"letters/a.txt": "alpha\n", "photo.raw": "q" * 20000})
        verify = write_ini(self.path("check.vfj"), "Verify", {
            "Source": backup, "DestDir": reference, "Origin": 0, "LogFile": 2,
            "LogName": self.path("verify.log")})
        old = self.path("old")
        zd.make_tree(old, {"old.txt": "1", "new.txt": "2"})
        month_ago = time.time() - 30 * 86400
        os.utime(os.path.join(old, "old.txt"), (month_ago, month_ago))
        cleanup = write_ini(self.path("old.cuj"), "Cleanup", {
            "Directory": old, "Mode": 1, "TimeCount": 10, "Subject": 0, "LogFile": 2,
            "LogName": self.path("cleanup.log")})
        self.settings_with(["[MyBackup]", "Count=1", "Task0=%s" % self.task],
                           ["[MyRestore]", "Count=1", "Task0=%s" % restore],
                           ["[MyVerify]", "Count=1", "Task0=%s" % verify],
                           ["[MyCleanup]", "Count=1", "Task0=%s" % cleanup])
        prog, app, win = self.main()

        def done():
            zd.click(zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                                   what="the end of the run"))

        def focused(acc):
            return zd.has_state(acc, walk.pyatspi.STATE_FOCUSED)

        def focus(bar_button):
            button = page_button(win, bar_button)
            button.queryComponent().grabFocus()
            zd.wait_until(lambda: focused(button), what="%r focused" % bar_button)

        def choose(list_name, task, bar_button):
            """The task clicked in its list with the mouse, as a person
            does: the window becomes the active one and the list takes the
            focus (from the page button first where it has it, so that its
            coming back tells that the click was taken)."""
            view = zd.find(win, role="list", name=list_name)
            item = zd.find(view, name=task, showing=None)
            if focused(view):
                focus(bar_button)
            click_middle(item)
            zd.wait_until(lambda: focused(view), what="the list focused by the click on %r" % task)
            # The list's entries are made anew as it takes the click.
            zd.select_item(view, task)

        # The backups page: the page button "Backups" has the focus.
        choose("My backup tasks", self.task, "Backups")
        focus("Backups")
        press("alt+l")
        viewer = zd.window(app, "Show log file")
        zd.click(zd.find(viewer, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(viewer), what="the log viewer closed")
        focus("Backups")
        press("alt+b")
        done()
        zd.wait_until(lambda: os.path.exists(os.path.join(self.path("vault"), "papers", "sub", "b.txt")),
                      what="the copies of the backup started with Alt+B")

        def confirm_files():
            zd.click(zd.wait_until(lambda: zd.button_of_other_program("Yes", prog.pid), timeout=90,
                                   what="the files to confirm"))

        def answer_question():
            question = zd.wait_until(
                lambda: [w for w in zd.windows(app)
                         if w != win and zd.find_all(w, role="push button", name="Yes", showing=True)],
                what="the question of the verify run")[0]
            zd.click(zd.find(question, role="push button", name="Yes"))

        def verified():
            if not os.path.exists(self.path("verify.log")):
                return False
            with open(self.path("verify.log"), encoding="utf-8-sig") as log:
                return any("photo.raw" in line and "***" in line for line in log)

        # The tools page, each panel chosen by its button, the task clicked
        # in the list, then the focus on the panel's button.
        zd.click(page_button(win, "Tools"))
        cases = (
            ("Restore", "My restore tasks", restore, "alt+r", confirm_files,
             lambda: zd.same_tree(backup, restored)[0]),
            ("Verify", "My verify tasks", verify, "alt+v", answer_question, verified),
            ("Clean up", "My cleanup tasks", cleanup, "alt+c", confirm_files,
             lambda: not os.path.exists(os.path.join(old, "old.txt"))),
        )
        for bar_button, list_name, task, key, answer, result in cases:
            with self.subTest(key=key):
                zd.click(page_button(win, bar_button))
                choose(list_name, task, bar_button)
                start = zd.find(win, role="push button", name="Start")
                zd.wait_until(lambda: zd.is_enabled(start), what="Start enabled after the last run")
                focus(bar_button)
                press(key)
                answer()
                done()
                zd.wait_until(result, what="what the run started with %s leaves" % key)
        self.assertTrue(os.path.exists(os.path.join(old, "new.txt")))


class EnterKey(KeysBase):

    def test_enter_presses_the_focused_button(self):
        prog, app, win = self.main()
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), self.task)
        # Main window: Enter on "Show log" shows the log.
        show = zd.find(win, role="push button", name="Show log")
        show.queryComponent().grabFocus()
        zd.wait_until(lambda: zd.has_state(show, walk.pyatspi.STATE_FOCUSED), what="Show log focused")
        press("Return")
        viewer = zd.window(app, "Show log file")
        zd.click(zd.find(viewer, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(viewer), what="the log viewer closed")

        # The wizard's folder step: Enter on "Select and add another
        # directory" opens the folder picker rather than "Next >".
        wizard = zd.wizard_at_the_sources(app, win, self.path("vault"))
        add = zd.find(wizard, role="push button", name="Select and add another directory")
        add.queryComponent().grabFocus()
        zd.wait_until(lambda: zd.has_state(add, walk.pyatspi.STATE_FOCUSED), what="the add button focused")
        press("Return")
        zd.window(app, "Select directory to be backed up")
        self.assertFalse(zd.find_all(app, role="label", name_part="You must select at least one directory"))


if __name__ == "__main__":
    unittest.main()
