"""The stand-alone restore program as a desktop user drives it: a zip backup
made by zembra opened, the balloon of a row naming where its file goes, two
of its files picked and restored into a folder, the summary naming them;
the same kind of backup opened as a folder in the directory page's folder
tree, with the keyboard down to the backed-up folder, its files restored
one by one and as a whole; and an encrypted gzip backup file opened through
the file association the program sets, which asks for the password and
unpacks the file."""

import glob
import os
import posixpath
import shutil
import subprocess
import unittest
import zipfile

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
from test_main_window import write_settings

PASSWORD = "Gze-Pass-4711"


def click_box(cell):
    """Clicks the tick box at the left of a row with the mouse."""
    ext = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(ext.x + 10, ext.y + ext.height // 2, "b1c")


def click_middle(cell):
    """Clicks a row's text with the mouse, which makes it the current one."""
    ext = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2, ext.y + ext.height // 2, "b1c")


press_key = zd.press_key


KEY_RIGHT = 0xff53
KEY_DOWN = 0xff54


def checked(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


class ZvRestore(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        write_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), [])

    def start_zvrestore(self, *args):
        prog = zd.Program([zd.program("zvrestore")] + list(args), env=self.env, cwd=self.dir)
        self.programs.append(prog)
        return prog

    @staticmethod
    def box(app, text_part, timeout=60):
        """The message box whose text holds text_part, and its text (the box
        names its text label by the text and describes it by its title)."""
        def look():
            for win in zd.windows(app):
                if zd.role_name(win) not in ("dialog", "alert"):
                    continue
                for label in zd.find_all(win, role="label", showing=True):
                    try:
                        described = label.description or ""
                    except Exception:
                        described = ""
                    for said in (zd.name_of(label), described):
                        if text_part in said:
                            return win, said
            return None
        return zd.wait_until(look, timeout=timeout, what="a box saying %r" % text_part)

    def answer(self, app, text_part, button):
        win, text = self.box(app, text_part)
        buttons = zd.find_all(win, role="push button", name=button)
        self.assertTrue(buttons, zd.dump(win))
        zd.click(buttons[0])
        return text

    def zip_backup(self, files):
        """The one zip archive a zembra backup of "papers" with these files writes."""
        zd.make_tree(self.path("papers"), files)
        task = zd.write_task(self.path("daily.buj"), self.path("vault"), self.path("papers"), dest_mode=4)
        run = subprocess.run([zd.program(), "-force", "-prompt:quiet", task], env=self.env,
                             cwd=self.dir, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        archives = glob.glob(self.path("vault", "**", "*.zip"), recursive=True)
        self.assertEqual(len(archives), 1, os.listdir(self.path("vault")))
        return archives[0]

    def test_two_files_picked_from_a_zip_backup_are_restored(self):
        files = {"letter.txt": "Dear reader\n" * 50, "budget.csv": "1,2,3\n" * 400,
                 "notes.txt": "remember\n"}
        archives = [self.zip_backup(files)]

        prog = self.start_zvrestore(archives[0])
        app = prog.app()
        win = zd.window(app, "Restore files from zip archive")
        files_view = zd.find(win, role="tree", name="Files of the archive", timeout=30)
        folders = zd.find(win, role="tree", name="Folders of the archive")
        # The backup keeps the source's path: its files lie in the folder of
        # the tree that holds three, "name (3+0)" on screen, its counts in
        # words to a reader.
        zd.click(zd.find(win, role="push button", name="Show all directories"))
        leaf = zd.wait_until(
            lambda: [zd.name_of(c) for c in zd.find_all(folders, role="table cell")
                     if zd.name_of(c).endswith(", 3 files")],
            30, "the folder of the backed-up files")[0]
        click_middle(zd.find(folders, role="table cell", name=leaf))
        zd.wait_until(lambda: zd.find_all(files_view, role="table cell", name="letter.txt"), 30,
                      "the backed-up files listed")
        cell = zd.find(files_view, role="table cell", name="budget.csv")
        click_box(cell)
        zd.wait_until(lambda: not checked(zd.find(files_view, role="table cell", name="budget.csv")), 10,
                      "budget.csv unticked")
        zd.wait_until(lambda: zd.find_all(win, role="label", name_part="2 files selected"), 10,
                      "the count after unticking")
        zd.type_text(zd.field_of(win, "Restore to:"), self.path("restored"))
        # Resting the pointer on a row tells where its file goes.
        ext = zd.find(files_view, role="table cell", name="letter.txt").queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS)
        steps = [0]
        def balloon():
            for top in zd.windows(app):
                said = zd.name_of(top)
                if zd.role_name(top) == "tool tip" and said.startswith("Restore to: "):
                    return said
            # A busy machine may drop a move before the hint's timer starts:
            # the pointer comes back to rest there every two seconds.
            if steps[0] % 20 == 0:
                pyatspi.Registry.generateMouseEvent(ext.x + ext.width // 2 + 2 * (steps[0] // 20 % 4),
                                                    ext.y + ext.height // 2, "abs")
            steps[0] += 1
            return None
        said = zd.wait_until(balloon, 20, "the balloon of the row")
        self.assertTrue(said.startswith("Restore to: " + self.path("restored") + "/"), said)
        self.assertTrue(said.endswith("/letter.txt"), said)
        zd.click(zd.find(win, role="push button", name="Restore"))
        summary = self.answer(app, "copied", "Close")
        self.assertEqual(summary, "2 files copied")
        restored = sorted(os.path.relpath(p, self.path("restored"))
                          for p in glob.glob(self.path("restored", "**", "*.*"), recursive=True)
                          if os.path.isfile(p))
        self.assertEqual([os.path.basename(p) for p in restored], ["letter.txt", "notes.txt"], restored)
        for rel in restored:
            with open(self.path("restored", rel)) as f:
                self.assertEqual(f.read(), files[os.path.basename(rel)])
        zd.click(zd.find(win, role="push button", name="Quit"))
        self.assertEqual(prog.wait(), 0, prog.output())

    def test_a_folder_inside_a_zip_backup_is_opened_in_the_folder_tree(self):
        files = {"letter.txt": "Dear reader\n" * 50, "budget.csv": "1,2,3\n" * 400,
                 "notes/todo.txt": "remember\n"}
        archive = self.zip_backup(files)
        # The backup keeps the source's path: the folder of letter.txt in it.
        with zipfile.ZipFile(archive) as z:
            inner = posixpath.dirname(next(n for n in z.namelist() if n.endswith("/letter.txt")))

        # Started on the folder that holds the archive, as "selected files".
        prog = self.start_zvrestore("-path:" + os.path.dirname(archive))
        app = prog.app()
        win = zd.window(app, "Restore files from backup")
        tree = zd.find(win, role="tree", name="Folders", timeout=30)
        files_view = zd.find(win, role="tree", name="Files")
        folder = zd.field_of(win, "Restore from directory:")
        self.assertEqual(zd.text(folder), os.path.dirname(archive))
        # The archive is a folder of the tree, not a file of the view.
        self.assertFalse(zd.find_all(files_view, role="table cell", name=os.path.basename(archive)))

        # Down the tree with the keyboard: open a node, step to its first
        # child, until the folder of the backed-up files.
        current = zd.find(tree, role="table cell", name=os.path.basename(os.path.dirname(archive)))
        click_middle(current)
        path = archive
        for step in [None] + inner.split("/"):
            if step is not None:
                path = path + "/" + step
            press_key(KEY_RIGHT)
            press_key(KEY_DOWN)
            zd.wait_until(lambda: zd.text(folder) == path, 30, "the folder field showing %r" % path)
            if step is None:
                self.assertTrue(zd.find_all(tree, role="table cell", name=os.path.basename(archive)))
        zd.wait_until(lambda: zd.find_all(files_view, role="table cell", name="letter.txt"), 30,
                      "the backed-up files listed")
        self.assertEqual(sorted(n for n in (zd.name_of(c) for c in zd.find_all(files_view, role="table cell"))
                                if n in ("letter.txt", "budget.csv", "todo.txt")), ["budget.csv", "letter.txt"])
        # The archive's entries are neither gzip nor encrypted copies.
        self.assertFalse(zd.find_all(win, role="check box", name="gz/gze", showing=True))

        # "selected files": two of them.
        for name in ("letter.txt", "budget.csv"):
            zd.click(zd.find(files_view, role="table cell", name=name))
        zd.type_text(zd.field_of(win, "Restore to:"), self.path("picked"))
        zd.click(zd.find(win, role="push button", name="Restore"))
        self.answer(app, "create?", "Yes")
        summary = self.answer(app, "files restored", "Close")
        self.assertEqual(summary, "2 of 2 files restored")
        for name in ("letter.txt", "budget.csv"):
            with open(self.path("picked", inner, name)) as f:
                self.assertEqual(f.read(), files[name])
        self.assertFalse(os.path.exists(self.path("picked", inner, "notes")))

        # "whole directory": the folder with its subfolder, as it was.
        zd.click(zd.find(win, role="radio button", name="Whole directory"))
        self.assertEqual(zd.text(folder), path)
        zd.type_text(zd.field_of(win, "Restore to:"), self.path("whole"))
        zd.click(zd.find(win, role="push button", name="Restore"))
        self.answer(app, "create?", "Yes")
        summary = self.answer(app, "files restored", "Close")
        self.assertEqual(summary, "3 of 3 files restored")
        same, diff = zd.same_tree(self.path("papers"), self.path("whole", inner))
        self.assertTrue(same, diff)
        zd.click(zd.find(win, role="push button", name="Quit"))
        self.assertEqual(prog.wait(), 0, prog.output())

    def test_a_gze_file_opened_through_its_association_asks_for_the_password(self):
        zd.make_tree(self.path("papers"), {"secret.txt": "the secret\n" * 20})
        gze = self.path("backup", "secret.txt.gze")
        os.makedirs(os.path.dirname(gze))
        helper = os.path.join(zd.build_dir(), "tests", "test_programs_restore_tool")
        env = dict(self.env, ZV_HELPER_SOURCE=self.path("papers", "secret.txt"), ZV_HELPER_DEST=gze,
                   ZV_HELPER_PASSWORD=PASSWORD)
        run = subprocess.run([helper, "--gtest_filter=MakeBackupFileHelper.Main"], env=env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

        # "Open backup files with ZvRestore", Yes.
        prog = self.start_zvrestore()
        app = prog.app()
        win = zd.window(app, "Restore files from backup")
        zd.click(zd.find(win, role="push button", name="Open backup files with ZvRestore"))
        self.answer(app, "gz, gze and enc", "Yes")
        mimeapps = os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list")
        def associated():
            if not os.path.exists(mimeapps):
                return False
            with open(mimeapps) as f:
                return "application/x-zembra-gze=zvrestore.desktop" in f.read()
        zd.wait_until(associated, 30, "the association written")
        zd.click(zd.find(win, role="push button", name="Quit"))
        self.assertEqual(prog.wait(), 0, prog.output())

        # The desktop opens the file with its program, as a file manager does.
        if not shutil.which("gio"):
            self.skipTest("gio is not installed")
        # The program it starts keeps no pipe of the test's open.
        opener = subprocess.run(["gio", "open", gze], env=self.env, cwd=self.dir, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(opener.returncode, 0)
        opened = zd.wait_until(lambda: [a for a in self.zvrestore_apps() if zd.windows(a)], 60,
                               "zvrestore opened by the desktop")[0]
        self.addCleanup(self.end_process, opened.get_process_id())
        win = zd.window(opened, "Restore files from backup")
        zd.type_text(zd.field_of(win, "Restore to:"), self.path("restored"))
        zd.click(zd.find(win, role="push button", name="Restore"))
        self.answer(opened, "create?", "Yes")
        asking, _ = self.box(opened, "requires a password")
        field = zd.find(asking, role="password text")
        zd.type_text(field, PASSWORD)
        zd.click(zd.find(asking, role="push button", name="OK"))
        summary = self.answer(opened, "files restored", "Close")
        self.assertEqual(summary, "1 of 1 files restored")
        with open(self.path("restored", "secret.txt")) as f:
            self.assertEqual(f.read(), "the secret\n" * 20)
        zd.click(zd.find(win, role="push button", name="Quit"))

    @staticmethod
    def end_process(pid):
        try:
            os.kill(pid, 15)
        except (ProcessLookupError, PermissionError):
            pass

    def zvrestore_apps(self):
        desktop = pyatspi.Registry.getDesktop(0)
        apps = []
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and zd.name_of(app).lower() in ("zvrestore", "zv restore"):
                apps.append(app)
        return apps


if __name__ == "__main__":
    unittest.main()
