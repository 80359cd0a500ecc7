"""The task windows, the editor's pages, the wizard's first steps and the
companion programs, walked as a screen reader walks them (the checks are
those of test_accessibility_walk)."""

import os
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
import test_accessibility_walk as walk


class WindowWalk(walk.WalkBase):

    def test_task_windows(self):
        rsj, vfj, cuj = self.path("p.rsj"), self.path("p.vfj"), self.path("p.cuj")
        walk.write_unicode_ini(rsj, ["[Restore]", "Source=%s" % self.path("vault")])
        walk.write_unicode_ini(vfj, ["[Verify]", "Source=%s" % self.path("vault")])
        walk.write_unicode_ini(cuj, ["[Cleanup]", "Directory=%s" % self.path("vault")])
        for args, title in ((["-edit", self.task], "Configure backup task"),
                            (["-edit", rsj], "Restore files from backup"),
                            (["-edit", vfj], "Verify backed-up files"),
                            (["-edit", cuj], "Clean up backup directory"),
                            (["-showlog", self.path("papers")], "Show log file")):
            with self.subTest(title):
                self.walk_program(args, title)

    def test_editor_pages_and_wizard_steps(self):
        # Each page of the editor shows its own controls beside the window's
        # (the first is walked with the task windows).
        prog = self.start("-edit", self.task)
        app = prog.app()
        editor = zd.window(app, "Configure backup task")
        # Two buttons of one name would be heard as one: each says what it
        # does there.
        zd.wait_until(lambda: zd.find_all(editor, role="push button", showing=True), what="the editor")
        names = [zd.name_of(b) for b in zd.find_all(editor, role="push button", showing=True)]
        self.assertEqual(sorted({n for n in names if n.strip() and names.count(n) > 1}), [], names)
        # The folder picker's places are one choice, read as the main
        # window's page bar is.
        zd.click(zd.find(editor, role="push button", name="Select and add directory to task ..."))
        picker = zd.window(app, "Select directory to be backed up")
        places = ["Desktop", "Documents", "Computer"]
        zd.wait_until(lambda: len(zd.find_all(picker, role="radio button", showing=True)) >= 3, what="the places")
        chosen = [n for n in places
                  if walk.has_state(zd.find(picker, role="radio button", name=n), walk.pyatspi.STATE_CHECKED)]
        self.assertEqual(len(chosen), 1, chosen)
        self.assert_one_choice(picker, places, chosen[0])
        zd.click(zd.find(picker, role="push button", name="Cancel"))
        zd.wait_until(lambda: not zd.is_showing(picker), what="the folder picker closed")
        for page in ("Task settings", "Other options"):
            zd.click(zd.find(editor, role="page tab", name=page))
            self.assert_named(editor, "the editor, " + page)
        prog.stop()
        # "New" opens the wizard: its start and its first step.
        prog = self.start()
        app = prog.app()
        main = zd.window(app, "Control Panel")
        zd.click(zd.find(main, role="push button", name="New"))
        wizard = zd.window(app, "Backup wizard")
        self.assert_named(wizard, "the wizard's start")
        zd.click(zd.find(wizard, role="push button", name="Start wizard"))
        zd.wait_until(lambda: zd.find_all(wizard, role="label", name="Destination directory:", showing=True),
                      what="the wizard's destination step")
        self.assert_named(wizard, "the wizard's destination step")

    def test_companion_programs(self):
        # A mail profile and a backup folder: the mail window asks for nothing first.
        tb = os.path.join(self.home, ".thunderbird")
        zd.make_tree(os.path.join(tb, "Profiles", "abc.default-release"), {"prefs.js": "default\n"})
        with open(os.path.join(tb, "profiles.ini"), "w") as f:
            f.write("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\nIsRelative=1\n"
                    "Path=Profiles/abc.default-release\nDefault=1\n")
        walk.write_unicode_ini(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvMailBackup.ini"),
                          ["[Config]", "BackupDirectory=%s" % self.path("mail-backup"), "StatusWindow=2"])
        # Each program names itself to a reader ("ZvPlaner's alert", not
        # "zembra's"), and has the keyboard as it opens (its window, or a
        # message over it), with no window manager to give it one.
        for program, title, name in (("zvrestore", "Restore files from backup", "ZvRestore"),
                                     ("zvplaner", "Configure backup schedules", "ZvPlaner"),
                                     ("zvmailbackup", "Backup and restore Thunderbird mail data", "ZvMailBackup"),
                                     ("zvstarter", "Start Zembra under different user account", "ZvStarter")):
            with self.subTest(program):
                def check(app, win, name=name):
                    self.assertEqual(zd.name_of(app), name)
                    zd.wait_until(lambda: any(zd.has_state(w, pyatspi.STATE_ACTIVE) for w in zd.windows(app)),
                                  what="a window of %s active" % name)
                self.walk_program([], title, program, check)



if __name__ == "__main__":
    unittest.main()
