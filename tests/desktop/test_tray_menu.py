"""The icon in the notification area: a desktop panel (trayhost.py keeps
its watcher on the session bus) shows the program's icon and opens its menu;
"Start backups" starts an automatic backup after the program's question;
"Suspend" and "Shutdown" without backup go to the session's power tools;
"Shutdown" with backup runs the backup set up for logoff first."""

import os
import subprocess
import sys
import unittest

import trayhost
import zvdesktop as zd
from test_main_window import write_settings


class TrayMenu(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.host = subprocess.Popen([sys.executable, trayhost.__file__], stdout=subprocess.PIPE,
                                     env=self.env)
        self.assertEqual(self.host.stdout.readline().strip(), b"ready")

    def tearDown(self):
        super().tearDown()
        self.host.terminate()
        self.host.wait(10)
        self.host.stdout.close()

    def test_start_backups_runs_the_slot(self):
        source = self.path("docs")
        zd.make_tree(source, {"a.txt": "alpha\n", "sub/b.txt": "beta\n" * 100})
        task = zd.write_task(self.path("docs.buj"), self.path("dest"), source, log=self.path("docs.log"))
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        write_settings(settings, [task], extra=[
            "[Config]", "TaskCount=1",
            "[AutoTask0]", "Name=%s" % task, "Caption=docs", "Mode=7"])
        prog = self.start()
        app = prog.app()
        zd.window(app, "Control Panel")
        item = zd.wait_until(lambda: trayhost.registered_items(), what="the icon in the notification area")[0]
        trayhost.click_entry(item, ["Start backups", "1 - docs"])
        question = zd.window(app, "Backup task: docs")
        zd.click(zd.find(question, role="push button", name="Perform backup"))
        # The slot's run shows its progress window; its end state may close
        # by itself after the slot's waiting time, or wait for "Done".
        target = os.path.join(self.path("dest"), "docs")
        zd.wait_until(lambda: zd.same_tree(source, target)[0], timeout=60, what="the copies")
        # Its end state waits for "Done" or closes by itself: either way the
        # run has ended once it is gone.
        done = self.done_button(prog.pid)
        if done is not None:
            zd.click(done)
        same, diff = zd.same_tree(source, target)
        self.assertTrue(same, diff)
        # The window's icon showed the run: its child showed none of its own.
        self.assertEqual(trayhost.registered_items(), [item])

    def test_standby_and_restart_without_backup(self):
        # The session's power tools run dry (ZEMBRA_POWER_DRY_RUN): the
        # program reports what it would have run when it ends.
        write_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), [])
        prog = self.start()
        zd.window(prog.app(), "Control Panel")
        item = zd.wait_until(lambda: trayhost.registered_items(), what="the icon in the notification area")[0]
        trayhost.click_entry(item, ["Suspend", "without backup"])
        trayhost.click_entry(item, ["Shutdown", "and restart"])
        self.assertEqual(prog.wait(60), 0, prog.output())
        lines = [l for l in prog.output().splitlines() if "Dry run" in l]
        self.assertEqual(len(lines), 2, prog.output())
        self.assertTrue(lines[0].endswith("systemctl suspend"), lines)
        self.assertTrue(lines[1].endswith("systemctl reboot --ignore-inhibitors"), lines)

    def test_shutdown_with_backup_runs_the_logoff_slot_first(self):
        source = self.path("docs")
        zd.make_tree(source, {"a.txt": "alpha\n", "sub/b.txt": "beta\n" * 100})
        task = zd.write_task(self.path("docs.buj"), self.path("dest"), source, log=self.path("docs.log"))
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        # Slot 1 runs at logoff (start mode 4), from midnight on: due
        # whatever the hour the test runs.
        write_settings(settings, [task], extra=[
            "[Config]", "TaskCount=1",
            "[AutoTask0]", "Name=%s" % task, "Caption=docs", "Mode=4", "BackupTime=0"])
        prog = self.start()
        app = prog.app()
        zd.window(app, "Control Panel")
        item = zd.wait_until(lambda: trayhost.registered_items(), what="the icon in the notification area")[0]
        trayhost.click_entry(item, ["Shutdown", "with backup"])
        target = os.path.join(self.path("dest"), "docs")
        zd.wait_until(lambda: zd.same_tree(source, target)[0], timeout=60, what="the copies")

        # The backup runs in the program, which goes on answering meanwhile;
        # its progress window closes by itself or waits for "Done", then the
        # program ends and shuts the machine down (dry run).
        lines = zd.end_with_dry_run(self, prog, app)
        self.assertEqual(len(lines), 1, prog.output())
        self.assertIn("systemctl poweroff", lines[0])
        same, diff = zd.same_tree(source, target)
        self.assertTrue(same, diff)

    @staticmethod
    def done_button(exclude_pid):
        return zd.button_of_other_program("Done", exclude_pid)


if __name__ == "__main__":
    unittest.main()
