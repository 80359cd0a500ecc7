"""zvmailbackup as a desktop user drives it: the profile chosen in the
profile dialog, its backup started from the window, and the choice kept."""

import glob
import os
import unittest

import zvdesktop as zd

PROFILE_FILES = {
    "prefs.js": 'user_pref("mail.account", "work");\n',
    "Mail/Local Folders/Inbox": "From - Mon\nSubject: hello\n\nHello\n",
    "Mail/Local Folders/Inbox.msf": "m" * 4000,
    "calendar-data/local.sqlite": "calendar",
    "cache2/entries/ABC": "cached",
}


def write_utf16_ini(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


class MailBackupWindow(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.home, "Documents"))
        tb = os.path.join(self.home, ".thunderbird")
        self.default_dir = os.path.join(tb, "Profiles", "abc.default-release")
        self.work_dir = self.path("mail", "work.profile")
        zd.make_tree(self.default_dir, {"prefs.js": "default\n"})
        zd.make_tree(self.work_dir, PROFILE_FILES)
        with open(os.path.join(tb, "profiles.ini"), "w") as f:
            f.write("[General]\nStartWithLastProfile=1\n\n"
                    "[Profile0]\nName=default-release\nIsRelative=1\n"
                    "Path=Profiles/abc.default-release\nDefault=1\n\n"
                    "[Profile1]\nName=work\nIsRelative=0\nPath=%s\n" % self.work_dir)
        self.dest = self.path("backup")
        # The backup folder is known and the main program's status window
        # stays hidden, so the window asks for nothing else.
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvMailBackup.ini")
        write_utf16_ini(self.settings, ["[Config]", "BackupDirectory=%s" % self.dest,
                                        "StatusWindow=2"])

    def start_mail_backup(self):
        prog = zd.Program([zd.program("zvmailbackup")], env=self.env, cwd=self.dir)
        self.programs.append(prog)
        return prog

    def test_choose_profile_and_start_its_backup(self):
        prog = self.start_mail_backup()
        app = prog.app()
        # Without an earlier choice the window starts on the default profile.
        win = zd.window(app, "Backup and restore Thunderbird mail data")
        profile = zd.find(win, role="text", name="Mail profile")
        zd.wait_until(lambda: zd.text(profile) == "Default user", what="the default profile")

        zd.click(zd.find(win, role="push button", name="Select Thunderbird profile"))
        choice = zd.window(app, "Multiple profiles found")
        profiles = zd.find(choice, role="list", name_part="Thunderbird profile")
        self.assertEqual(zd.item_names(profiles), ["Default user", "work"], zd.dump(choice))
        zd.select_item(profiles, "work")
        zd.click(zd.find(choice, role="push button", name="OK"))
        zd.wait_until(lambda: zd.text(profile) == "work", what="the chosen profile")
        self.assertEqual(zd.text(zd.find(win, role="text", name="Mail directory")), self.work_dir)

        zd.click(zd.find(win, role="push button", name="Start backup"))
        copies = lambda: glob.glob(os.path.join(self.dest, "*", self.work_dir.lstrip("/"),
                                                "prefs.js.zip"))
        zd.wait_until(copies, timeout=60, what="the backup of the profile")
        backup = os.path.dirname(copies()[0])
        self.assertTrue(os.path.exists(os.path.join(backup, "Mail", "Local Folders", "Inbox.zip")))
        self.assertFalse(os.path.exists(os.path.join(backup, "cache2")))
        with open(os.path.join(self.dest, "bu-profiles.ini"), encoding="utf-16") as f:
            self.assertIn("Path=%s" % self.work_dir, f.read())
        task = os.path.join(self.home, "Documents", "Zembra", "tb-work.buj")
        self.assertTrue(os.path.exists(task))

        # The window is usable again once the main program has ended; Quit
        # keeps the profile for the next start.
        quit_button = zd.find(win, role="push button", name="Quit")
        zd.wait_until(lambda: zd.is_enabled(quit_button), what="the window after the run")
        zd.click(quit_button)
        prog.wait(30)
        with open(self.settings, encoding="utf-16") as f:
            self.assertIn("MailProfile=work", f.read())


if __name__ == "__main__":
    unittest.main()
