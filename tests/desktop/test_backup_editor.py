"""The backup editor as a desktop user drives it from the main window: a new
task made with the folder picker and saved, an existing task given another
destination, a task that takes only the text files of its source, a report
mail set in the editor; each judged by what a backup run of the saved task
writes or sends."""

import glob
import os
import socket
import subprocess
import time
import unittest
import zipfile

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
from test_main_window import write_settings
from test_new_task_wizard import read_task


press_key = zd.press_key


def open_page(editor, page, shown):
    """Clicks a page tab until the page shows the control named shown: on a
    loaded machine a click may come before the tab takes clicks."""
    def look():
        hits = zd.find_all(editor, name=shown, showing=True)
        if not hits:
            zd.click(zd.find(editor, role="page tab", name=page))
        return hits
    zd.wait_until(look, timeout=90, interval=5, what="the page %r" % page)


KEY_DOWN = 0xff54
KEY_SPACE = 0x20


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
        # "New" opens the editor itself, not the wizard.
        write_settings(self.settings, [], extra=("[Config]", "UseWizard=0"))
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

        open_page(editor, "Task settings", "Zip archive(s)")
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
        write_settings(self.settings, [task], extra=("[Config]", "UseWizard=0"))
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


    def focus_and_press(self, acc, *keys):
        acc.queryComponent().grabFocus()
        time.sleep(0.5)
        for key in keys:
            press_key(key)
            time.sleep(0.1)

    def test_the_text_files_chosen_on_the_types_page_are_what_the_run_copies(self):
        zd.make_tree(self.path("notes"), {"today.txt": "fresh\n", "old.txt": "stale\n", "table.csv": "1,2\n",
                                          "skip/inside.txt": "left out\n", "keep/deep.txt": "kept\n",
                                          "keep/older.txt": "stale too\n"})
        for old in ("old.txt", "keep/older.txt"):
            subprocess.run(["touch", "-d", "30 days ago", self.path("notes", old)], check=True)
        # "New" opens the editor itself, not the wizard.
        write_settings(self.settings, [], extra=("[Config]", "UseWizard=0"))
        prog = self.start()
        app, win = self.main_window(prog)
        zd.click(zd.find(win, role="push button", name="New"))
        editor = zd.window(app, "Configure backup task")
        self.type_into_field(editor, "Backup destination:", self.path("vault"))
        zd.click(zd.find(editor, role="push button", name="Select and add directory to task ..."))
        picker = zd.window(app, "Select directory to be backed up")
        self.type_into_field(picker, "Directory:", self.path("notes"))
        zd.click(zd.find(picker, role="push button", name="OK"))
        sources = zd.find(editor, role="list", name="List of directories to be backed up")
        zd.wait_until(lambda: any(self.path("notes") in n for n in zd.item_names(sources)),
                      what="the source in the list: %s" % zd.item_names(sources))

        # "Types": only text files.
        zd.click(zd.find(editor, role="page tab", name="Types"))
        included = zd.find(editor, name="Back up only these file types")
        zd.wait_until(lambda: zd.find_all(included, name="CSV"), what="the types counted")
        zd.select_item(included, "CSV")
        zd.click(zd.find(editor, role="push button", name="Exclude selected file types"))
        excluded = zd.find(editor, name="Never back up these file types")
        zd.wait_until(lambda: zd.find_all(excluded, name="CSV"), what="CSV left out")

        zd.click(zd.find(editor, role="push button", name="Save as ..."))
        save = zd.window(app, "Save current task")
        task = self.path("notes.buj")
        self.type_into_field(save, "File name:", task)
        zd.click(zd.find(save, role="push button", name="Save"))
        zd.wait_until(lambda: os.path.exists(task), what="the task file")
        zd.click(zd.find(editor, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed")

        self.run_backup(prog, win, task)
        def copied():
            found = []
            for root, _dirs, files in os.walk(self.path("vault")):
                for name in files:
                    rel = os.path.relpath(os.path.join(root, name), self.path("vault"))
                    if not rel.startswith("Zembra") and not name.endswith(".ts"):
                        found.append(rel)
            return sorted(found)
        zd.wait_until(lambda: copied(), what="files in the destination")
        tails = sorted(os.path.join(*p.split(os.sep)[-2:]) if "keep" in p or "skip" in p else os.path.basename(p)
                       for p in copied())
        self.assertEqual(tails, ["keep/deep.txt", "keep/older.txt", "old.txt", "skip/inside.txt", "today.txt"],
                         copied())

    def test_a_hand_written_task_is_counted_as_the_editor_shows_it(self):
        # Two sources and no counts, as a person writes a task by hand; the
        # preferences do not ask for a scan at every opening: the source
        # shown is counted all the same, its types listed.
        zd.make_tree(self.path("tables"), {"sums.csv": "1,2\n"})
        task = self.path("hand.buj")
        with open(task, "w", encoding="utf-8-sig") as f:
            f.write("\n".join(["[Global]", "Destination=%s" % self.path("dest"), "DestMode=3", "DirCount=2", "",
                               "[Dir000]", "Source=%s" % self.path("papers"), "",
                               "[Dir001]", "Source=%s" % self.path("tables"), ""]))
        write_settings(self.settings, [task], extra=("[Config]", "UseWizard=0", "ScanDir=0"))
        prog = self.start()
        app, win = self.main_window(prog)
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), task)
        zd.click(zd.find(win, role="push button", name="Edit"))
        editor = zd.window(app, "Configure backup task")
        open_page(editor, "Types", "Back up only these file types")
        included = zd.find(editor, name="Back up only these file types")
        zd.wait_until(lambda: zd.find_all(included, name="TXT") and zd.find_all(included, name="CSV"),
                      what="the first source's types counted")

    def test_a_placeholder_source_stored_types_saved_into_the_slot_and_started_here(self):
        # The new source is written with a placeholder for the documents folder.
        projects = os.path.join(self.home, "Documents", "Projects")
        zd.make_tree(projects, {"plan.txt": "step by step\n" * 400, "photo.jpg": "pixels " * 400,
                                "old/archive.zip": "packed " * 400})
        old = self.path("papers.buj")
        lines = ["[Global]", "Destination=%s" % self.path("vault"), "DestMode=4", "Compress=1",
                 "ZipName=papers", "NoCompTypes=#", "RawQuotes=1", "DirCount=1", "",
                 "[Dir000]", "Enabled=1", "Source=%s" % self.path("papers"), "Filter=*", "ExtFilter=*", ""]
        with open(old, "w", encoding="utf-8-sig") as f:
            f.write("\n".join(lines))
        # Automatic backup 2 runs the old file (the program reads as many
        # slots as TaskCount says).
        write_settings(self.settings, [old], extra=("[Config]", "UseWizard=0", "TaskCount=16",
                                                    "[AutoTask1]", "Name=%s" % old, "Caption=papers", "Mode=0"))
        prog = self.start()
        app, win = self.main_window(prog)
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), old)
        zd.click(zd.find(win, role="push button", name="Edit"))
        editor = zd.window(app, "Configure backup task")

        sources = zd.find(editor, role="list", name="List of directories to be backed up")
        zd.select_item(sources, zd.wait_until(lambda: next((n for n in zd.item_names(sources)
                                                              if self.path("papers") in n), None),
                                              what="the old source listed"))
        zd.click(zd.find(editor, role="push button", name="Replace selected directory ..."))
        replace = zd.window(app, "Select directory to be backed up")
        self.type_into_field(replace, "Directory to be backed up", "%perspath%/Projects")
        zd.click(zd.find(replace, role="push button", name="OK"))
        # The list shows the source as stored, with its placeholder.
        zd.wait_until(lambda: any(n.startswith("%perspath%/Projects") for n in zd.item_names(sources)),
                      what="the placeholder's source in the list")

        zd.click(zd.find(editor, role="page tab", name="Task settings"))
        zd.click(zd.find(editor, role="push button", name="Select file types not to be compressed"))
        types = zd.window(app, "File types not to be compressed")
        for typed in ("ZIP", "JPG"):
            zd.click(zd.find(types, role="push button", name="Add"))
            entry = zd.window(app, "Add item")
            zd.type_text(zd.find(entry, role="text"), typed)
            zd.click(zd.find(entry, role="push button", name="OK"))
            zd.wait_until(lambda: not zd.is_showing(entry), what="the type %s taken" % typed)
        zd.click(zd.find(types, role="push button", name="OK"))
        shown = zd.find(editor, name="File types not to be compressed")
        zd.wait_until(lambda: zd.item_names(shown) == ["JPG", "ZIP"],
                      what="the types shown: %s" % zd.item_names(shown))

        zd.click(zd.find(editor, role="push button", name="Save as ..."))
        save = zd.window(app, "Save current task")
        task = self.path("projects.buj")
        self.type_into_field(save, "File name:", task)
        zd.click(zd.find(save, role="push button", name="Save"))
        question = self.dialog_with(app, "push button", "Yes")
        zd.click(zd.find(question, role="push button", name="Yes"))
        zd.wait_until(lambda: os.path.exists(task), what="the task file")
        self.assertEqual(read_task(task)["Global"].get("NoCompTypes"), "JPG,ZIP")
        zd.wait_until(lambda: read_task(self.settings).get("AutoTask1", {}).get("Name") == task,
                      what="the slot naming the new file: %s" % read_task(self.settings).get("AutoTask1"))

        zd.click(zd.find(editor, role="push button", name="Start backup"))
        done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=90,
                             what="the end of the run")
        zd.click(done)
        archives = zd.wait_until(lambda: glob.glob(os.path.join(self.path("vault"), "**", "*.zip"),
                                                   recursive=True), what="the archive")
        self.assertEqual(len(archives), 1, archives)
        expected = {"plan.txt": zipfile.ZIP_DEFLATED, "photo.jpg": zipfile.ZIP_STORED,
                    "archive.zip": zipfile.ZIP_STORED}
        with zipfile.ZipFile(archives[0]) as archive:
            kinds = {os.path.basename(info.filename): info.compress_type for info in archive.infolist()
                     if os.path.basename(info.filename) in expected}
            self.assertEqual(archive.testzip(), None)
        self.assertEqual(kinds, expected, kinds)
        self.assertEqual(read_task(task)["Dir000"].get("Source"), "%perspath%/Projects")

    def test_a_program_after_the_run_and_the_report_mail_set_in_the_editor(self):
        from aiosmtpd.controller import Controller

        received = []

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                received.append(envelope)
                return "250 OK"

        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        controller = Controller(Handler(), hostname="127.0.0.1", port=port)
        controller.start()
        self.addCleanup(controller.stop)

        marker = self.path("after-ran")
        script = self.path("after.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\necho done > '%s'\n" % marker)
        os.chmod(script, 0o755)
        task = self.path("papers.buj")
        lines = ["[Global]", "Destination=%s" % self.path("vault"), "DestMode=3", "RawQuotes=1", "DirCount=1",
                 "PostCommand=%s" % script, "PostWait=8192", "PostConditions=0", "",
                 "[Dir000]", "Enabled=1", "Source=%s" % self.path("papers"), "Filter=*", "ExtFilter=*", ""]
        with open(task, "w", encoding="utf-8-sig") as f:
            f.write("\n".join(lines))
        write_settings(self.settings, [task], extra=("[Config]", "UseWizard=0"))
        prog = self.start()
        app, win = self.main_window(prog)
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), task)
        zd.click(zd.find(win, role="push button", name="Edit"))
        editor = zd.window(app, "Configure backup task")

        zd.click(zd.find(editor, role="page tab", name="Other options"))
        after = zd.find(editor, role="check box", name="After backup")
        self.assertTrue(after.getState().contains(pyatspi.STATE_CHECKED))
        zd.click(zd.find(editor, role="check box", name="Send mail after backup"))
        mail = zd.window(app, "E-Mail configuration")
        self.type_into_field(mail, "SMTP server:", "127.0.0.1")
        zd.find(mail, role="spin button", name_part="Port").queryValue().currentValue = port
        self.type_into_field(mail, "User name:", "zembra")
        self.type_into_field(mail, "Sender:", "zembra@example.org")
        zd.click(zd.find(mail, role="push button", name="Add..."))
        address = zd.window(app, "New mail recipient")
        self.type_into_field(address, "Address:", "anna@example.org")
        zd.click(zd.find(address, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(address), what="the address dialog closed")
        zd.click(zd.find(mail, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(mail), what="the mail settings closed")
        zd.wait_until(lambda: zd.find(editor, role="check box", name="Send mail after backup")
                      .getState().contains(pyatspi.STATE_CHECKED), what="the mail switched on")

        zd.click(zd.find(editor, role="push button", name="Save"))
        def saved():
            with open(task, encoding="utf-16-le") as f:
                return "anna@example.org" in f.read()
        zd.wait_until(saved, what="the mail settings in the task file")
        zd.click(zd.find(editor, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed")

        self.run_backup(prog, win, task)
        zd.wait_until(lambda: os.path.exists(marker), timeout=60, what="the program after the run")
        zd.wait_until(lambda: received, timeout=60, what="the report mail")
        self.assertIn("anna@example.org", received[0].rcpt_tos)
        self.assertEqual(received[0].mail_from, "zembra@example.org")


if __name__ == "__main__":
    unittest.main()
