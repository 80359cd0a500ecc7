"""The confirmation of restores and cleanups run on a display, driven as a
person would: what it lists, unticking a file, and what Yes and No leave on
disk."""

import os
import time
import unittest

import zvdesktop as zd
from test_task_windows import tab_to


def write_ini(path, section, values):
    lines = ["[%s]" % section] + ["%s=%s" % kv for kv in values.items()] + [""]
    with open(path, "w", encoding="utf-8-sig") as f:
        f.write("\n".join(lines))
    return path


def cells(view):
    """The names of the rows the file list shows."""
    return [zd.name_of(c) for c in zd.find_all(view, role="table cell")
            if zd.name_of(c).endswith(".txt")]


def click_box(cell):
    """Clicks the tick box at the left of a row with the mouse, as a person
    does (the cell's own accessible action selects the row instead)."""
    import pyatspi
    ext = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(ext.x + 10, ext.y + ext.height // 2, "b1c")


def do_action(acc, name):
    """Runs an accessible action by its name, as a screen reader offers it."""
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    assert name in names, names
    action.doAction(names.index(name))


press_key = zd.press_key


KEY_SPACE, KEY_UP, KEY_DOWN, KEY_RETURN = 0x20, 0xff52, 0xff54, 0xff0d


def focused(view):
    """The name of the row that has the keyboard focus."""
    import pyatspi
    for cell in zd.find_all(view, role="table cell"):
        if cell.getState().contains(pyatspi.STATE_FOCUSED):
            return zd.name_of(cell)
    return None


def checked(acc):
    try:
        import pyatspi
        return acc.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


class ConfirmFiles(zd.DesktopTest):

    def confirmation(self, prog, title_part):
        app = prog.app()
        win = zd.window(app, title_part, timeout=60)
        files = zd.find(win, name="Files", role="tree", timeout=30)
        return win, files

    def test_restore_brings_back_only_what_stays_ticked(self):
        backup = self.path("backup")
        zd.make_tree(backup, {"a.txt": "alpha\n", "b.txt": "beta\n" * 100, "c.txt": "gamma\n",
                              "sub/d.txt": "delta\n"})
        out = self.path("out")
        task = write_ini(self.path("home.rsj"), "Restore", {
            "Source": backup, "DestDir": out, "Overwrite": 0, "LogFile": 2,
            "LogName": self.path("restore.log")})
        prog = self.start("-restore", "-prompt:wait", task)
        win, files = self.confirmation(prog, "Restore files")
        zd.wait_until(lambda: cells(files) == ["a.txt", "b.txt", "c.txt"], 30,
                      "the files of the backup's root listed")
        counts = zd.find(win, role="label", name_part="files selected")
        self.assertEqual(zd.name_of(counts), "4 files selected")
        click_box(zd.find(files, role="table cell", name="b.txt"))
        zd.wait_until(lambda: not checked(zd.find(files, role="table cell", name="b.txt")), 10,
                      "b.txt unticked")
        zd.wait_until(lambda: zd.find_all(win, role="label", name="3 files selected"), 10,
                      "the count after unticking")
        zd.click(zd.find(win, role="push button", name="Yes"))
        done = zd.find(zd.window(prog.app(), "Restore task"), role="push button", name="Done",
                       timeout=60)
        zd.click(done)
        self.assertEqual(prog.wait(), 0, prog.output())
        os.remove(os.path.join(backup, "b.txt"))
        same, diff = zd.same_tree(backup, out)
        self.assertTrue(same, diff)

    def test_restore_ticks_by_assistive_action_and_space(self):
        # A folder chosen by an assistive tool fills the file list; a row's
        # "Toggle" unticks it, and Space on the current row does too; Space
        # on a folder ticks all of it again.
        backup = self.path("backup")
        zd.make_tree(backup, {"a.txt": "alpha\n", "b.txt": "beta\n", "sub/d.txt": "delta\n",
                              "sub/e.txt": "epsilon\n"})
        out = self.path("out")
        task = write_ini(self.path("home.rsj"), "Restore", {
            "Source": backup, "DestDir": out, "Overwrite": 0})
        events = zd.Events("object:state-changed:checked", "object:property-change:accessible-description")
        self.addCleanup(events.close)
        prog = self.start("-restore", "-prompt:wait", task)
        win, files = self.confirmation(prog, "Restore files")
        zd.wait_until(lambda: cells(files) == ["a.txt", "b.txt"], 30, "the files of the root listed")
        tree = zd.find(win, name="Directories", role="tree")
        sub = zd.find(tree, name_part="sub", role="table cell", showing=None)
        do_action(sub, "Toggle")
        zd.wait_until(lambda: cells(files) == ["d.txt", "e.txt"], 30, "the files of sub listed")
        do_action(zd.find(files, role="table cell", name="e.txt"), "Toggle")
        zd.wait_until(lambda: not checked(zd.find(files, role="table cell", name="e.txt")), 10,
                      "e.txt unticked")
        self.assertTrue(checked(zd.find(files, role="table cell", name="d.txt")))
        # The keyboard: Tab to the list, Up to the first row, Space unticks
        # it and ticks it again.
        tab_to(files)
        def on_first_row():
            if focused(files) == "d.txt":
                return True
            press_key(KEY_UP)
            return False
        zd.wait_until(on_first_row, 20, "d.txt the current row", interval=0.5)
        events.pump()
        del events.seen[:]
        press_key(KEY_SPACE)
        zd.wait_until(lambda: not checked(zd.find(files, role="table cell", name="d.txt")), 10,
                      "d.txt unticked")
        zd.wait_until(lambda: zd.find_all(win, role="label", name="2 files selected"), 10,
                      "the count after unticking")
        # A screen reader hears both: the tick gone from the row, and the
        # count, said on the row as its description.
        said = events.wait_for(lambda seen: any(e[0].endswith("accessible-description") for e in seen), 10,
                               "the unticking said")
        self.assertIn(("object:state-changed:checked", "table cell", "d.txt", 0),
                      [e[:4] for e in said], said)
        self.assertIn(("table cell", "d.txt", "2 files selected"),
                      [(e[1], e[2], e[4]) for e in said if e[0].endswith("accessible-description")], said)
        press_key(KEY_SPACE)
        zd.wait_until(lambda: checked(zd.find(files, role="table cell", name="d.txt")), 10,
                      "d.txt ticked again")
        zd.wait_until(lambda: zd.find_all(win, role="label", name="3 files selected"), 10,
                      "the count after ticking")
        # Space on the folder "sub" in the tree ticks all of its files: the
        # tick and the new count are said on the folder's row too.
        tab_to(tree)
        def on_sub():
            if (focused(tree) or "").startswith("sub"):
                return True
            press_key(KEY_DOWN)
            return False
        zd.wait_until(on_sub, 20, "sub the current folder", interval=0.5)
        events.pump()
        del events.seen[:]
        press_key(KEY_SPACE)
        zd.wait_until(lambda: zd.find_all(win, role="label", name="4 files selected"), 10,
                      "the count after ticking sub")
        said = events.wait_for(lambda seen: any(e[0].endswith("accessible-description") for e in seen), 10,
                               "the ticking of sub said")
        self.assertTrue([e for e in said if e[0] == "object:state-changed:checked" and e[1] == "table cell"
                         and e[2].startswith("sub")], said)
        self.assertIn("4 files selected",
                      [e[4] for e in said if e[0].endswith("accessible-description") and e[2].startswith("sub")],
                      said)
        zd.click(zd.find(win, role="push button", name="Yes"))
        done = zd.find(zd.window(prog.app(), "Restore task"), role="push button", name="Done",
                       timeout=60)
        zd.click(done)
        self.assertEqual(prog.wait(), 0, prog.output())
        same, diff = zd.same_tree(backup, out)
        self.assertTrue(same, diff)

    def test_return_in_search_searches_and_restores_nothing(self):
        # Return in "Search" with files ticked: the hit becomes the current
        # row, the question stays, and nothing is written until "Yes".
        backup = self.path("backup")
        zd.make_tree(backup, {"a.txt": "alpha\n", "b.txt": "beta\n", "sub/f0002.txt": "delta\n"})
        out = self.path("out")
        task = write_ini(self.path("home.rsj"), "Restore", {
            "Source": backup, "DestDir": out, "Overwrite": 0})
        prog = self.start("-restore", "-prompt:wait", task)
        win, files = self.confirmation(prog, "Restore files")
        zd.wait_until(lambda: cells(files) == ["a.txt", "b.txt"], 30, "the files of the root listed")
        search = zd.find(win, role="text", name="Search")
        tab_to(search)
        zd.type_text(search, "f0002.txt")
        events = zd.Events("object:state-changed:focused", "object:state-changed:selected")
        self.addCleanup(events.close)
        press_key(KEY_RETURN)
        zd.wait_until(lambda: zd.is_selected(zd.find(files, role="table cell", name="f0002.txt", timeout=5)),
                      20, "the hit in sub the current row")
        events.pump(1.0)
        self.assertTrue(zd.is_showing(win))
        self.assertTrue(zd.has_state(search, zd.pyatspi.STATE_FOCUSED), events.seen)
        self.assertFalse([w for w in zd.windows(prog.app()) if "Restore task" in zd.name_of(w)])
        self.assertFalse(os.path.exists(os.path.join(out, "sub", "f0002.txt")))
        # A second Return goes on searching, never to "Yes".
        press_key(KEY_RETURN)
        events.pump(1.0)
        self.assertTrue(zd.is_showing(win))
        zd.click(zd.find(win, role="push button", name="No"))
        self.assertEqual(prog.wait(), 0, prog.output())
        self.assertEqual([f for _, _, fs in os.walk(out) for f in fs], [])

    def cleanup_task(self):
        loc = self.path("backup")
        zd.make_tree(loc, {"old1.txt": "1", "keep/old2.txt": "2", "new.txt": "3"})
        month_ago = time.time() - 30 * 86400
        for rel in ("old1.txt", "keep/old2.txt"):
            os.utime(os.path.join(loc, rel), (month_ago, month_ago))
        return loc, write_ini(self.path("old.cuj"), "Cleanup", {
            "Directory": loc, "Mode": 1, "TimeCount": 10, "Subject": 0,
            "LogFile": 2, "LogName": self.path("cleanup.log")})

    def test_cleanup_deletes_what_it_showed_after_yes(self):
        loc, task = self.cleanup_task()
        prog = self.start("-clean", "-prompt:wait", task)
        win, files = self.confirmation(prog, "Delete files")
        zd.wait_until(lambda: cells(files) == ["old1.txt"], 30, "the old file of the root listed")
        tree = zd.find(win, name="Directories", role="tree")
        self.assertTrue(zd.find_all(tree, name_part="keep"), zd.dump(tree))
        self.assertFalse(zd.find_all(files, name="new.txt"))
        zd.click(zd.find(win, role="push button", name="Yes"))
        done = zd.find(zd.window(prog.app(), "Cleanup task"), role="push button", name="Done",
                       timeout=60)
        zd.click(done)
        self.assertEqual(prog.wait(), 0, prog.output())
        self.assertFalse(os.path.exists(os.path.join(loc, "old1.txt")))
        self.assertFalse(os.path.exists(os.path.join(loc, "keep", "old2.txt")))
        self.assertTrue(os.path.exists(os.path.join(loc, "new.txt")))

    def test_cleanup_deletes_nothing_after_no(self):
        loc, task = self.cleanup_task()
        prog = self.start("-clean", "-prompt:wait", task)
        win, files = self.confirmation(prog, "Delete files")
        zd.wait_until(lambda: cells(files) == ["old1.txt"], 30, "the old file of the root listed")
        zd.click(zd.find(win, role="push button", name="No"))
        self.assertEqual(prog.wait(), 0, prog.output())
        self.assertTrue(os.path.exists(os.path.join(loc, "old1.txt")))
        self.assertTrue(os.path.exists(os.path.join(loc, "keep", "old2.txt")))
        with open(self.path("cleanup.log"), encoding="utf-8-sig") as log:
            self.assertIn("Canceled by user", log.read())


if __name__ == "__main__":
    unittest.main()
