"""What a screen reader hears on its way through the windows by keys alone,
without a window manager and with one (openbox): Ctrl+Tab says the name of
the page it goes to, and each field's label is heard right before the field
in Preferences, the backup editor, the restore confirmation and the four
companions."""

import os
import shutil
import subprocess
import time
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
import test_accessibility_walk as walk
from test_confirm_files import write_ini
from test_starter import write_starter_settings
import test_zvrestore

has_state = zd.has_state
KEY_TAB = 0xff09


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=True, timeout=10)


def focused_told(events):
    return [(e[1], e[2]) for e in events.seen if e[0] == "object:state-changed:focused" and e[3] == 1]


def active(win, what):
    zd.wait_until(lambda: has_state(win, pyatspi.STATE_ACTIVE), what="%s active" % what)


def chosen_tab(win):
    return next((zd.name_of(a) for a in zd.find_all(win, role="page tab", showing=True)
                 if has_state(a, pyatspi.STATE_SELECTED)), None)


def write_utf16_ini(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


class ReadingOrder(walk.WalkBase):
    """Without a window manager; ReadingOrderWithWindowManager runs the same
    with openbox."""

    def setUp(self):
        super().setUp()
        if not shutil.which("xdotool"):
            self.skipTest("xdotool is not installed (tools/deps.sh installs it)")
        walk.AccessibilityWalk.set_screen_reader(self, True)
        self.addCleanup(walk.AccessibilityWalk.set_screen_reader, self, False)

    def companion(self, name, *args):
        prog = zd.Program([zd.program(name)] + list(args), env=self.env, cwd=self.dir)
        self.programs.append(prog)
        return prog

    def assert_ctrl_tab_names_the_page(self, win, what, keys=("ctrl+Tab", "ctrl+Tab", "ctrl+shift+Tab")):
        """Each key (Ctrl+Tab, Ctrl+Shift+Tab) changes the page chosen, and
        the last control told focused is its tab."""
        active(win, what)
        zd.wait_until(lambda: chosen_tab(win), what="%s: a page chosen" % what)
        events = zd.Events("object:state-changed:focused")
        self.addCleanup(events.close)
        # Tab on into the pages: Ctrl+Tab turns the pages the focus is in.
        for _ in range(40):
            events.pump(0.3)
            told = focused_told(events)
            if told and told[-1][0] in ("page tab", "page tab list"):
                break
            zd.press_key(KEY_TAB)
        else:
            self.fail("%s: Tab never reached a page tab: %r" % (what, focused_told(events)))
        for key in keys:
            before = chosen_tab(win)
            events.pump()
            del events.seen[:]
            press(key)
            now = zd.wait_until(lambda: (chosen_tab(win) or before) != before and chosen_tab(win),
                                what="%s: %s changes the page" % (what, key))
            events.pump(0.8)
            told = focused_told(events)
            self.assertTrue(told and told[-1] == ("page tab", now), "%s, %s: %r" % (what, key, told))

    def assert_labels_first(self, win, what, expected, tabs=40):
        active(win, what)
        met = zd.labels_heard_before_fields(self, win, tabs)
        for field in expected:
            self.assertIn(field, met, "%s: %r not met on the way round" % (what, field))
        return met

    # ---- Ctrl+Tab ----

    def test_ctrl_tab_in_the_editor_says_the_page(self):
        prog = self.start("-edit", self.task)
        self.assert_ctrl_tab_names_the_page(zd.window(prog.app(), "Configure backup task"), "the editor",
                                            ("ctrl+Tab", "ctrl+Tab"))

    def test_ctrl_tab_in_the_mail_backup_says_the_page(self):
        self.mail_fixture()
        prog = self.companion("zvmailbackup")
        win = zd.window(prog.app(), "Backup and restore Thunderbird mail data")
        self.assert_ctrl_tab_names_the_page(win, "zvmailbackup")

    # ---- Labels before fields ----

    def test_preferences_read_each_label_before_its_field_on_every_page(self):
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        active(main, "the main window")
        zd.click(zd.find(main, role="menu item", name="Directories ...", showing=None))
        prefs = zd.window(app, "Program preferences")
        pages = next(v for v in zd.find_all(prefs, role="list", showing=True)
                     if "Directories" in " ".join(zd.item_names(v)))
        names = zd.item_names(pages)
        self.assertGreaterEqual(len(names), 9, names)
        met = []
        for name in names:
            with self.subTest(name):
                # A page shows as its row of the list is clicked.
                test_zvrestore.click_middle(zd.find(pages, role="list item", name=name))
                time.sleep(1)
                met += self.assert_labels_first(prefs, "Preferences, %s" % name, [], tabs=45)
        self.assertGreaterEqual(len(set(met)), 15, met)

    def test_the_editors_description_is_read_after_its_label(self):
        prog = self.start("-edit", self.task)
        editor = zd.window(prog.app(), "Configure backup task")
        active(editor, "the editor")
        label = "Description for backup task:"
        # The page by its tab, as a reader offers it; its first pane is the
        # description.
        zd.click(zd.find(editor, role="page tab", name="Other options"))
        description = zd.labelled(editor, label)
        self.assertIn(zd.name_of(description), self.assert_labels_first(editor, "the editor", []))

    def test_the_restore_confirmation_reads_labels_first(self):
        backup = self.path("backup")
        zd.make_tree(backup, {"a.txt": "alpha\n", "sub/d.txt": "delta\n"})
        task = write_ini(self.path("home.rsj"), "Restore", {"Source": backup, "DestDir": self.path("restored"),
                                                             "Overwrite": 0})
        prog = self.start("-restore", "-prompt:wait", task)
        win = zd.window(prog.app(), "Restore files", timeout=60)
        zd.find(win, name="Files", role="tree", timeout=30)
        self.assert_labels_first(win, "the restore confirmation", [])
        press("Escape")

    def test_zvrestore_reads_labels_first(self):
        archive = test_zvrestore.ZvRestore.zip_backup(self, {"letter.txt": "Dear reader\n"})
        prog = self.companion("zvrestore", archive)
        win = zd.window(prog.app(), "Restore files from zip archive")
        zd.find(win, role="tree", name="Files of the archive", timeout=30)
        self.assert_labels_first(win, "zvrestore", [])

    def test_zvplaner_reads_labels_first(self):
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvPlaner.ini")
        write_utf16_ini(settings, ["[Config]", "Count=0"])
        # The user's service manager is the stand-in of the planner's tests,
        # so the window opens without its notice.
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fake-systemctl")
        for tool in ("systemctl", "loginctl"):
            shutil.copy(fake, os.path.join(bin_dir, tool))
            os.chmod(os.path.join(bin_dir, tool), 0o700)
        os.makedirs(self.path("runtime"), mode=0o700)
        self.env.update({"PATH": bin_dir + ":" + self.env.get("PATH", "/usr/bin:/bin"),
                         "XDG_RUNTIME_DIR": self.path("runtime"), "FAKE_LOG": self.path("calls"),
                         "FAKE_STATE": self.path("manager")})
        prog = self.companion("zvplaner")
        win = zd.window(prog.app(), "Configure backup schedules")
        self.assert_labels_first(win, "zvplaner", ["Steps per cycle:"])

    def test_zvstarter_reads_labels_first(self):
        write_starter_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvStarter.ini"),
                               "Office", [self.task])
        prog = self.companion("zvstarter")
        win = zd.window(prog.app(), "Start Zembra under different user account")
        self.assert_labels_first(win, "zvstarter", [])

    def test_zvmailbackup_reads_labels_first(self):
        self.mail_fixture()
        prog = self.companion("zvmailbackup")
        win = zd.window(prog.app(), "Backup and restore Thunderbird mail data")
        self.assert_labels_first(win, "zvmailbackup", [])

    def mail_fixture(self):
        """One Thunderbird profile, and a known backup folder with the main
        program's status window hidden, so the window asks for nothing."""
        os.makedirs(os.path.join(self.home, "Documents"), exist_ok=True)
        tb = os.path.join(self.home, ".thunderbird")
        zd.make_tree(os.path.join(tb, "Profiles", "abc.default-release"), {"prefs.js": "default\n"})
        with open(os.path.join(tb, "profiles.ini"), "w") as f:
            f.write("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
                    "Path=Profiles/abc.default-release\nDefault=1\n")
        write_utf16_ini(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvMailBackup.ini"),
                        ["[Config]", "BackupDirectory=%s" % self.path("backup"), "StatusWindow=2"])


class ReadingOrderWithWindowManager(ReadingOrder):

    def setUp(self):
        super().setUp()
        zd.start_window_manager(self)


if __name__ == "__main__":
    unittest.main()
