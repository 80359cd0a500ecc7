"""Automatic backups at a time of day, run by the program a person started
on the desktop: with its window shown, and after the window was closed into
the background with the words "will remain active to perform scheduled
backups!". Either way the slot runs when its time comes and the copies land
on disk."""

import datetime
import os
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
            zd.click(zd.find(win, role="push button", name="Standby"))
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


if __name__ == "__main__":
    import unittest
    unittest.main()
