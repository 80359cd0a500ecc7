"""Further starts while an automatic start waits for its timed backups (what
the autostart entry starts at logon): a plain start shows the waiting
program's main window, a task file handed over with "Edit" opens in its
editor, and a start the waiting program cannot serve (another display, or
a program that runs without one) says where it runs and fails."""

import glob
import os
import signal
import tempfile
import time

import zvdesktop as zd
from notifying import NotifyingTest
import test_backup_editor
from test_main_window import write_settings


class FurtherStarts(NotifyingTest):

    def setUp(self):
        super().setUp()
        # The instance lock and socket of this test's programs only.
        self.runtime = tempfile.mkdtemp(prefix="run.", dir=self.dir)
        os.chmod(self.runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        source = self.path("docs")
        zd.make_tree(source, {"a.txt": "alpha\n"})
        self.task = zd.write_task(self.path("docs.buj"), self.path("dest"), source)
        write_settings(self.settings, [self.task], extra=["[Config]", "Startup=0"])

    def waiting_automatic_start(self, env=None):
        """zembra -auto -stay, once it waits (it holds the instance socket and,
        on a desktop, has said that it stays)."""
        prog = zd.Program([zd.program(), "-auto", "-stay", "-noupdate"], env=env or self.env, cwd=self.dir)
        self.programs.append(prog)
        zd.wait_until(lambda: glob.glob(os.path.join(self.runtime, "Zembra-*.sock")),
                      what="the instance socket")
        if env is None:
            zd.wait_until(lambda: any("will remain active" in b for b in self.bodies()),
                          what="the balloon of the waiting program")
        return prog

    def hand_over_with_edit(self):
        """A further start with the task, answered "Edit"; it ends well."""
        further = self.start(self.task)
        question = zd.window(further.app(), "Zembra")
        zd.click(zd.find(question, role="push button", name="Edit"))
        self.assertEqual(further.wait(30), 0, further.output())

    def test_a_plain_start_shows_the_waiting_programs_window(self):
        waiting = self.waiting_automatic_start()
        plain = self.start()
        self.assertEqual(plain.wait(30), 0, plain.output())
        win = zd.window(waiting.app(), "Control Panel")
        tasks = zd.find(win, role="list", name="My backup tasks")
        self.assertEqual(zd.item_names(tasks), [self.task])
        self.assertIsNone(waiting.proc.poll())

    def test_a_task_handed_over_with_edit_opens_in_the_waiting_programs_editor(self):
        waiting = self.waiting_automatic_start()
        self.hand_over_with_edit()
        zd.window(waiting.app(), "Configure backup task")

    def test_a_second_edit_while_the_editor_is_open_is_answered(self):
        """The program a waiting automatic start became answers as a plain
        one does: the editor holds its own task, and says so."""
        waiting = self.waiting_automatic_start()
        for _ in range(2):
            self.hand_over_with_edit()
        zd.window(waiting.app(), "Configure backup task")
        said = zd.find(waiting.app(), name_part="already opened for another task")
        self.assertIsNotNone(said)
        self.assertIsNone(waiting.proc.poll())

    def test_an_edit_handed_over_with_an_empty_task_list_opens_that_task(self):
        write_settings(self.settings, [], extra=["[Config]", "Startup=0"])
        waiting = self.waiting_automatic_start()
        self.hand_over_with_edit()
        zd.window(waiting.app(), "Configure backup task")
        titles = [w.name for w in zd.windows(waiting.app())]
        self.assertFalse(any("Select backup task" in t for t in titles), titles)

    def test_a_bare_task_name_is_the_task_folders_whatever_the_current_folder_holds(self):
        """zembra docs.buj with a docs.buj in the current folder and one in
        the task folder: the start dialog shows, "Start backup" runs and
        "Edit" opens the task folder's, each of them."""
        tasks, here = self.path("tasks"), self.path("here")
        for folder, dest in ((tasks, "dest-tasks"), (here, "dest-here")):
            os.makedirs(folder)
            zd.write_task(os.path.join(folder, "docs.buj"), self.path(dest), self.path("docs"),
                          note="docs of " + os.path.basename(folder))
        write_settings(self.settings, [self.task], extra=["[Config]", "Startup=0", "JobDir=%s" % tasks])
        waiting = self.waiting_automatic_start()
        for button in ("Start backup", "Edit"):
            with self.subTest(button=button):
                further = self.start("docs.buj", cwd=here)
                question = zd.window(further.app(), "Zembra")
                self.assertEqual(zd.text(zd.find(question, name="Task description")), "docs of tasks")
                zd.find(question, role="label", name_part=tasks)
                zd.click(zd.find(question, role="push button", name=button))
                if button == "Start backup":
                    zd.click(zd.find(further.app(), role="push button", name="Done", timeout=60))
                self.assertEqual(further.wait(60), 0, further.output())
        same, diff = zd.same_tree(self.path("docs"), self.path("dest-tasks/docs"))
        self.assertTrue(same, diff)
        self.assertFalse(os.path.exists(self.path("dest-here")))
        editor = zd.window(waiting.app(), "Configure backup task")
        self.assertEqual(zd.text(test_backup_editor.BackupEditor.field(editor, "Backup destination:")), self.path("dest-tasks"))

    def test_a_stop_signal_ends_the_start_dialog_with_its_exit_code(self):
        waiting = self.waiting_automatic_start()
        further = self.start(self.task)
        question = zd.window(further.app(), "Zembra")
        zd.find(question, role="push button", name="Edit")
        further.proc.send_signal(signal.SIGTERM)
        # 5: cancelled by a stop signal, as the help says; nothing handed over.
        self.assertEqual(further.wait(30), 5, further.output())
        self.assertIsNone(waiting.proc.poll())

    def test_a_start_the_waiting_program_cannot_serve_says_where_it_runs(self):
        display = os.environ["DISPLAY"]
        cases = [
            # (the waiting program's display, the further start's, what it says)
            (display, ":77", "already running on display %s" % display.split(".")[0]),
            (None, display, "already running without a display"),
        ]
        for own, other, said in cases:
            with self.subTest(own=own, other=other):
                env = dict(self.env)
                for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                    env.pop(name, None)
                if own:
                    env["DISPLAY"] = own
                waiting = self.waiting_automatic_start(env if not own else None)
                further_env = dict(self.env)
                further_env["DISPLAY"] = other
                further = zd.Program([zd.program()], env=further_env, cwd=self.dir)
                self.programs.append(further)
                started = time.monotonic()
                code = further.wait(30)
                self.assertNotEqual(code, 0, further.output())
                self.assertIn(said, further.output())
                self.assertLess(time.monotonic() - started, 20)
                # The waiting program goes on waiting.
                self.assertIsNone(waiting.proc.poll())
                waiting.stop()


if __name__ == "__main__":
    import unittest
    unittest.main()
