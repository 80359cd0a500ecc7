"""The main window as a desktop user drives it: the task list, a backup
started from it, its log, a task file handed over by a further start, and
closing the window while a backup runs."""

import glob
import os
import time
import unittest

import zvdesktop as zd


def write_settings(path, tasks, extra=()):
    """A settings file listing tasks in "My backup tasks" (UTF-16LE, as the
    program writes it), with further lines when given."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    lines = ["[MyBackup]", "Count=%d" % len(tasks)]
    lines += ["Task%d=%s" % (i, t) for i, t in enumerate(tasks)]
    lines += list(extra)
    with open(path, "w", encoding="utf-16-le", newline="") as f:
        f.write("\ufeff" + "\r\n".join(lines) + "\r\n")


class MainWindow(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        self.tasks = {}
        for name, files in (("alpha", {"a.txt": "alpha\n", "deep/x.txt": "x" * 5000}),
                            ("beta", {"b.txt": "beta\n", "sub/c.txt": "gamma\n" * 300})):
            source = self.path(name + "-src")
            zd.make_tree(source, files)
            self.tasks[name] = zd.write_task(self.path(name + ".buj"), self.path("dest"), source,
                                             log=self.path(name + ".log"), note="About " + name)

    def main_window(self, prog):
        app = prog.app()
        return app, zd.window(app, "Control Panel")

    def task_list(self, win):
        return zd.find(win, role="list", name="My backup tasks")

    def test_list_select_start_and_show_log(self):
        write_settings(self.settings, [self.tasks["alpha"], self.tasks["beta"]])
        prog = self.start()
        app, win = self.main_window(prog)
        tasks = self.task_list(win)
        names = zd.item_names(tasks)
        self.assertEqual(names, [self.tasks["alpha"], self.tasks["beta"]], zd.dump(win))

        zd.select_item(tasks, self.tasks["beta"])
        zd.wait_until(lambda: zd.find_all(win, role="label", name="beta"), what="the panel of beta")
        method = zd.find(win, role="label", name_part="Method: ")
        self.assertTrue(zd.name_of(method).startswith("Method: "))
        dest = zd.find(win, role="text", name="Destination:")
        self.assertEqual(zd.text(dest), self.path("dest"))

        zd.click(zd.find(win, role="push button", name_part="Start backup"))
        # The run shows its own progress window and waits at its end.
        done = zd.wait_until(lambda: self.done_button(exclude_pid=prog.pid), timeout=60,
                             what="the end of the run")
        zd.click(done)
        target = os.path.join(self.path("dest"), "beta-src")
        zd.wait_until(lambda: os.path.isdir(target), what="the copies")
        same, diff = zd.same_tree(self.path("beta-src"), target)
        self.assertTrue(same, diff)
        self.assertFalse(os.path.exists(os.path.join(self.path("dest"), "alpha-src")))

        # The run wrote its log; "Show log" opens it in the viewer.
        show = zd.find(win, role="push button", name="Show log")
        zd.wait_until(lambda: os.path.exists(self.path("beta.log")), what="the task log")
        zd.click(show)
        viewer = zd.window(app, "Show log file")
        text = zd.wait_until(lambda: "".join(zd.text(t) for t in zd.find_all(viewer, role="text")),
                             what="the log text")
        self.assertIn("beta", text)
        with open(self.path("beta.log"), encoding="utf-8-sig") as log:
            self.assertIn(log.read().splitlines()[0].strip()[:20], text)

    def test_error_button_shows_the_error_log_after_a_failed_run(self):
        # A task whose source folder is gone: its run fails.
        broken = zd.write_task(self.path("broken.buj"), self.path("dest"), self.path("gone-src"),
                               log=self.path("broken.log"))
        write_settings(self.settings, [broken])
        prog = self.start()
        app, win = self.main_window(prog)
        zd.click(zd.find(win, role="push button", name_part="Start backup"))
        # The run says what is missing before it ends.
        close = zd.wait_until(lambda: zd.button_of_other_program("Close", prog.pid), timeout=60,
                              what="the run's error box")
        zd.click(close)
        done = zd.wait_until(lambda: self.done_button(exclude_pid=prog.pid), timeout=60,
                             what="the end of the failed run")
        zd.click(done)

        button = zd.find(win, role="push button", name="Errors have occurred", timeout=30)
        zd.click(button)

        def question():
            for w in zd.windows(app):
                if zd.find_all(w, role="push button", name="Ignore", showing=True):
                    return w
            return None
        box = zd.wait_until(question, what="the question about the error log")
        self.assertTrue(zd.find_all(box, role="label", name_part="Errors have occurred during backups!"),
                        zd.dump(box))
        zd.click(zd.find(box, role="push button", name="Yes"))
        viewer = zd.window(app, "Show log file")
        text = zd.wait_until(lambda: "".join(zd.text(t) for t in zd.find_all(viewer, role="text")),
                             what="the error log")
        self.assertIn("broken", text)
        # The counter is cleared, in the window and in the settings file.
        zd.wait_until(lambda: not zd.find_all(win, role="push button", name="Errors have occurred",
                                              showing=True), what="the error button to go")
        with open(self.settings, encoding="utf-16") as f:
            self.assertIn("ErrorCount=0", f.read().replace(" ", ""))

    @staticmethod
    def done_button(exclude_pid):
        """The "Done" button of a progress window of another process."""
        return zd.button_of_other_program("Done", exclude_pid)

    def test_further_start_hands_its_task_over(self):
        write_settings(self.settings, [self.tasks["alpha"]])
        prog = self.start()
        app, win = self.main_window(prog)
        tasks = self.task_list(win)
        self.assertEqual(zd.item_names(tasks), [self.tasks["alpha"]])

        second = self.start(self.tasks["beta"])
        question = zd.window(second.app(), "Zembra")
        zd.find(question, role="label", name_part="beta")
        zd.click(zd.find(question, role="push button", name="Control Panel"))
        self.assertEqual(second.wait(), 0, second.output())
        # The running window lists the task at the top and shows it.
        zd.wait_until(lambda: zd.item_names(tasks) == [self.tasks["beta"], self.tasks["alpha"]],
                      what="beta in the list: %s" % zd.item_names(tasks))
        zd.wait_until(lambda: zd.find_all(win, role="label", name="beta"), what="the panel of beta")

    def test_further_start_runs_its_backup_itself_when_asked(self):
        write_settings(self.settings, [self.tasks["alpha"]])
        prog = self.start()
        app, win = self.main_window(prog)
        second = self.start(self.tasks["beta"])
        question = zd.window(second.app(), "Zembra")
        zd.click(zd.find(question, role="push button", name="Start backup"))
        # The further start shows its own run and ends with its code; the
        # window's list stays as it was.
        done = zd.find(second.app(), role="push button", name="Done", timeout=60)
        zd.click(done)
        self.assertEqual(second.wait(60), 0, second.output())
        same, diff = zd.same_tree(self.path("beta-src"), os.path.join(self.path("dest"), "beta-src"))
        self.assertTrue(same, diff)
        self.assertEqual(zd.item_names(self.task_list(win)), [self.tasks["alpha"]])

    def test_showlog_shows_the_log_and_ends(self):
        with open(self.path("alpha.log"), "w", encoding="utf-8-sig") as log:
            log.write("Zembra - Data backup of alpha\n  *** a line with an error\n")
        write_settings(self.settings, [])
        prog = self.start("-showlog", self.path("alpha"))
        viewer = zd.window(prog.app(), "Show log file")
        text = zd.wait_until(lambda: "".join(zd.text(t) for t in zd.find_all(viewer, role="text")),
                             what="the log text")
        self.assertIn("a line with an error", text)
        zd.click(zd.find(viewer, role="push button", name="Close"))
        self.assertEqual(prog.wait(), 0, prog.output())

    def test_first_start_asks_for_the_preferences_and_keeps_them(self):
        prog = self.start()
        app = prog.app()
        question = zd.wait_until(lambda: self.window_with_button(app, "Import"), what="the first question")
        # The question's text is its label's name, read first.
        self.assertIn("started for the first time", " ".join(
            zd.name_of(l) for l in zd.find_all(question, role="label")))
        tick = zd.find(question, role="check box", name="Customize the program preferences")
        zd.click(tick)  # untick: no preferences dialog afterwards
        zd.click(zd.find(question, role="push button", name="Default"))
        win = zd.window(app, "Control Panel")
        zd.click(zd.find(win, role="menu item", name="Close Zembra", showing=None))
        self.assertEqual(prog.wait(), 0, prog.output())
        # The settings were written: the next start asks nothing.
        self.assertTrue(os.path.exists(self.settings))

    def test_closing_during_a_run_stops_it_and_leaves_no_temporary_file(self):
        # A copy held to 200 kB/s takes its time: the run is surely going
        # while its file is half written.
        zd.make_tree(self.path("slow-src"), {"big.bin": "z" * 4000000})
        task = zd.write_task(self.path("slow.buj"), self.path("dest"), self.path("slow-src"),
                             log=self.path("slow.log"))
        with open(task, encoding="utf-8-sig") as f:
            text = f.read()
        with open(task, "w", encoding="utf-8-sig") as f:
            f.write(text.replace("[Global]\n", "[Global]\nSpeed=200\n"))
        write_settings(self.settings, [task])
        prog = self.start()
        app, win = self.main_window(prog)
        zd.click(zd.find(win, role="push button", name_part="Start backup"))
        temporary = lambda: [p for p in glob.glob(os.path.join(self.path("dest"), "**", ".*.tmp"),
                                                  recursive=True)]

        def copy_under_way():
            # A copy is written as an unnamed file of its destination folder
            # where the file system allows it, as a hidden temporary elsewhere.
            dest = self.path("dest") + os.sep
            for fd in glob.glob("/proc/[0-9]*/fd/*"):
                try:
                    target = os.readlink(fd)
                except OSError:
                    continue
                if target.startswith(dest) and target.endswith(" (deleted)"):
                    return [target]
            return temporary()

        zd.wait_until(copy_under_way, timeout=60, what="the copy under way")

        # Closing through the program menu asks; "Yes" stops the run first.
        zd.click(zd.find(win, role="menu item", name="Close Zembra", showing=None))
        question = zd.wait_until(lambda: self.window_with_button(app, "Yes"), what="the question")
        zd.click(zd.find(question, role="push button", name="Yes"))
        # The run stops and says so in its progress window until the user
        # has seen it; then the program ends with the run's code: cancelled.
        done = zd.wait_until(lambda: self.done_button(exclude_pid=prog.pid), timeout=60,
                             what="the end of the stopped run")
        zd.click(done)
        self.assertEqual(prog.wait(60), 5, prog.output())
        self.assertEqual(temporary(), [])
        self.assertFalse(os.path.exists(os.path.join(self.path("dest"), "slow-src", "big.bin")))

    @staticmethod
    def window_with_button(app, name):
        for win in zd.windows(app):
            if zd.find_all(win, role="push button", name=name):
                return win
        return None

if __name__ == "__main__":
    unittest.main()
