"""The status window of runs started from the restore and verify windows or
the command line, as a desktop user drives it: "Log" at the end of a run
shows that run's log, and a subsequent action chosen in it is carried out
once the run is over (the power tools run dry). The cleanup window and its
confirmation driven by the keyboard alone."""

import os
import subprocess
import time
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402,F401  (after zvdesktop, which quiets its warnings)
from test_main_pages import page_button
from test_main_window import write_settings
import test_task_dialogs


def write_ini(path, section, values):
    lines = ["[%s]" % section] + ["%s=%s" % kv for kv in values.items()] + [""]
    with open(path, "w", encoding="utf-8-sig") as f:
        f.write("\n".join(lines))
    return path


press_key = zd.press_key


KEY_TAB, KEY_SPACE = 0xff09, 0x20
KEY_RIGHT, KEY_DOWN = 0xff53, 0xff54


has_state = zd.has_state


def tab_to(acc, limit=60):
    """Tab until acc has the keyboard focus, as a person without a mouse does."""
    for _ in range(limit):
        try:
            zd.wait_until(lambda: has_state(acc, pyatspi.STATE_FOCUSED), 0.5)
            return
        except zd.NotFound:
            press_key(KEY_TAB)
    raise zd.NotFound("Tab never reached %s %r" % (zd.role_name(acc), zd.name_of(acc)))


BACKED_UP = {"letter.txt": "Dear reader\n" * 50,
             "tax/2025.csv": "1,2,3\n" * 400}


def back_up_papers(test):
    """Settings with no task listed, and a backup of "papers" in "vault"
    made by a quiet run of the task "daily.buj" (test.task)."""
    test.settings = os.path.join(test.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
    write_settings(test.settings, [])
    zd.make_tree(test.path("papers"), BACKED_UP)
    test.task = zd.write_task(test.path("daily.buj"), test.path("vault"), test.path("papers"),
                              log=test.path("daily.log"), dest_mode=2)
    run = subprocess.run([zd.program(), "-force", "-prompt:quiet", test.task], env=test.env,
                         cwd=test.dir, capture_output=True, text=True, timeout=120)
    test.assertEqual(run.returncode, 0, run.stdout + run.stderr)
    test.assertTrue(os.path.exists(test.path("vault", "letter.txt")), os.listdir(test.path("vault")))


class TaskWindows(zd.DesktopTest):

    FILES = BACKED_UP

    def setUp(self):
        super().setUp()
        back_up_papers(self)

    def viewer_text(self, app):
        """The text the log viewer shows, once it is open."""
        viewer = zd.window(app, "Show log file", timeout=60)
        def shown():
            for area in zd.find_all(viewer, role="text", showing=True):
                value = zd.text(area)
                if value.strip():
                    return value
            return None
        return zd.wait_until(shown, what="the log in the viewer")

    def test_log_button_shows_the_log_of_the_run(self):
        # A verify that finds a changed byte, and a backup that copies a new file.
        copy = self.path("vault", "tax", "2025.csv")
        with open(copy, "r+b") as f:
            f.seek(100)
            f.write(b"9")
        vfj = write_ini(self.path("check.vfj"), "Verify", {
            "Source": self.path("vault"), "DestDir": self.path("papers"), "Origin": 0, "LogFile": 2,
            "LogName": self.path("check.log")})
        cases = [("verify", ["-verify", "-prompt:wait", vfj], self.path("check.log"), "2025.csv"),
                 ("backup", ["-force", "-prompt:wait", self.task], self.path("daily.log"), "fresh.txt")]
        for what, args, log, named in cases:
            with self.subTest(what):
                if what == "backup":
                    zd.make_tree(self.path("papers"), {"fresh.txt": "new\n"})
                prog = self.start(*args)
                app = prog.app()
                zd.click(zd.find(app, role="push button", name="Log", timeout=120))
                shown = self.viewer_text(app)
                with open(log, encoding="utf-8-sig", errors="replace") as f:
                    on_disk = f.read()
                self.assertIn(named, on_disk)
                self.assertIn(named, shown)
                prog.stop()
        self.assertTrue(os.path.exists(self.path("vault", "fresh.txt")))

    def test_restore_with_shutdown_ends_the_program_and_powers_off(self):
        write_settings(self.settings, [self.task])
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.click(page_button(main, "Tools"))
        zd.click(page_button(main, "Restore"))
        zd.click(zd.find(main, role="push button", name="New"))
        win = zd.window(app, "Restore files from backup")
        zd.type_text(test_task_dialogs.TaskDialogs.group_field(win, "Restore to"), self.path("restored"))
        zd.click(zd.find(win, role="push button", name="Save as ..."))
        save = zd.window(app, "Save restore task")
        rsj = self.path("back.rsj")
        zd.type_text(test_task_dialogs.TaskDialogs.field(save, "File name:"), rsj)
        zd.click(zd.find(save, role="push button", name="Save"))
        zd.wait_until(lambda: os.path.exists(rsj), what="the restore task file")

        test_task_dialogs.TaskDialogs.start_restore_and_confirm(app, win)
        shutdown = zd.find(app, role="radio button", name="Shutdown", timeout=60)
        zd.click(shutdown)

        lines = zd.end_with_dry_run(self, prog, app)
        self.assertEqual(len(lines), 1, prog.output())
        self.assertIn("systemctl poweroff", lines[0])
        same, diff = zd.same_tree(self.path("papers"), self.path("restored"))
        self.assertTrue(same, diff)

    def test_restore_opened_by_edit_switch_with_shutdown_powers_off(self):
        # "-edit" opens the task window without the main window.
        rsj = self.path("back.rsj")
        test_task_dialogs.write_unicode_ini(rsj, ["[Restore]", "Source=%s" % self.path("vault"),
                                                  "DestDir=%s" % self.path("restored")])
        prog = self.start("-edit", rsj)
        app = prog.app()
        win = zd.window(app, "Restore files from backup")
        test_task_dialogs.TaskDialogs.start_restore_and_confirm(app, win)
        zd.click(zd.find(app, role="radio button", name="Shutdown", timeout=60))
        lines = zd.end_with_dry_run(self, prog, app)
        self.assertEqual(len(lines), 1, prog.output())
        self.assertIn("systemctl poweroff", lines[0])

    def root_layout(self, win):
        """The window shows the age and filter of root folders, not file types."""
        return (zd.find_all(win, role="panel", name="Age of root directories", showing=True) and
                not zd.find_all(win, role="panel", name="Types selection", showing=True))

    def test_cleanup_of_root_folders_driven_by_the_keyboard(self):
        loc = self.path("old-backups")
        zd.make_tree(loc, {"2023/a.txt": "1", "2024/b.txt": "2", "today/c.txt": "3"})
        month_ago = time.time() - 30 * 86400
        for rel in ("2023/a.txt", "2024/b.txt", "2023", "2024"):
            os.utime(os.path.join(loc, rel), (month_ago, month_ago))
        cuj = write_ini(self.path("old.cuj"), "Cleanup", {
            "Directory": loc, "Mode": 1, "TimeCount": 10, "Subject": 0})
        prog = self.start("-edit", cuj)
        app = prog.app()
        win = zd.window(app, "Clean up backup directory")
        files = zd.find(win, role="radio button", name="Files")
        roots = zd.find(win, role="radio button", name="Root directories")
        self.assertFalse(self.root_layout(win))

        # Chosen through its accessible action, and back.
        zd.click(roots)
        zd.wait_until(lambda: self.root_layout(win), 10, "the root folder layout")
        zd.click(files)
        zd.wait_until(lambda: not self.root_layout(win), 10, "the file layout")

        # Chosen by the keyboard: Tab to the radio buttons (side by side),
        # Right to the next.
        tab_to(files)
        press_key(KEY_RIGHT)
        zd.wait_until(lambda: has_state(roots, pyatspi.STATE_CHECKED), 10, "Root directories chosen")
        zd.wait_until(lambda: self.root_layout(win), 10, "the root folder layout")

        start = zd.find(win, role="push button", name_part="selected directories")
        tab_to(start)
        press_key(KEY_SPACE)
        question = zd.window(app, "Delete", timeout=60)
        listed = zd.find(question, name="Files", role="tree", timeout=30)
        def names():
            return sorted(zd.name_of(c) for c in zd.find_all(listed, role="table cell")
                          if zd.name_of(c) in ("2023", "2024", "today"))
        zd.wait_until(lambda: names() == ["2023", "2024"], 30, "the old root folders listed")
        # 2024 unticked with Space on its row, then Yes reached by Tab.
        tab_to(listed)
        def on_row(name):
            for cell in zd.find_all(listed, role="table cell", name=name):
                if has_state(cell, pyatspi.STATE_FOCUSED):
                    return True
            press_key(KEY_DOWN)
            return False
        zd.wait_until(lambda: on_row("2024"), 20, "2024 the current row", interval=0.5)
        press_key(KEY_SPACE)
        zd.wait_until(lambda: not has_state(zd.find(listed, role="table cell", name="2024"),
                                            pyatspi.STATE_CHECKED), 10, "2024 unticked")
        self.assertTrue(has_state(zd.find(listed, role="table cell", name="2023"), pyatspi.STATE_CHECKED))
        tab_to(zd.find(question, role="push button", name="Yes"))
        press_key(KEY_SPACE)
        zd.wait_until(lambda: not os.path.exists(os.path.join(loc, "2023")), 60, "2023 deleted")
        self.assertEqual(sorted(os.listdir(loc)), ["2024", "today"])
        self.assertTrue(os.path.exists(os.path.join(loc, "2024", "b.txt")))
        self.assertTrue(os.path.exists(os.path.join(loc, "today", "c.txt")))
        # The end state takes the keyboard: "Done" is pressed with Space.
        done = zd.find(app, role="push button", name="Done", timeout=60)
        zd.wait_until(lambda: has_state(done, pyatspi.STATE_FOCUSED), 20, "Done has the keyboard focus")
        press_key(KEY_SPACE)
        zd.wait_until(lambda: not zd.find_all(app, role="push button", name="Done", showing=True), 20,
                      "the progress window closed by its button")
        self.assertTrue(zd.find_all(win, role="radio button", name="Root directories", showing=True))


if __name__ == "__main__":
    unittest.main()
