"""zvstarter as a desktop user drives it: a group of the settings file is
edited in the window (account, fixed password, status window, parallel runs)
and run with "Start backup"; the backups then belong to the group's account,
and the edits are in the settings file after quitting. Needs root to make
the account."""

import os
import pwd
import shlex
import subprocess
import unittest

import zvdesktop as zd


def run_account_tool(*args):
    for _ in range(20):
        if subprocess.run(list(args), capture_output=True).returncode == 0:
            return True
        zd.time.sleep(0.25)
    return False


def write_starter_settings(path, group, tasks):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = ["[Config]", "TaskCount=1", "LastTask=%s" % group, "[Task00]", "Description=%s" % group,
             "StatusWindow=1", "Count=%d" % len(tasks)]
    lines += ["TaskFile%02d=%s" % (i, t) for i, t in enumerate(tasks)]
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


class Starter(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root to make a test account")
        self.account = "zvsd%d" % os.getpid()
        if not run_account_tool("useradd", "-m", "-s", "/bin/sh", self.account):
            self.skipTest("useradd failed")
        self.addCleanup(run_account_tool, "userdel", "-r", self.account)
        self.uid = pwd.getpwnam(self.account).pw_uid
        # The account may write here, as into /tmp: sticky, or the starter
        # would rightly refuse the settings file below a folder anyone may change.
        os.chmod(self.dir, 0o1777)
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvStarter.ini")
        self.tasks = []
        os.makedirs(self.path("dest"))
        os.chmod(self.path("dest"), 0o777)
        for name in ("letters", "photos"):
            source = self.path(name + "-src")
            zd.make_tree(source, {"a.txt": name + "\n", "sub/b.txt": "b" * 3000})
            task = zd.write_task(self.path(name + ".buj"), self.path("dest"), source,
                                 log=self.path(name + ".log"))
            os.chown(task, self.uid, -1)
            self.tasks.append(task)
        write_starter_settings(self.settings, "Office", self.tasks)

    def start_starter(self):
        prog = zd.Program([zd.program("zvstarter")], env=self.env, cwd=self.dir)
        self.programs.append(prog)
        app = prog.app()
        return prog, app, zd.window(app, "Start Zembra under different user account")

    def test_edit_a_group_and_run_it(self):
        prog, app, win = self.start_starter()
        tasks = zd.find(win, role="list", name="Selected backup tasks")
        zd.wait_until(lambda: len(zd.item_names(tasks)) == 2, what="the group's two tasks")

        account = zd.find(win, role="text", name="User account:")
        zd.type_text(account, self.account)
        zd.click(zd.find(win, role="radio button", name="None"))
        zd.click(zd.find(win, role="check box", name="Parallel processing of tasks"))

        # A fixed password, typed twice.
        zd.click(zd.find(win, role="radio button", name="Use fixed password"))
        dialog = zd.window(app, "User name: " + self.account)
        fields = zd.wait_until(lambda: [f for f in zd.find_all(dialog, role="password text", showing=True)],
                               what="the password fields")
        for field in fields:
            zd.type_text(field, "Desk-pw-1234")
        zd.click(zd.find(dialog, role="push button", name="OK"))

        zd.click(zd.find(win, role="push button", name="Start backup"))
        for name in ("letters", "photos"):
            copy = self.path("dest", name + "-src", "sub", "b.txt")
            zd.wait_until(lambda: os.path.exists(copy), timeout=90, what="the copy of " + name)
            zd.wait_until(lambda: zd.is_enabled(win), what="the window back after the run")
            self.assertEqual(os.stat(copy).st_uid, self.uid)
            self.assertEqual(os.stat(self.path(name + ".log")).st_uid, self.uid)

        # A desktop shortcut that runs the group without the window.
        zd.click(zd.find(win, role="push button", name="Create Desktop shortcut to start backups"))
        options = zd.window(app, "Create Desktop shortcut")
        zd.select_item(zd.find(options, role="list"), "Office")
        zd.type_text(zd.find(options, role="text", name="Name of shortcut:"), "Office backup")
        zd.click(zd.find(options, role="push button", name="OK"))
        link = os.path.join(self.home, "Desktop", "Office backup.desktop")
        zd.wait_until(lambda: os.path.exists(link), what="the desktop shortcut")

        zd.click(zd.find(win, role="push button", name="Quit program and save settings"))
        prog.wait()

        with open(link, encoding="utf-8") as f:
            exec_line = [l[5:] for l in f.read().splitlines() if l.startswith("Exec=")][0]
        command = [w for w in shlex.split(exec_line) if not w.startswith("%")]
        self.assertEqual(os.path.basename(command[0]), "zvstarter")
        env = dict(self.env)
        env.pop("DISPLAY", None)
        run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(os.path.join(os.path.dirname(self.settings), "ZvStarter.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn("Backup group: Office - User name: " + self.account, log)
        self.assertNotIn("  *** ", log)
        with open(self.settings, encoding="utf-16") as f:
            saved = f.read()
        self.assertIn("Username=%s" % self.account, saved)
        self.assertIn("Parallel=1", saved)
        self.assertIn("StatusWindow=0", saved)
        self.assertIn("PasswordPrompt=0", saved)
        self.assertNotIn("Desk-pw-1234", saved)


if __name__ == "__main__":
    unittest.main()
