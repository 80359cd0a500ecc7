"""Where the keyboard goes when a window closes, driven as a person with a
screen reader drives it: a window that was opened from a control gives the
keyboard back to that control, on a desktop without a window manager (which
hands it to nobody) and with one (openbox); the progress window of a run
started in the restore or verify window starts with the focus on Cancel,
and its "Done" gives the focus back to the button that started the run. A
folder of a tree expanded with Right tells a reader its new state."""

import os
import shutil
import subprocess
import time
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
from gi.repository import GLib  # noqa: E402
import test_accessibility_walk as walk
import test_task_dialogs
import test_task_windows
from test_main_window import write_settings as write_main_settings
from test_zvrestore import click_middle

KEY_TAB, KEY_RIGHT, KEY_LEFT, KEY_ESCAPE, KEY_SPACE = 0xff09, 0xff53, 0xff51, 0xff1b, 0x20
KEY_F10, KEY_DOWN, KEY_RETURN = 0xffc7, 0xff54, 0xff0d

has_state = zd.has_state


def window_of(acc):
    while acc is not None and zd.role_name(acc) not in ("dialog", "frame", "window"):
        acc = acc.parent
    return acc


def focused_events(events):
    return [(e[1], e[2]) for e in events.seen if e[0] == "object:state-changed:focused" and e[3] == 1]


def the_menu_key_gives_the_keyboard_back(test, prog):
    # F10 opens the menu as Alt and a menu's letter do: Escape, Escape,
    # or a dialog an entry opened, gives the keyboard back to the control
    # that had it, never to the unnamed menu bar (Tab then reached the
    # status bar's texts).
    app = prog.app()
    main = zd.window(app, "Control Panel")
    control = zd.find(main, role="push button", name="Open")
    zd.wait_until(lambda: has_state(main, pyatspi.STATE_ACTIVE) and zd.is_enabled(control),
                  what="the main window ready")

    def focus_control():
        control.queryComponent().grabFocus()
        zd.wait_until(lambda: has_state(control, pyatspi.STATE_FOCUSED), what="'Open' focused")

    def menu_open():
        return [m for m in zd.find_all(app, role="menu item", showing=True)
                if zd.role_name(m.parent) in ("menu", "popup menu") and zd.is_showing(m.parent)]

    def press_until(key, condition, what):
        for _ in range(15):
            if condition():
                return
            zd.press_key(key)
            time.sleep(0.3)
        zd.wait_until(condition, timeout=2, what=what)

    focus_control()
    events = zd.Events("object:state-changed:focused")
    try:
        zd.press_key(KEY_F10)
        zd.wait_until(menu_open, what="a menu open")
        zd.press_key(KEY_ESCAPE)
        zd.wait_until(lambda: not menu_open(), what="the menu closed")
        zd.press_key(KEY_ESCAPE)
        FocusReturnWithoutWindowManager.expect_keyboard_back(test, main, control, events, "F10, Escape, Escape")
    finally:
        events.close()

    focus_control()
    events = zd.Events("object:state-changed:focused")
    try:
        zd.press_key(KEY_F10)
        zd.wait_until(menu_open, what="a menu open")
        version = lambda: zd.find_all(app, role="menu item", name="Version", showing=True)
        press_until(KEY_LEFT, version, "the Help menu open")
        # The entry is taken as Return takes it, its menu open; the box's
        # own event loop keeps the answer to the action from coming.
        try:
            zd.click(version()[0])
        except GLib.GError:
            pass
        box = zd.wait_until(lambda: next((w for w in zd.windows(app) if zd.role_name(w) == "alert"), None),
                            what="the version box")
        zd.wait_until(lambda: has_state(box, pyatspi.STATE_ACTIVE), what="the version box active")
        zd.press_key(KEY_ESCAPE)
        zd.wait_until(lambda: not zd.is_showing(box), what="the version box closed")
        FocusReturnWithoutWindowManager.expect_keyboard_back(test, main, control, events, "the version box closed")
    finally:
        events.close()
    prog.stop()


def slow_task(test):
    """A big file copied at 200 kB/s (the run is still going when it is
    cancelled), and the counts of a whole run stored in the task."""
    zd.make_tree(test.path("papers"), {"big.bin": "z" * 4000000})
    run = subprocess.run([zd.program(), "-force", "-prompt:quiet", test.task], env=test.env,
                         cwd=test.dir, capture_output=True, text=True, timeout=120)
    test.assertEqual(run.returncode, 0, run.stdout + run.stderr)
    shutil.rmtree(test.path("vault"))
    # The run wrote its counts back in the program's own encoding.
    with open(test.task, "rb") as f:
        raw = f.read()
    encoding = "utf-16" if raw.startswith(b"\xff\xfe") else "utf-8-sig"
    text = raw.decode(encoding)
    newline = "\r\n" if "\r\n" in text else "\n"
    with open(test.task, "w", encoding=encoding, newline="") as f:
        f.write(text.replace("[Global]" + newline, "[Global]" + newline + "Speed=200" + newline, 1))


def cancel_by_keys(test, prog, tries):
    """Start backup, Escape, Tab to "Yes", Space, as often as tries: each
    time the run's window is the active one with the keyboard on "Done",
    its end says what the stopped run copied (a total only in the unit the
    last run counted: files), Space on "Done" gives the keyboard back to
    "Start backup", and "Show log" is never told focused on the way."""
    app = prog.app()
    main = zd.window(app, "Control Panel")
    zd.select_item(zd.find(main, role="list", name="My backup tasks"), test.task)
    start = zd.find(main, role="push button", name_part="Start backup")
    for attempt in range(tries):
        zd.wait_until(lambda: has_state(main, pyatspi.STATE_ACTIVE) and zd.is_enabled(start),
                      what="ready to start")
        start.queryComponent().grabFocus()
        zd.wait_until(lambda: has_state(start, pyatspi.STATE_FOCUSED), what="'Start backup' focused")
        events = zd.Events("object:state-changed:focused")
        try:
            zd.press_key(KEY_SPACE)
            cancel = zd.wait_until(lambda: zd.button_of_other_program("Cancel", prog.pid), timeout=60,
                                   what="the run's window")
            progress = window_of(cancel)
            zd.wait_until(lambda: has_state(progress, pyatspi.STATE_ACTIVE) and
                          has_state(cancel, pyatspi.STATE_FOCUSED), what="Cancel focused")
            run = cancel.getApplication()
            zd.press_key(KEY_ESCAPE)
            asked = zd.wait_until(lambda: next((w for w in zd.windows(run)
                                                if zd.find_all(w, role="push button", name="No")), None),
                                  what="the question whether to cancel")
            yes = zd.find(asked, role="push button", name="Yes")
            walk_to = test_task_windows.tab_to
            zd.wait_until(lambda: has_state(asked, pyatspi.STATE_ACTIVE), what="the question active")
            walk_to(yes)
            zd.press_key(KEY_SPACE)
            done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=60,
                                 what="the end of the cancelled run")
            zd.wait_until(lambda: has_state(progress, pyatspi.STATE_ACTIVE) and
                          has_state(done, pyatspi.STATE_FOCUSED),
                          timeout=15, what="the run's window active with 'Done' focused (try %d)" % attempt)
            events.pump(1.0)
            told = focused_events(events)
            # The run's button keeps the keyboard: "Cancel" renamed "Done".
            test.assertIn(told[-1], (("push button", "Cancel"), ("push button", "Done")), told)
            test.assertNotIn(("push button", "Show log"), told)
            said = zd.name_of(zd.find(progress, role="label", name_part="Canceled by user"))
            test.assertRegex(said, r"^Canceled by user - \d+ (of 3 )?files? copied \([^)]*\)$")
            test.assertNotIn(" of ", said[said.index("("):], said)
            zd.press_key(KEY_SPACE)
            zd.wait_until(lambda: not zd.is_showing(progress), what="the run's window closed")
            zd.wait_until(lambda: has_state(main, pyatspi.STATE_ACTIVE) and has_state(start, pyatspi.STATE_FOCUSED),
                          what="'Start backup' focused again")
            events.pump(0.5)
            told = focused_events(events)
            test.assertNotIn(("push button", "Show log"), told)
            test.assertEqual(told[-1], ("push button", "Start backup"), told)
        finally:
            events.close()
    # Nothing the run wrote is left half: only whole copies, no temporaries.
    for folder, _, names in os.walk(test.path("vault")):
        for name in names:
            test.assertFalse(name.endswith(".tmp"), os.path.join(folder, name))
    prog.stop()


class FocusReturnWithoutWindowManager(walk.WalkBase):

    def expect_keyboard_back(self, win, control, events, what):
        """win is the active window again, control focused and the last
        control told focused, and Tab moves on from it."""
        name = zd.name_of(control)
        zd.wait_until(lambda: has_state(win, pyatspi.STATE_ACTIVE) and has_state(control, pyatspi.STATE_FOCUSED),
                      what="%r focused again after %s" % (name, what))
        events.pump(0.5)
        told = focused_events(events)
        self.assertTrue(told and told[-1] == ("push button", name), told)
        zd.press_key(KEY_TAB)
        zd.wait_until(lambda: not has_state(control, pyatspi.STATE_FOCUSED), what="Tab moves on from %r" % name)
        events.pump(0.5)
        self.assertNotEqual(focused_events(events)[-1], ("push button", name))

    def test_a_closed_window_gives_the_keyboard_back_to_its_opener(self):
        # The control is pressed with the mouse, as a person does, so it has
        # the focus; the window it opens is closed by its button. Then the
        # main window is the active one again, the control focused, and Tab
        # moves on from it.
        cases = (  # the control, the window it opens, the button that closes it
            ("Open", "Select backup task", "Cancel"),
            ("Edit", "Configure backup task", "Close"),
        )
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.select_item(zd.find(main, role="list", name="My backup tasks"), self.task)
        for control, title, closer in cases:
            with self.subTest(title):
                opener = zd.find(main, role="push button", name=control)
                zd.wait_until(lambda: zd.is_enabled(opener), what="%r enabled" % control)
                click_middle(opener)
                win = zd.window(app, title)
                events = zd.Events("object:state-changed:focused")
                try:
                    zd.click(zd.find(win, role="push button", name=closer))
                    self.expect_keyboard_back(main, opener, events, "%r closed" % title)
                finally:
                    events.close()
        prog.stop()

    def test_a_run_started_in_the_editor_gives_the_keyboard_back_to_start_backup(self):
        # The run's progress window is another program's: after its "Done"
        # the editor takes the keyboard back itself.
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.select_item(zd.find(main, role="list", name="My backup tasks"), self.task)
        zd.click(zd.find(main, role="push button", name="Edit"))
        editor = zd.window(app, "Configure backup task")
        start = zd.find(editor, role="push button", name="Start backup")
        zd.wait_until(lambda: has_state(editor, pyatspi.STATE_ACTIVE), what="the editor active")
        start.queryComponent().grabFocus()
        zd.wait_until(lambda: has_state(start, pyatspi.STATE_FOCUSED), what="'Start backup' focused")
        zd.press_key(KEY_SPACE)
        done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                             what="the end of the run")
        events = zd.Events("object:state-changed:focused")
        try:
            zd.click(done)
            self.expect_keyboard_back(editor, start, events, "the run's window closed")
        finally:
            events.close()
        self.assertTrue(os.path.exists(self.path("vault")))
        prog.stop()

    def test_a_run_started_on_the_backups_page_gives_the_keyboard_back_to_start_backup(self):
        # "Start backup" goes off for the run; Qt would hand its focus on
        # to "Show log", where it stayed after the run.
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.select_item(zd.find(main, role="list", name="My backup tasks"), self.task)
        start = zd.find(main, role="push button", name_part="Start backup")
        zd.wait_until(lambda: has_state(main, pyatspi.STATE_ACTIVE) and zd.is_enabled(start), what="ready to start")
        start.queryComponent().grabFocus()
        zd.wait_until(lambda: has_state(start, pyatspi.STATE_FOCUSED), what="'Start backup' focused")
        zd.press_key(KEY_SPACE)
        done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                             what="the end of the run")
        events = zd.Events("object:state-changed:focused")
        try:
            zd.click(done)
            self.expect_keyboard_back(main, start, events, "the run's window closed")
        finally:
            events.close()
        prog.stop()

    def test_the_menu_key_and_a_dialog_of_its_menus_give_the_keyboard_back(self):
        the_menu_key_gives_the_keyboard_back(self, self.start())

    def test_the_wizards_folder_picker_gives_the_keyboard_back(self):
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        wizard = zd.wizard_at_the_sources(app, main, self.path("vault"))
        add = zd.find(wizard, role="push button", name="Select and add another directory")
        listed = zd.find(wizard, role="list", name="Directories to be backed up:", showing=None)
        for closer in ("Cancel", "Select"):
            with self.subTest(closer):
                click_middle(add)
                picker = zd.window(app, "Select directory to be backed up")
                if closer == "Select":
                    zd.type_text(zd.field_of(picker, "Directory:"), self.path("papers"))
                events = zd.Events("object:state-changed:focused")
                try:
                    zd.click(zd.find(picker, role="push button", name=closer))
                    self.expect_keyboard_back(wizard, add, events, "the picker's %r" % closer)
                finally:
                    events.close()
        self.assertEqual(zd.item_names(listed), [self.path("papers")])
        prog.stop()

    def test_a_run_cancelled_by_keys_leaves_the_keyboard_on_done(self):
        slow_task(self)
        cancel_by_keys(self, self.start(), 2)

    def test_logs_show_opens_the_viewer_with_the_keyboard(self):
        # Logs, Show …, by keys alone: the viewer is the active window, a
        # control of it is told focused, and Tab goes on inside it.
        with open(os.path.join(os.path.dirname(self.settings), "Zembra.log"), "w", encoding="utf-8-sig") as log:
            log.write("Zembra - program log\n")
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.wait_until(lambda: has_state(main, pyatspi.STATE_ACTIVE), what="the main window active")
        events = zd.Events("object:state-changed:focused")
        self.addCleanup(events.close)
        def logs_menu():
            # Alt+O again while the menu bar is not ready for it.
            shown = zd.find_all(app, role="menu item", name="Show ...", showing=True)
            if not shown:
                subprocess.run(["xdotool", "key", "alt+o"], check=True, timeout=10)
            return shown
        entry = zd.wait_until(logs_menu, 30, "the Logs menu open", interval=3)[0]

        def chosen():
            if has_state(entry, pyatspi.STATE_SELECTED) or has_state(entry, pyatspi.STATE_FOCUSED):
                return True
            zd.press_key(KEY_DOWN)
            return False
        zd.wait_until(chosen, 20, "'Show ...' chosen", interval=0.5)
        events.pump()
        del events.seen[:]
        zd.press_key(KEY_RETURN)
        viewer = zd.window(app, "Show log file")
        zd.wait_until(lambda: has_state(viewer, pyatspi.STATE_ACTIVE), what="the viewer active")
        inside = lambda: [a for a in zd.find_all(viewer, showing=True) if has_state(a, pyatspi.STATE_FOCUSED)]
        first = zd.wait_until(inside, what="a control of the viewer focused")[0]
        events.pump(0.5)
        told = focused_events(events)
        self.assertTrue(told and told[-1] == (zd.role_name(first), zd.name_of(first)), told)
        zd.press_key(KEY_TAB)
        zd.wait_until(lambda: inside() and inside()[0] != first, what="Tab moves on inside the viewer")
        self.assertTrue(has_state(viewer, pyatspi.STATE_ACTIVE))
        # Closed, it hands the keyboard back at once: the next key, pressed
        # without a pause, is the main window's.
        zd.press_key(KEY_ESCAPE)
        zd.wait_until(lambda: not zd.is_showing(viewer), what="the viewer closed")
        subprocess.run(["xdotool", "key", "alt+o"], check=True, timeout=10)
        zd.find(app, role="menu item", name="Show ...", timeout=10)
        self.assertTrue(has_state(main, pyatspi.STATE_ACTIVE))
        prog.stop()

    def test_escape_on_the_cancel_question_gives_the_keyboard_back_to_cancel(self):
        # A copy held to 200 kB/s: the run is still going when the question
        # is answered.
        zd.make_tree(self.path("papers"), {"big.bin": "z" * 4000000})
        with open(self.task, encoding="utf-8-sig") as f:
            text = f.read()
        with open(self.task, "w", encoding="utf-8-sig") as f:
            f.write(text.replace("[Global]\n", "[Global]\nSpeed=200\n"))
        prog = self.start()
        main = zd.window(prog.app(), "Control Panel")
        zd.select_item(zd.find(main, role="list", name="My backup tasks"), self.task)
        zd.click(zd.find(main, role="push button", name_part="Start backup"))
        cancel = zd.wait_until(lambda: zd.button_of_other_program("Cancel", prog.pid), timeout=60,
                               what="the run's window")
        progress = window_of(cancel)
        zd.wait_until(lambda: has_state(progress, pyatspi.STATE_ACTIVE) and has_state(cancel, pyatspi.STATE_FOCUSED),
                      what="the run's window active, Cancel focused")
        run = cancel.getApplication()
        question = lambda: next((w for w in zd.windows(run) if zd.find_all(w, role="push button", name="No")), None)
        events = zd.Events("object:state-changed:focused")
        try:
            zd.press_key(KEY_ESCAPE)
            asked = zd.wait_until(question, what="the question whether to cancel")
            zd.wait_until(lambda: has_state(asked, pyatspi.STATE_ACTIVE), what="the question active")
            zd.press_key(KEY_ESCAPE)
            zd.wait_until(lambda: not zd.is_showing(asked), what="the question closed")
            self.expect_keyboard_back(progress, cancel, events, "Escape on the question")
        finally:
            events.close()
        # The run went on; cancelled now, it ends.
        zd.click(cancel)
        zd.click(zd.find(zd.wait_until(question, what="the question again"), role="push button", name="Yes"))
        zd.click(zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=60,
                               what="the end of the cancelled run"))
        prog.stop()


class FocusWithWindowManager(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        zd.start_window_manager(self)
        test_task_windows.back_up_papers(self)

    def set_screen_reader(self, on):
        walk.AccessibilityWalk.set_screen_reader(self, on)

    def test_restore_and_verify_runs_start_on_cancel_and_give_the_focus_back(self):
        # With a screen reader the texts are Tab stops: the progress window
        # focused one of them at its start.
        self.set_screen_reader(True)
        self.addCleanup(self.set_screen_reader, False)
        rsj = self.path("back.rsj")
        test_task_dialogs.write_unicode_ini(rsj, ["[Restore]", "Source=%s" % self.path("vault"),
                                                  "DestDir=%s" % self.path("restored")])
        vfj = self.path("check.vfj")
        test_task_dialogs.write_unicode_ini(vfj, ["[Verify]", "Source=%s" % self.path("vault"),
                                                  "DestDir=%s" % self.path("papers"), "Origin=0"])
        cases = (  # the task file, the window, its start button, whether it asks to confirm
            (rsj, "Restore files from backup", "start restore", True),
            (vfj, "Verify", "Verify files", False),
        )
        for task, title, start_name, confirms in cases:
            with self.subTest(title):
                prog = self.start("-edit", task)
                app = prog.app()
                win = zd.window(app, title)
                start = zd.find(win, role="push button", name_part=start_name)
                events = zd.Events("object:state-changed:focused")
                try:
                    click_middle(start)
                    if confirms:
                        test_task_dialogs.TaskDialogs.confirm_restore(app)
                    done = zd.find(app, role="push button", name="Done", timeout=120)
                    progress = window_of(done)
                    events.pump(0.5)
                    # The first control of the progress window told focused is its
                    # button: Cancel, or Done where the run was over before the
                    # window took the keyboard; never one of its texts.
                    in_progress = [e for e in focused_events(events)
                                   if e in (("push button", "Cancel"), ("push button", "Done")) or
                                   e[0] == "label"]
                    self.assertTrue(in_progress and in_progress[0][0] == "push button", focused_events(events))
                    zd.click(done)
                    zd.wait_until(lambda: not zd.is_showing(progress), what="the progress window closed")
                    zd.wait_until(lambda: has_state(win, pyatspi.STATE_ACTIVE) and
                                  has_state(start, pyatspi.STATE_FOCUSED),
                                  what="%r focused again after the run" % start_name)
                finally:
                    events.close()
                prog.stop()
        self.assertTrue(os.path.exists(self.path("restored", "letter.txt")))

    def test_the_menu_key_and_a_dialog_of_its_menus_give_the_keyboard_back(self):
        the_menu_key_gives_the_keyboard_back(self, self.start())

    def test_a_run_cancelled_by_keys_leaves_the_keyboard_on_done(self):
        slow_task(self)
        write_main_settings(self.settings, [self.task])
        cancel_by_keys(self, self.start(), 10)

    def test_a_task_added_through_open_leaves_the_keyboard_in_the_main_window(self):
        # openbox gives the keyboard back to the main window while the file
        # dialog is still closing; Qt did not hear of it, and no window of
        # ours was active: Tab said nothing.
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        click_middle(zd.find(main, role="push button", name="Open"))
        dialog = zd.window(app, "Select backup task")
        zd.type_text(zd.field_of(dialog, "File name:"), self.task)
        zd.click(zd.find(dialog, role="push button", name="Open"))
        zd.wait_until(lambda: not zd.is_showing(dialog), what="the file dialog closed")
        zd.wait_until(lambda: has_state(main, pyatspi.STATE_ACTIVE) and
                      [a for a in zd.find_all(main, showing=True) if has_state(a, pyatspi.STATE_FOCUSED)],
                      what="the main window active with a control focused")
        prog.stop()


class TreeExpansion(zd.DesktopTest):

    def test_a_folder_expanded_with_right_tells_its_new_state(self):
        backup = self.path("backup")
        zd.make_tree(backup, {"a.txt": "alpha\n", "sub/deep/d.txt": "delta\n"})
        task = self.path("home.rsj")
        test_task_dialogs.write_unicode_ini(task, ["[Restore]", "Source=%s" % backup,
                                                   "DestDir=%s" % self.path("out"), "Overwrite=0"])
        prog = self.start("-restore", "-prompt:wait", task)
        win = zd.window(prog.app(), "Restore files", timeout=60)
        tree = zd.find(win, name="Directories", role="tree", timeout=30)
        sub = zd.find(tree, name_part="sub", role="table cell", timeout=30)
        events = zd.Events("object:state-changed:expanded")
        self.addCleanup(events.close)
        click_middle(sub)
        zd.wait_until(lambda: has_state(sub, pyatspi.STATE_FOCUSED), what="the folder row focused")
        for key, expanded in ((KEY_RIGHT, 1), (KEY_LEFT, 0)):
            zd.press_key(key)
            seen = events.wait_for(lambda seen: any(e[3] == expanded for e in seen),
                                   what="expanded %d told" % expanded)
            told = [e for e in seen if e[3] == expanded]
            self.assertIn("sub", told[-1][2], seen)
            self.assertEqual(has_state(sub, pyatspi.STATE_EXPANDED), bool(expanded))
            del events.seen[:]
        prog.stop()


if __name__ == "__main__":
    unittest.main()
