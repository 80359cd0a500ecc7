"""The keys a person learns, pressed on the X server's keyboard (xdotool) as
a person presses them: a window's Alt letters are the same at every start
and in every state, the main window's own keys do their action, and Enter
presses the focused button (the checks of the walk in
test_accessibility_walk)."""

import os
import shutil
import subprocess
import unittest

import zvdesktop as zd
import test_accessibility_walk as walk


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=True, timeout=10)


def letters(win):
    """The Alt letter of every showing button and choice of a window that
    offers one (a disabled control offers no action, so no key), by role
    and name."""
    found = {}
    for acc in zd.find_all(win, showing=True):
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
        first = seen[0][1]
        for what, found in seen[1:]:
            differ = {key: (first[key], found[key]) for key in first.keys() & found.keys()
                      if first[key] != found[key]}
            self.assertEqual(differ, {}, "%s: letters moved between %s and %s" % (where, seen[0][0], what))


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
        zd.click(zd.find(win, role="push button", name="New"))
        wizard = zd.window(app, "Backup wizard")
        zd.click(zd.find(wizard, role="push button", name="Start wizard"))
        picker = zd.window(app, "Select destination directory")
        zd.click(zd.find(picker, role="push button", name="Cancel"))
        zd.wait_until(lambda: not zd.is_showing(picker), what="the destination picker closed")
        edit = zd.field_of(wizard, "Destination directory:")
        zd.type_text(edit, self.path("vault"))
        zd.click(zd.find(wizard, role="push button", name="Next >"))
        add = zd.find(wizard, role="push button", name="Select and add another directory")
        add.queryComponent().grabFocus()
        zd.wait_until(lambda: zd.has_state(add, walk.pyatspi.STATE_FOCUSED), what="the add button focused")
        press("Return")
        zd.window(app, "Select directory to be backed up")
        self.assertFalse(zd.find_all(app, role="label", name_part="You must select at least one directory"))


if __name__ == "__main__":
    unittest.main()
