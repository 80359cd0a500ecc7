"""The main window's pages "Backup schedules" and "Tools" as a desktop user
drives them: a slot set on the schedules page runs under "zembra -auto" at
its time, and the tools page runs a restore and a verify task written by
hand."""

import datetime
import os
import time
import unittest

import pyatspi

import zvdesktop as zd


def write_settings(path, lines):
    """A settings file (UTF-16LE, as the program writes it)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


def read_settings(path):
    with open(path, "rb") as f:
        data = f.read()
    for encoding in ("utf-16", "utf-8-sig"):
        try:
            return data.decode(encoding)
        except UnicodeDecodeError:
            continue
    return data.decode("latin-1")


def press(*keysyms):
    """Keys pressed and released one after the other, where the focus is."""
    for keysym in keysyms:
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        time.sleep(0.15)


KEY_DOWN, KEY_RETURN = 0xff54, 0xff0d


def page_button(win, name):
    """A button of the page bar or the tools page: one choice of a set."""
    return zd.wait_until(lambda: (zd.find_all(win, role="radio button", name=name, showing=True) or [None])[0],
                         what="the page button %r" % name)


class MainPages(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")

    def main_window(self, prog):
        app = prog.app()
        return app, zd.window(app, "Control Panel")

    def test_a_slot_set_on_the_schedules_page_runs_under_auto(self):
        source = self.path("alpha-src")
        zd.make_tree(source, {"a.txt": "alpha\n", "deep/x.txt": "x" * 3000})
        task = zd.write_task(self.path("alpha.buj"), self.path("dest"), source)
        write_settings(self.settings, ["[MyBackup]", "Count=1", "Task0=%s" % task])
        prog = self.start()
        app, win = self.main_window(prog)
        zd.click(page_button(win, "Time schedules"))
        zd.find(win, role="label", name="Backup schedules (Automatic backups)")

        # The slot takes the task file from the file dialog.
        zd.click(zd.find(win, role="push button", name="Select"))
        dialog = zd.window(app, "Select backup task")
        zd.type_text(zd.labelled(dialog, "File name:"), task)
        zd.click(zd.find(dialog, role="push button", name="Open"))
        zd.wait_until(lambda: not zd.is_showing(dialog), what="the file dialog closed")

        # A minute boundary must not pass between reading the clock and the
        # slot's time: wait for the start of a fresh minute when it is close.
        if datetime.datetime.now().second > 45:
            time.sleep(61 - datetime.datetime.now().second)
        # The start mode's list opens and takes the keys (a pop-up holds the
        # keyboard): three down from "Never" is "Daily at selected time".
        start = zd.labelled(win, "Start:")
        zd.click(start)
        zd.wait_until(lambda: zd.find_all(app, role="list item", name="Daily at selected time", showing=True),
                      what="the start modes")
        press(KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RETURN)
        zd.wait_until(lambda: zd.name_of(start) == "Daily at selected time", what="the start mode chosen")
        picker = zd.labelled(win, "at")
        due = datetime.datetime.now().replace(second=0, microsecond=0) + datetime.timedelta(minutes=1)
        zd.type_text(picker, due.strftime("%H:%M"))
        zd.wait_until(lambda: zd.text(picker) == due.strftime("%H:%M"), what="the time %s" % due)

        # The slot is in the settings file at once, where "-auto" reads it.
        def stored():
            text = read_settings(self.settings)
            return "[AutoTask0]" in text and task in text
        zd.wait_until(stored, what="the slot in the settings file")
        prog.stop()
        auto = self.start("-auto")
        target = os.path.join(self.path("dest"), "alpha-src")
        zd.wait_until(lambda: zd.same_tree(source, target)[0], timeout=180,
                      what="the slot's backup at %s" % due.strftime("%H:%M"))
        self.assertGreaterEqual(datetime.datetime.now(), due)
        auto.stop()

    def tools_window(self, restores, verifies):
        lines = ["[MyRestore]", "Count=%d" % len(restores)]
        lines += ["Task%d=%s" % (i, t) for i, t in enumerate(restores)]
        lines += ["[MyVerify]", "Count=%d" % len(verifies)]
        lines += ["Task%d=%s" % (i, t) for i, t in enumerate(verifies)]
        write_settings(self.settings, lines)
        prog = self.start()
        app, win = self.main_window(prog)
        zd.click(page_button(win, "Tools"))
        return prog, app, win

    @staticmethod
    def question(app, main):
        """The shown window of app beside main that offers "Yes"."""
        def look():
            for win in zd.windows(app):
                if win != main and zd.find_all(win, role="push button", name="Yes", showing=True):
                    return win
            return None
        return zd.wait_until(look, what="the question")

    def done(self, prog):
        """The "Done" button of the run's own progress window."""
        return zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                             what="the end of the run")

    def test_the_tools_page_runs_a_restore_and_a_verify_task(self):
        backup = self.path("backup")
        zd.make_tree(backup, {"letters/a.txt": "alpha\n", "letters/deep/b.txt": "beta\n" * 500,
                              "photo.raw": "p" * 20000})
        restored = self.path("restored")
        restore = self.path("letters.rsj")
        with open(restore, "w", encoding="utf-8-sig") as f:
            f.write("[Restore]\nSource=%s\nDestDir=%s\nOverwrite=0\nLogFile=2\nLogName=%s\n"
                    % (backup, restored, self.path("restore.log")))
        reference = self.path("reference")
        zd.make_tree(reference, {"letters/a.txt": "alpha\n", "letters/deep/b.txt": "beta\n" * 500,
                                 "photo.raw": "q" * 20000})
        verify = self.path("check.vfj")
        with open(verify, "w", encoding="utf-8-sig") as f:
            f.write("[Verify]\nSource=%s\nDestDir=%s\nOrigin=0\nLogFile=2\nLogName=%s\n"
                    % (backup, reference, self.path("verify.log")))
        prog, app, win = self.tools_window([restore], [verify])

        # Restore: the panel describes the task, Start runs it.
        restores = zd.find(win, role="list", name="My restore tasks")
        zd.select_item(restores, restore)
        self.assertEqual(zd.text(zd.find(win, role="text", name="Task:")), "letters")
        zd.click(zd.find(win, role="push button", name="Start"))
        # The run shows what it is about to restore and waits for "Yes".
        zd.click(zd.wait_until(lambda: zd.button_of_other_program("Yes", prog.pid), timeout=90,
                               what="the confirmation of the restore"))
        zd.click(self.done(prog))
        zd.wait_until(lambda: zd.same_tree(backup, restored)[0], what="the restored files")
        same, diff = zd.same_tree(backup, restored)
        self.assertTrue(same, diff)

        # Verify: asked first, then the run finds the file that differs.
        zd.click(page_button(win, "Verify"))
        zd.select_item(zd.find(win, role="list", name="My verify tasks"), verify)
        start = zd.find(win, role="push button", name="Start")
        zd.wait_until(lambda: zd.is_enabled(start), what="Start enabled after the restore")
        zd.click(start)
        question = self.question(app, win)
        zd.click(zd.find(question, role="push button", name="Yes"))
        zd.click(self.done(prog))
        zd.wait_until(lambda: os.path.exists(self.path("verify.log")), what="the verify log")
        with open(self.path("verify.log"), encoding="utf-8-sig") as log:
            text = log.read()
        self.assertIn("photo.raw", text)
        self.assertIn("  *** ", text)
        self.assertNotIn("a.txt", "".join(l for l in text.splitlines() if "***" in l))


if __name__ == "__main__":
    unittest.main()
