"""Runs started from the command line on a desktop: their icon in the
notification area (trayhost.py keeps a panel's watcher on the session bus)
and their balloons as desktop notifications, which a stand-in notification
server (notifyserver.py) records. The backups still land on disk."""

import os
import shutil
import signal

import notifyserver
import trayhost
import zvdesktop as zd
from notifying import NotifyingTest
from test_main_window import write_settings


class CommandLineRuns(NotifyingTest):

    def backup_task(self, name):
        source = self.path(name)
        zd.make_tree(source, {"a.txt": "alpha\n", "sub/b.txt": "beta\n" * 300})
        task = zd.write_task(self.path(name + ".buj"), self.path("dest"), source, log=self.path(name + ".log"))
        return source, task

    def test_a_forced_run_tells_its_task_and_shows_its_icon(self):
        source, task = self.backup_task("docs")
        write_settings(self.settings, [task])
        self.panel()
        prog = self.start("-force", "-prompt:wait", task)
        app = prog.app()
        # The run's end waits for "Done": meanwhile the icon is there.
        done = zd.find(zd.window(app, ""), role="push button", name="Done", timeout=60)
        items = zd.wait_until(lambda: trayhost.registered_items(), what="the icon in the notification area")
        self.assertEqual(len(items), 1, items)
        zd.click(done)
        self.assertEqual(prog.wait(), 0, prog.output())

        same, diff = zd.same_tree(source, os.path.join(self.path("dest"), "docs"))
        self.assertTrue(same, diff)
        shown = notifyserver.notifications(self.record)
        self.assertEqual(len(shown), 1, shown)
        self.assertEqual(shown[0]["app"], "Zembra")
        self.assertEqual(shown[0]["summary"], "Zembra")
        lines = shown[0]["body"].split("\n")
        self.assertTrue(lines[0].startswith("Zembra "), lines)
        self.assertEqual(lines[1:], ["Backup task: ", "- " + task], lines)

    def test_a_stop_signal_ends_a_run_that_waits_at_a_question(self):
        source, task = self.backup_task("docs")
        shutil.rmtree(source)
        write_settings(self.settings, [task])
        prog = self.start("-force", "-prompt:wait", task)
        app = prog.app()
        # The question about the missing source: the run waits for it.
        zd.wait_until(lambda: len(zd.windows(app)) >= 2 or zd.find_all(app, role="dialog", showing=True),
                      what="the run's question")
        prog.proc.send_signal(signal.SIGTERM)
        # 5: cancelled by a stop signal, as the help says.
        self.assertEqual(prog.wait(30), 5, prog.output())
        self.assertFalse(os.path.exists(os.path.join(self.path("dest"), "docs")))

    def test_a_click_on_the_icon_of_a_waiting_batch_run_tells_its_start_options(self):
        _, task = self.backup_task("docs")
        write_settings(self.settings, [task])
        self.panel()
        prog = self.start("-force", "-delay:60", task)
        item = zd.wait_until(lambda: trayhost.registered_items(), what="the icon in the notification area")[0]
        trayhost.click_item(item, "Activate")
        box = zd.find(prog.app(), role="label", name_part="Startoptions:")
        self.assertEqual(zd.name_of(box), "Startoptions: 0001")
        # Nothing ran yet, and the balloon comes only with the run.
        self.assertEqual(self.bodies(), [])
        self.assertFalse(os.path.exists(self.path("dest")))

    def test_without_a_panel_for_icons_the_balloon_still_reaches_the_notification_server(self):
        source, task = self.backup_task("docs")
        write_settings(self.settings, [task])
        prog = self.start("-force", task)
        self.assertEqual(zd.end_with_dry_run(self, prog, prog.app()), [])
        same, diff = zd.same_tree(source, os.path.join(self.path("dest"), "docs"))
        self.assertTrue(same, diff)
        self.assertEqual([b.split("\n")[1:] for b in self.bodies()], [["Backup task: ", "- " + task]])

    def test_a_server_that_reads_markup_gets_the_task_names_as_text(self):
        # The stand-in that reads markup takes the name.
        plain = self.helpers.pop()
        plain.terminate()
        plain.wait(10)
        plain.stdout.close()
        self.helper(notifyserver.__file__, self.record, "--markup")
        source = self.path("Tom & Jerry <old>")
        zd.make_tree(source, {"a.txt": "alpha\n"})
        task = zd.write_task(self.path("Tom & Jerry <old>.buj"), self.path("dest"), source)
        write_settings(self.settings, [task])
        prog = self.start("-force", task)
        self.assertEqual(zd.end_with_dry_run(self, prog, prog.app()), [])
        escaped = task.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        self.assertEqual([b.split("\n")[1:] for b in self.bodies()], [["Backup task: ", "- " + escaped]])
        same, diff = zd.same_tree(source, os.path.join(self.path("dest"), "Tom & Jerry <old>"))
        self.assertTrue(same, diff)

    def test_an_automatic_start_says_what_it_checks_and_that_it_closes(self):
        source, task = self.backup_task("docs")
        # Slot 1 runs at every logon; no start delay, no update check.
        write_settings(self.settings, [task], extra=[
            "[Config]", "TaskCount=1", "Startup=0",
            "[AutoTask0]", "Name=%s" % task, "Caption=docs", "Mode=1"])
        prog = self.start("-auto", "-noupdate")
        app = prog.app()
        self.assertEqual(zd.end_with_dry_run(self, prog, app), [])

        same, diff = zd.same_tree(source, os.path.join(self.path("dest"), "docs"))
        self.assertTrue(same, diff)
        said = [body.split("\n")[1:] for body in self.bodies()]
        self.assertEqual(said, [["is checking for pending backups!"],
                                ["is closed because there are no more pending backups this day!"]])
        # The second replaces the first.
        shown = notifyserver.notifications(self.record)
        self.assertEqual(shown[1]["replaces"], shown[0]["id"])


if __name__ == "__main__":
    import unittest
    unittest.main()
