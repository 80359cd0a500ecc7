"""The restore and verify windows as a desktop user drives them: a restore
task edited in its window, saved and run, judged by the restored files; a
restore task made with "New" on the tools page from the backup task shown,
saved and run; a verify started from the backup editor's "Verify backup
...", judged by what it reports about a backed-up file with one byte
changed."""

import os
import subprocess
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402,F401  (after zvdesktop, which quiets its warnings)
from test_main_pages import page_button
from test_main_window import write_settings


def write_unicode_ini(path, lines):
    """An INI file as the program writes it: UTF-16LE with a byte-order mark."""
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


def read_unicode_ini(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-16")


class TaskDialogs(zd.DesktopTest):

    FILES = {"letter.txt": "Dear reader\n" * 50,
             "tax/2025.csv": "1,2,3\n" * 400,
             "photos/cat.raw": "\x01\x02meow" * 900}

    def setUp(self):
        super().setUp()
        write_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), [])
        zd.make_tree(self.path("papers"), self.FILES)
        # One folder without path: the backup folder holds the files of the
        # source folder as they are.
        self.task = zd.write_task(self.path("daily.buj"), self.path("vault"), self.path("papers"),
                                  dest_mode=2)
        run = subprocess.run([zd.program(), "-force", "-prompt:quiet", self.task], env=self.env,
                             cwd=self.dir, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertTrue(os.path.exists(self.path("vault", "letter.txt")), os.listdir(self.path("vault")))

    @staticmethod
    def group_field(win, group):
        """The editable text of the folder list shown in a group of the window
        (a combo box that holds a text is named by that text)."""
        def look():
            for panel in zd.find_all(win, role="panel", name=group, showing=True):
                for combo in zd.find_all(panel, role="combo box", showing=True):
                    inner = zd.find_all(combo, role="text")
                    if inner:
                        return inner[0]
            return None
        return zd.wait_until(look, what="the folder field of %r" % group)

    @staticmethod
    def field(win, name):
        """The editable text of the combo box or field with this name."""
        def look():
            for hit in zd.find_all(win, name=name, showing=True):
                if zd.role_name(hit) == "text":
                    return hit
                inner = zd.find_all(hit, role="text")
                if inner:
                    return inner[0]
            return None
        return zd.wait_until(look, what="the field %r" % name)

    @staticmethod
    def press_when_enabled(win, name):
        """The window takes input again once its run is over."""
        button = zd.find(win, role="push button", name=name)
        zd.wait_until(lambda: zd.is_enabled(button), what="%r enabled" % name)
        zd.click(button)

    @staticmethod
    def start_restore_and_confirm(app, win):
        """Starts the restore of win and answers its confirmation list "Yes"."""
        zd.click(zd.find(win, role="push button", name_part="start restore"))
        TaskDialogs.confirm_restore(app)

    @staticmethod
    def confirm_restore(app):
        """Answers the confirmation list of a restore just started "Yes"."""
        def confirmation():
            for other in zd.windows(app):
                if zd.find_all(other, name="Files", role="tree", showing=True):
                    return other
            return None
        question = zd.wait_until(confirmation, timeout=60, what="the confirmation of the restore")
        zd.click(zd.find(question, role="push button", name="Yes"))

    def finish_run(self, app):
        """Presses "Done" on the end state of the run's progress window and
        gives the texts the window showed."""
        done = zd.find(app, role="push button", name="Done", timeout=120)
        progress = done
        while progress is not None and zd.role_name(progress) not in ("dialog", "frame", "window"):
            progress = progress.parent
        texts = [zd.name_of(a) for a in zd.find_all(progress or app, role="label")]
        zd.click(done)
        return texts

    def test_restore_task_edited_saved_and_run_restores_equal_files(self):
        rsj = self.path("papers-back.rsj")
        write_unicode_ini(rsj, ["[Restore]", "Source=%s" % self.path("vault")])
        prog = self.start("-edit", rsj)
        app = prog.app()
        win = zd.window(app, "Restore files from backup")
        self.assertIn(self.path("vault"), zd.text(self.group_field(win, "Restore from")))

        zd.click(zd.find(win, role="radio button", name="Selected directory"))
        zd.type_text(self.group_field(win, "Restore to"), self.path("restored"))
        zd.click(zd.find(win, role="radio button", name="all existing files"))
        zd.click(zd.find(win, role="push button", name="Save"))
        zd.wait_until(lambda: "restored" in read_unicode_ini(rsj), what="the saved task")

        # The run shows what it is about to restore and waits for "Yes".
        self.start_restore_and_confirm(app, win)
        self.finish_run(app)
        same, diff = zd.same_tree(self.path("papers"), self.path("restored"))
        self.assertTrue(same, diff)

        # The saved task restores the same files without a window.
        run = subprocess.run([zd.program(), "-restore", "-prompt:quiet", rsj], env=self.env,
                             cwd=self.dir, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        # Saved and run, the task has no changes to ask about: the window closes.
        self.press_when_enabled(win, "Close")
        self.assertEqual(prog.wait(30), 0, prog.output())

    def test_new_restore_task_from_the_backup_task_restores_equal_files(self):
        write_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), [self.task])
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.click(page_button(main, "Tools"))
        zd.click(page_button(main, "Restore"))
        zd.click(zd.find(main, role="push button", name="New"))

        # The new task restores the backup of the task shown on the backups
        # page; the user sends the files to a folder of their own.
        win = zd.window(app, "Restore files from backup")
        self.assertIn(self.path("vault"), zd.text(self.group_field(win, "Restore from")))
        self.assertEqual(zd.text(self.group_field(win, "Restore to")), self.path("papers"))
        zd.type_text(self.group_field(win, "Restore to"), self.path("restored"))
        zd.click(zd.find(win, role="push button", name="Save as ..."))
        save = zd.window(app, "Save restore task")
        rsj = self.path("from-daily.rsj")
        zd.type_text(self.field(save, "File name:"), rsj)
        zd.click(zd.find(save, role="push button", name="Save"))
        zd.wait_until(lambda: os.path.exists(rsj), what="the restore task file")

        self.start_restore_and_confirm(app, win)
        self.finish_run(app)
        same, diff = zd.same_tree(self.path("papers"), self.path("restored"))
        self.assertTrue(same, diff)

        # Closed, the window hands the task to the tools page, which lists it.
        self.press_when_enabled(win, "Close")
        restores = zd.find(main, role="list", name="My restore tasks")
        zd.wait_until(lambda: rsj in zd.item_names(restores), what="the new task in the list")

    def test_verify_from_the_editor_reports_a_changed_byte(self):
        copy = self.path("vault", "tax", "2025.csv")
        with open(copy, "r+b") as f:
            f.seek(700)
            byte = f.read(1)
            f.seek(700)
            f.write(bytes([byte[0] ^ 0x01]))
        prog = self.start("-edit", self.task)
        app = prog.app()
        editor = zd.window(app, "Configure backup task")
        zd.click(zd.find(editor, role="push button", name="Verify backup ..."))
        win = zd.window(app, "Verify backed-up files")
        self.assertEqual(zd.text(self.group_field(win, "Verification of")), self.path("vault"))
        self.assertEqual(zd.text(self.group_field(win, "Compare to")), self.path("papers"))

        zd.click(zd.find(win, role="push button", name="Verify files"))
        texts = self.finish_run(app)
        self.assertTrue(any("1 error" in t for t in texts), texts)

        # Saved, the task finds the same difference without a window: exit
        # code 4, the file named on the terminal or in the log.
        self.press_when_enabled(win, "Save as ...")
        save = zd.window(app, "Save verify task")
        vfj = self.path("check.vfj")
        zd.type_text(self.field(save, "File name:"), vfj)
        zd.click(zd.find(save, role="push button", name="Save"))
        zd.wait_until(lambda: os.path.exists(vfj), what="the verify task file")
        run = subprocess.run([zd.program(), "-verify", "-prompt:quiet", vfj], env=self.env,
                             cwd=self.dir, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 4, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
