"""Automatic backups run by the program a person started on the desktop: a
slot at a time of day, with the window shown and after the window was
closed into the background with the words "will remain active to perform
scheduled backups!" (either way it runs when its time comes and the copies
land on disk), and a slot at logoff when the session ends the program."""

import datetime
import os
import signal
import time

import zvdesktop as zd
from test_main_window import write_settings

# How far ahead of the program's start the slot is due.
LEAD_SECONDS = 8


def timed_slot(task, seconds_ahead):
    """The settings lines of slot 1 running task daily at a time of day
    seconds_ahead from now (start mode 3, every weekday)."""
    at = datetime.datetime.now() + datetime.timedelta(seconds=seconds_ahead)
    ms = ((at.hour * 60 + at.minute) * 60 + at.second) * 1000
    return ["[Config]", "TaskCount=1", "Startup=0",
            "[AutoTask0]", "Name=%s" % task, "Caption=docs", "Mode=3", "WeekDay=127",
            "BackupDate=%d" % at.date().toordinal(), "BackupTime=%d" % ms]


class TimedBackups(zd.DesktopTest):

    def test_a_timed_slot_runs_while_the_program_lives(self):
        for hidden in (True, False):
            with self.subTest(window="hidden" if hidden else "shown"):
                self.run_case(hidden)

    def run_case(self, hidden):
        name = "hidden" if hidden else "shown"
        source = self.path(name + "-src")
        zd.make_tree(source, {"a.txt": "alpha\n", "sub/b.txt": "beta\n" * 200})
        dest = self.path(name + "-dest")
        task = zd.write_task(self.path(name + ".buj"), dest, source, log=self.path(name + ".log"))
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        write_settings(settings, [task], extra=timed_slot(task, LEAD_SECONDS))
        started = time.monotonic()
        prog = self.start("-noupdate")
        try:
            self.watch_slot(prog, hidden, source, dest, settings, started)
        finally:
            # The next case starts a program of its own, not a further start.
            prog.stop()

    def watch_slot(self, prog, hidden, source, dest, settings, started):
        app = prog.app()
        win = zd.window(app, "Control Panel")
        if hidden:
            # A timed slot ticks "Keep running in background": closing
            # keeps the program with its promise.
            zd.click(zd.find(win, role="push button", name="To background"))
            zd.wait_until(lambda: not zd.is_showing(win), what="the window to close into the background")
        self.assertFalse(os.path.exists(dest), "ran before its time")
        target = os.path.join(dest, os.path.basename(source))
        zd.wait_until(lambda: zd.same_tree(source, target)[0], timeout=90, what="the copies of the timed slot")
        self.assertGreaterEqual(time.monotonic() - started, LEAD_SECONDS - 2)
        self.assertIsNone(prog.proc.poll(), prog.output())
        if hidden:
            self.assertFalse(zd.is_showing(win), "the run brought the window back")
        # The slot ran once: its next time is tomorrow, which the settings
        # file keeps once the run has ended.
        tomorrow = "BackupDate=%d" % (datetime.date.today().toordinal() + 1)

        def stored():
            with open(settings, encoding="utf-16") as f:
                return tomorrow in f.read()
        zd.wait_until(stored, timeout=60, what="the slot's next time in the settings file", interval=0.5)

    def test_the_end_of_the_session_runs_the_logoff_slot_first(self):
        source = self.path("evening-src")
        zd.make_tree(source, {"a.txt": "alpha\n", "sub/b.txt": "beta\n" * 200})
        dest = self.path("evening-dest")
        task = zd.write_task(self.path("evening.buj"), dest, source, log=self.path("evening.log"))
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        # Slot 1 runs at logoff (start mode 4), from midnight on.
        write_settings(settings, [task], extra=[
            "[Config]", "TaskCount=1", "Startup=0",
            "[AutoTask0]", "Name=%s" % task, "Caption=evening", "Mode=4", "BackupTime=0"])
        prog = self.start("-noupdate")
        zd.window(prog.app(), "Control Panel")
        self.assertFalse(os.path.exists(dest))
        # What the session sends its programs when it ends.
        prog.proc.send_signal(signal.SIGTERM)
        target = os.path.join(dest, "evening-src")
        zd.wait_until(lambda: zd.same_tree(source, target)[0], timeout=90, what="the logoff slot's copies")
        # Its end state closes by itself or waits for "Done"; then the
        # program ends.
        def ended():
            if prog.proc.poll() is not None:
                return True
            done = zd.button_of_other_program("Done", -1)
            if done is not None:
                zd.click(done)
            return False
        zd.wait_until(ended, timeout=90, what="the program's end", interval=0.5)
        self.assertEqual(prog.proc.returncode, 0, prog.output())


if __name__ == "__main__":
    import unittest
    unittest.main()
