"""The backup editor's selection of folders and files, and its FTPS
destination, as a desktop user drives them: a task that leaves out a
subfolder ticked in the folder tree and takes only recent text files, and a
task whose server, TLS and remote folder come from the FTP dialogs; each
saved, run from the main window, and judged by the files the run leaves at
the destination."""

import os
import time
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
import test_backup_editor
from ftpsserver import FtpsServer, md5_fingerprint
from test_main_window import write_settings

# The helpers of the editor's other desktop tests (imported as functions, so
# the tests of that file do not run twice).
field = test_backup_editor.BackupEditor.field
dialog_with = test_backup_editor.BackupEditor.dialog_with
run_backup = test_backup_editor.BackupEditor.run_backup

KEY_SPACE = 0x20
KEY_DOWN = 0xff54
KEY_RIGHT = 0xff53
KEY_RETURN = 0xff0d
DAY = 86400


press_key = zd.press_key


has_state = zd.has_state


def contents_below(root, folder_name):
    """The files below the folders named folder_name under root, relative to
    such a folder, with their bytes."""
    found = {}
    for folder, _dirs, names in os.walk(root):
        parts = os.path.relpath(folder, root).split(os.sep)
        if folder_name not in parts:
            continue
        below = parts[parts.index(folder_name) + 1:]
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.join(*below, name)] = f.read()
    return found


def files_below(root):
    """The files below root, relative to it, without the run's own files."""
    found = []
    for folder, _dirs, names in os.walk(root):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), root)
            if not rel.startswith("Zembra") and not name.endswith(".ts"):
                found.append(rel)
    return sorted(found)


class EditorSelection(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        # "New" opens the editor itself, not the wizard.
        write_settings(self.settings, [], extra=("[Config]", "UseWizard=0"))

    def new_task_with_source(self, source):
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.click(zd.find(main, role="push button", name="New"))
        editor = zd.window(app, "Configure backup task")
        zd.click(zd.find(editor, role="push button", name="Select and add directory to task ..."))
        picker = zd.window(app, "Select directory to be backed up")
        zd.type_text(field(picker, "Directory:"), source)
        zd.click(zd.find(picker, role="push button", name="OK"))
        sources = zd.find(editor, role="list", name="List of directories to be backed up")
        zd.wait_until(lambda: any(source in n for n in zd.item_names(sources)),
                      what="the source in the list: %s" % zd.item_names(sources))
        return prog, app, main, editor

    def save_as_and_close(self, app, editor, task):
        zd.click(zd.find(editor, role="push button", name="Save as ..."))
        save = zd.window(app, "Save current task")
        zd.type_text(field(save, "File name:"), task)
        zd.click(zd.find(save, role="push button", name="Save"))
        zd.wait_until(lambda: os.path.exists(task), what="the task file")
        zd.click(zd.find(editor, role="push button", name="Close"))
        zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed")

    def tick_folder(self, tree, name):
        """Ticks a folder's box as a keyboard user does: the row made the
        current one, then Space. Looked up anew after each step, since the
        tree is filled again when the tags change."""
        row = self.select_row(tree, name)
        selected = [zd.name_of(a) for a in zd.find_all(tree, role=zd.role_name(row())) if zd.is_selected(a)]
        self.assertEqual(selected, [name])
        # The keyboard goes to the window last clicked in (no window manager
        # hands it over): a click on the row, away from its box, as a person
        # clicks the folder before pressing Space.
        for _ in range(3):
            box = row().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")
            zd.wait_until(lambda: has_state(tree, pyatspi.STATE_FOCUSED), what="the tree focused")
            press_key(KEY_SPACE)
            try:
                return zd.wait_until(lambda: has_state(row(), pyatspi.STATE_CHECKED) and row(),
                                     timeout=10, what="%r ticked" % name)
            except zd.NotFound:
                # A key the busy window did not take: pressed again only
                # while the box is empty, or Space would untick it.
                if has_state(row(), pyatspi.STATE_CHECKED):
                    return row()
        raise zd.NotFound("%r could not be ticked with Space" % name)

    def select_row(self, tree, name):
        """The row named name selected as a screen reader selects it."""
        def row():
            hits = zd.find_all(tree, name=name, showing=True)
            return hits[0] if hits else None
        zd.wait_until(row, what="the row %r" % name)
        if not zd.is_selected(row()):  # the action toggles the selection
            zd.click(row())
        zd.wait_until(lambda: zd.is_selected(row()), what="%r selected" % name)
        return row

    def open_folder(self, tree, name):
        """Opens a folder of a tree from the keyboard: the row selected, the
        window given the keyboard by a click on the row, then Right."""
        row = self.select_row(tree, name)
        for _ in range(3):
            box = row().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")
            zd.wait_until(lambda: has_state(tree, pyatspi.STATE_FOCUSED), what="the tree focused")
            press_key(KEY_RIGHT)
            try:
                return zd.wait_until(lambda: has_state(row(), pyatspi.STATE_EXPANDED), timeout=10,
                                     what="%r opened" % name)
            except zd.NotFound:
                continue
        raise zd.NotFound("%r could not be opened with Right" % name)

    def choose_in_combo(self, app, combo, choice):
        """A choice of a closed combo box, as the keyboard makes it: the
        list opened (it takes the keys), Down to the choice, Return."""
        for _ in range(3):
            zd.click(combo)
            def shown():
                if not zd.find_all(combo, role="list", showing=True):
                    return None  # the list is not open yet
                names = [zd.name_of(a) for a in zd.find_all(combo, role="list item")]
                return names if choice in names else None
            names = zd.wait_until(shown, what="the open list of %r" % zd.name_of(combo))
            current = [zd.name_of(a) for a in zd.find_all(combo, role="list item") if zd.is_selected(a)]
            start = names.index(current[0]) if current else 0
            for _ in range(names.index(choice) - start):
                press_key(KEY_DOWN)
                time.sleep(0.1)
            press_key(KEY_RETURN)
            try:
                return zd.wait_until(lambda: zd.text(combo) == choice or zd.name_of(combo) == choice or
                                     [zd.name_of(a) for a in zd.find_all(combo, role="list item")
                                      if zd.is_selected(a)] == [choice], timeout=10, what="%r chosen" % choice)
            except zd.NotFound:
                continue
        raise zd.NotFound("%r could not be chosen" % choice)

    def test_a_left_out_subfolder_and_recent_text_files_are_what_the_run_copies(self):
        now = time.time()
        zd.make_tree(self.path("notes"), {
            "today.txt": "fresh\n", "week.txt": "six days\n", "old.txt": "stale\n", "table.csv": "1,2\n",
            "skip/inside.txt": "left out\n", "skip/deeper/more.txt": "left out too\n",
            "keep/deep.txt": "kept\n", "keep/older.txt": "stale too\n", "keep/sheet.csv": "3,4\n"})
        ages = {"week.txt": 6, "old.txt": 9, "keep/older.txt": 30, "keep/sheet.csv": 1}
        for rel, days in ages.items():
            stamp = now - days * DAY
            os.utime(self.path("notes", rel), (stamp, stamp))

        prog, app, main, editor = self.new_task_with_source(self.path("notes"))
        zd.type_text(field(editor, "Backup destination:"), self.path("vault"))

        # "Subdirectories": the folder "skip" ticked, which "All except
        # tagged" leaves out.
        zd.click(zd.find(editor, role="page tab", name="Subdirectories"))
        self.assertTrue(has_state(zd.find(editor, role="radio button", name="All except tagged"),
                                  pyatspi.STATE_CHECKED))
        tree = zd.find(editor, name="Select subdirectories")
        self.tick_folder(tree, "skip")
        self.assertFalse(has_state(zd.find(tree, name="keep"), pyatspi.STATE_CHECKED))

        # "Files": only names matching *.txt, and files not older than 7 days.
        zd.click(zd.find(editor, role="page tab", name="Files"))
        zd.click(zd.find(editor, role="push button", name="Settings"))
        names = zd.window(app, "File name filter")
        zd.click(zd.find(names, role="radio button", name="All matching"))
        zd.type_text(field(names, "Filter expressions:"), "*.txt")
        zd.click(zd.find(names, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(names), what="the name filter closed")
        zd.find(editor, name="only *.txt")

        # The box is named by its choice; its group names what it chooses.
        when = zd.find(zd.find(editor, role="panel", name="File time"), role="combo box")
        self.choose_in_combo(app, when, "Not older than")
        days = zd.find(editor, role="spin button", name="Number of days")
        days.queryValue().currentValue = 7
        zd.click(zd.find(editor, role="push button", name="Apply settings"))

        task = self.path("notes.buj")
        self.save_as_and_close(app, editor, task)
        run_backup(self, prog, main, task)
        zd.wait_until(lambda: files_below(self.path("vault")), what="files in the destination")
        # The copies lie below the source's own path at the destination.
        copies = [p.split(os.path.join("notes", ""), 1)[-1] for p in files_below(self.path("vault"))]
        self.assertEqual(sorted(copies), ["keep/deep.txt", "today.txt", "week.txt"],
                         files_below(self.path("vault")))

    def test_an_ftps_destination_chosen_in_the_dialogs_receives_equal_copies(self):
        files = {"letter.txt": "Dear reader\n" * 50, "tax/2025.csv": "1,2,3\n" * 400,
                 "photos/cat.raw": "\x01\x02meow" * 900}
        zd.make_tree(self.path("papers"), files)
        home = self.path("ftp-home")
        for folder in ("backups/daily", "backups/weekly", "other"):
            os.makedirs(os.path.join(home, folder))
        server = FtpsServer(home, self.dir, "anna", "Ftp-Lantern-42").start()
        self.addCleanup(server.stop)

        prog, app, main, editor = self.new_task_with_source(self.path("papers"))
        zd.click(zd.find(editor, role="radio button", name="FTP server"))
        ftp = zd.window(app, "FTP connection settings")
        zd.type_text(field(ftp, "Server:"), "127.0.0.1")
        zd.find(ftp, role="spin button", name="Port:").queryValue().currentValue = server.port
        zd.type_text(field(ftp, "User name:"), "anna")
        zd.click(zd.find(ftp, role="push button", name="Password..."))
        password = dialog_with(app, "password text", "Enter password:")
        for box in zd.find_all(password, role="password text", showing=True):
            zd.type_text(box, "Ftp-Lantern-42")
        zd.click(zd.find(password, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(password), what="the password dialog closed")
        tls = zd.find(zd.find(ftp, role="panel", name="Use secure data connection"), role="combo box")
        self.choose_in_combo(app, tls, " Require (explicit)")

        # The remote folder browser: the server's certificate is asked about
        # first; its fingerprint is copied for the settings.
        zd.click(zd.find(ftp, role="push button", name="Select remote directory"))
        question = zd.window(app, "Accept server certificate")
        zd.click(zd.find(question, role="push button", name="Copy fingerprint to clipboard"))
        zd.click(zd.find(question, role="push button", name="Yes"))
        browser = zd.window(app, "Select FTP subdirectory")
        tree = zd.find(browser, role="tree")
        self.open_folder(tree, "backups")
        self.select_row(tree, "daily")
        zd.wait_until(lambda: zd.text(field(browser, "Selected subdirectory:")) == "/backups/daily",
                      what="the chosen folder shown: %r" % zd.text(field(browser, "Selected subdirectory:")))
        zd.click(zd.find(browser, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(browser), what="the browser closed")
        zd.wait_until(lambda: zd.text(field(ftp, "Directory:")) == "/backups/daily",
                      what="the folder in the settings: %r" % zd.text(field(ftp, "Directory:")))

        # Runs accept the certificate by its fingerprint, pasted from the
        # browser's question.
        zd.click(zd.find(ftp, role="push button", name="Server certificate verification"))
        zd.click(zd.find(ftp, role="check box", name="Verify server certificate"))
        zd.click(zd.find(ftp, role="radio button", name="Automatic comparison of fingerprints"))
        zd.click(zd.find(ftp, role="push button", name="Paste fingerprint from clipboard"))
        fingerprint = md5_fingerprint(server.certificate)
        zd.wait_until(lambda: zd.text(field(ftp, "MD5 fingerprint:")).upper() == fingerprint.upper(),
                      what="the pasted fingerprint %s: %r" % (fingerprint, zd.text(field(ftp, "MD5 fingerprint:"))))
        zd.click(zd.find(ftp, role="push button", name="OK"))
        zd.wait_until(lambda: not zd.is_showing(ftp), what="the FTP settings closed")

        task = self.path("papers-ftp.buj")
        self.save_as_and_close(app, editor, task)
        run_backup(self, prog, main, task)
        expected = {rel: text.encode() for rel, text in files.items()}
        zd.wait_until(lambda: contents_below(os.path.join(home, "backups", "daily"), "papers"),
                      what="the copies on the server")
        self.assertEqual(contents_below(os.path.join(home, "backups", "daily"), "papers"), expected,
                         server.output()[-3000:])
        self.assertEqual(os.listdir(os.path.join(home, "other")), [])


if __name__ == "__main__":
    unittest.main()
