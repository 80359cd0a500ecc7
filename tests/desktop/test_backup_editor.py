"""The backup editor as a desktop user drives it from the main window: a new
task made with the folder picker and saved, an existing task given another
destination; each judged by what a backup run of the saved task writes."""

import glob
import os
import subprocess
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
from test_main_window import write_settings


class BackupEditor(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        zd.make_tree(self.path("papers"), {"letter.txt": "Dear reader\n" * 50,
                                           "tax/2025.csv": "1,2,3\n" * 400})

    def main_window(self, prog):
        app = prog.app()
        return app, zd.window(app, "Control Panel")

    @staticmethod
    def dialog_with(app, role, name):
        """The shown window of app holding a control of that role and name."""
        def look():
            for win in zd.windows(app):
                if zd.find_all(win, role=role, name=name, showing=True):
                    return win
            return None
        return zd.wait_until(look, what="a window with %s %r" % (role, name))

    def run_backup(self, prog, win, task):
        tasks = zd.find(win, role="list", name="My backup tasks")
        zd.wait_until(lambda: task in zd.item_names(tasks), what="%s listed: %s" % (task, zd.item_names(tasks)))
        zd.select_item(tasks, task)
        zd.click(zd.find(win, role="push button", name_part="Start backup"))
        done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                             what="the end of the run")
        zd.click(done)

    @staticmethod
    def field(win, label):
        """The editable text a label names (a field, or the field of a combo
        box), found through the label's "label for" relation."""
        def editable(acc):
            role = zd.role_name(acc)
            if role in ("text", "password text"):
                return acc
            if role == "combo box":
                inner = zd.find_all(acc, role="text")
                return inner[0] if inner else None
            return None

        def look():
            for hit in zd.find_all(win, role="label", name=label, showing=True):
                for relation in hit.getRelationSet():
                    if relation.getRelationType() != pyatspi.RELATION_LABEL_FOR:
                        continue
                    for i in range(relation.getNTargets()):
                        target = editable(relation.getTarget(i))
                        if target is not None:
                            return target
            for hit in zd.find_all(win, name=label, showing=True):
                target = editable(hit)
                if target is not None:
                    return target
            return None
        return zd.wait_until(look, what="the field %r" % label)

    def type_into_field(self, win, label, value):
        zd.type_text(self.field(win, label), value)

    def test_new_task_with_the_folder_picker_encrypted_zip_saved_and_run(self):
        # "New" makes the task in the editor itself, not in the wizard.
        write_settings(self.settings, [], extra=["[Config]", "UseWizard=0"])
        prog = self.start()
        app, win = self.main_window(prog)
        zd.click(zd.find(win, role="push button", name="New"))
        editor = zd.window(app, "Configure backup task")

        self.type_into_field(editor, "Backup destination:", self.path("vault"))
        # The source comes from the folder picker: its field takes the folder.
        zd.click(zd.find(editor, role="push button", name="Select and add directory to task ..."))
        picker = zd.window(app, "Select directory to be backed up")
        self.type_into_field(picker, "Directory:", self.path("papers"))
        zd.click(zd.find(picker, role="push button", name="OK"))
        sources = zd.find(editor, role="list", name="List of directories to be backed up")
        zd.wait_until(lambda: any(self.path("papers") in n for n in zd.item_names(sources)),
                      what="the source in the list: %s" % zd.item_names(sources))

        zd.click(zd.find(editor, role="page tab", name="Task settings"))
        zd.click(zd.find(editor, role="radio button", name="Zip archive(s)"))
        zd.click(zd.find(editor, role="radio button", name="Separated by root directory"))
        zd.click(zd.find(editor, role="check box", name="Encrypt files"))
        zd.click(zd.find(editor, role="check box", name="Use fixed password"))
        password = "Secr3t-Lantern-42"
        box = zd.window(app, "File encryption")
        for field in zd.find_all(box, role="password text"):
            zd.type_text(field, password)
        zd.click(zd.find(box, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(box), what="the password dialog closed")

        zd.click(zd.find(editor, role="push button", name="Save as ..."))
        # A fixed password is kept, changed or dropped for the new file.
        question = self.dialog_with(app, "push button", "Retain")
        zd.click(zd.find(question, role="push button", name="Retain"))
        save = zd.window(app, "Save current task")
        task = self.path("papers-vault.buj")
        self.type_into_field(save, "File name:", task)
        zd.click(zd.find(save, role="push button", name="Save"))
        zd.wait_until(lambda: os.path.exists(task), what="the task file")
        zd.click(zd.find(editor, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed")

        with open(task, "rb") as f:
            self.assertNotIn(password.encode("utf-16-le"), f.read())
        self.run_backup(prog, win, task)
        archives = zd.wait_until(lambda: glob.glob(os.path.join(self.path("vault"), "**", "*.zip"),
                                                   recursive=True), what="the archive")
        self.assertEqual(len(archives), 1, archives)
        check = subprocess.run(["7z", "t", "-p" + password, archives[0]], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("letter.txt", subprocess.run(["7z", "l", "-p" + password, archives[0]],
                                                   capture_output=True, text=True).stdout)
        wrong = subprocess.run(["7z", "t", "-pwrong", archives[0]], capture_output=True, text=True)
        self.assertNotEqual(wrong.returncode, 0)

    def test_existing_task_gets_another_destination(self):
        task = zd.write_task(self.path("papers.buj"), self.path("old-dest"), self.path("papers"))
        write_settings(self.settings, [task])
        prog = self.start()
        app, win = self.main_window(prog)
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), task)
        zd.click(zd.find(win, role="push button", name="Edit"))
        editor = zd.window(app, "Configure backup task")
        self.assertEqual(zd.text(self.field(editor, "Backup destination:")), self.path("old-dest"))
        self.type_into_field(editor, "Backup destination:", self.path("new-dest"))
        zd.click(zd.find(editor, role="push button", name="Save"))
        def saved():
            with open(task, encoding="utf-16-le") as f:
                return self.path("new-dest") in f.read()
        zd.wait_until(saved, what="the new destination in the task file")
        zd.click(zd.find(editor, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed")

        self.run_backup(prog, win, task)
        target = os.path.join(self.path("new-dest"), "papers")
        zd.wait_until(lambda: os.path.isdir(target), what="the copies")
        same, diff = zd.same_tree(self.path("papers"), target)
        self.assertTrue(same, diff)
        self.assertFalse(os.path.exists(self.path("old-dest")))


if __name__ == "__main__":
    unittest.main()
