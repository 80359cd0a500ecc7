"""Desktop shortcuts and scheduled tasks as a desktop user meets them: a
shortcut made in the backup editor's shortcut dialog, whose desktop entry
validates and whose command runs the task with the options chosen; and the
main window's page of scheduled tasks over the stand-in user manager that
answers as systemd 252 does, where a task registered by the program is
listed with the next run the manager computed, is started, shows as
disabled once its file says so, and is deleted with its units; a daily
backup scheduled through the wizard from that page, whose timer's calendar
gives the next run the page shows; and the backups page's "systemd timers",
whose wizard leaves the units of its task and the page listing it."""

import datetime
import glob
import os
import shlex
import shutil
import subprocess
import unittest

import zvdesktop as zd
from test_main_window import write_settings

def page_button(win):
    """The page bar's button of the scheduler's page: one choice of a set."""
    return zd.wait_until(lambda: (zd.find_all(win, role="radio button", name_part="systemd timers",
                                              showing=True) or [None])[0],
                         what="the page button of scheduled tasks")


SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def desktop_entry(path):
    """The keys of a desktop entry's main group."""
    keys = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key] = value
    return keys


def exec_arguments(value):
    """The argument vector of an Exec value: the string escapes of the
    format first, then the quoting of the command line."""
    unescaped = value.replace("\\\\", "\0").replace("\\s", " ").replace("\\n", "\n") \
        .replace("\\t", "\t").replace("\\r", "\r").replace("\0", "\\")
    return [arg.replace("%%", "%") for arg in shlex.split(unescaped)]


class DesktopShortcut(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        self.desk = os.path.join(self.home, "Schreibtisch")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DESKTOP_DIR="%s"\n' % self.desk)
        zd.make_tree(self.path("papers"), {"letter.txt": "Dear reader\n" * 50, "tax/2025.csv": "1,2,3\n" * 400})

    def test_a_shortcut_made_in_the_dialog_validates_and_runs_its_task(self):
        task = zd.write_task(self.path("my papers.buj"), self.path("vault"), self.path("papers"))
        write_settings(self.settings, [task], extra=("[Config]", "UseWizard=0"))
        prog = self.start()
        app = prog.app()
        win = zd.window(app, "Control Panel")
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), task)
        zd.click(zd.find(win, role="push button", name="Edit"))
        editor = zd.window(app, "Configure backup task")
        zd.click(zd.find(editor, role="push button", name="Create Desktop shortcut ..."))
        dialog = zd.window(app, "Create Desktop shortcut to start backups")
        name = zd.find(dialog, role="text", name="Name of desktop shortcut:")
        self.assertEqual(zd.text(name), "Zv-Bu-my papers")
        zd.type_text(name, "Papers now")
        zd.type_text(zd.find(dialog, role="text", name="Description:"), "Letters and taxes")
        self.assertEqual(zd.text(zd.find(dialog, role="text", name="Tasks to be executed:")), '"%s"' % task)
        # A run that shows no window and leaves the end action to nobody.
        zd.click(zd.find(dialog, role="radio button", name="Not visible"))
        zd.click(zd.find(dialog, role="check box", name="Action changeable by user"))
        zd.click(zd.find(dialog, role="push button", name="OK"))
        entry_file = os.path.join(self.desk, "Papers now.desktop")
        zd.wait_until(lambda: os.path.exists(entry_file), what="the desktop entry")
        zd.click(zd.find(editor, role="push button", name="Close"))
        prog.stop()

        if shutil.which("desktop-file-validate"):
            check = subprocess.run(["desktop-file-validate", entry_file], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            self.assertEqual(check.stdout + check.stderr, "")
        entry = desktop_entry(entry_file)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Papers now")
        self.assertEqual(entry["Comment"], "Letters and taxes")
        args = exec_arguments(entry["Exec"])
        self.assertEqual(args, [zd.program(), task, "/force", "/prompt:quiet", "/hide", "/noaction"])
        self.assertTrue(os.path.samefile(args[0], zd.program()))

        # What a double-click starts: the backup, without a window.
        run = subprocess.run(args, env=self.env, cwd=self.home, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        same, diff = zd.same_tree(self.path("papers"), os.path.join(self.path("vault"), "papers"))
        self.assertTrue(same, diff)


class ScheduledTasksPage(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        for tool in ("systemctl", "loginctl"):
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "support", "fake-systemctl"), os.path.join(bin_dir, tool))
            os.chmod(os.path.join(bin_dir, tool), 0o755)
        self.calls = self.path("calls")
        self.env.update({"PATH": bin_dir + ":" + self.env["PATH"], "FAKE_STATE": self.path("manager"),
                         "FAKE_LOG": self.calls})
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        self.units = os.path.join(self.env["XDG_CONFIG_HOME"], "systemd", "user")
        self.store = os.path.join(self.env["XDG_DATA_HOME"], "Zembra6", "tasks")
        write_settings(self.settings, [])

    def write_task_xml(self, name, at, enabled=True):
        """A daily task of the store at the time of day at, as the program
        writes and reads its tasks."""
        os.makedirs(self.store, exist_ok=True)
        flag = "true" if enabled else "false"
        with open(os.path.join(self.store, name + ".xml"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<Task version="1.4" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">\n'
                    '  <RegistrationInfo><Description>Papers every day</Description></RegistrationInfo>\n'
                    '  <Triggers><CalendarTrigger>\n'
                    '    <StartBoundary>2026-01-01T%s</StartBoundary><Enabled>true</Enabled>\n'
                    '    <ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>\n'
                    '  </CalendarTrigger></Triggers>\n'
                    '  <Settings><Enabled>%s</Enabled></Settings>\n'
                    '  <Actions Context="Author"><Exec><Command>%s</Command>'
                    '<Arguments>"%s" /force</Arguments></Exec></Actions>\n'
                    '</Task>\n' % (at.strftime("%H:%M:%S"), flag, zd.program(), self.path("papers.buj")))

    def manager_calls(self):
        with open(self.calls) as f:
            return f.read()

    def page(self, prog):
        app = prog.app()
        win = zd.window(app, "Control Panel")
        button = page_button(win)
        zd.wait_until(lambda: zd.is_enabled(button), what="the page's button enabled")
        zd.click(button)
        tasks = zd.wait_until(lambda: [a for a in zd.find_all(win, name="Scheduled tasks", showing=True)
                                       if zd.role_name(a) != "label"], what="the list of scheduled tasks")[0]
        return app, win, tasks

    def cells(self, view):
        return [zd.name_of(a) for a in zd.find_all(view, role="table cell")] or \
            [zd.name_of(a) for a in zd.find_all(view, role="tree item")]

    def test_a_registered_task_is_listed_run_disabled_and_deleted(self):
        now = datetime.datetime.now().replace(second=0, microsecond=0)
        at = now + datetime.timedelta(hours=2)
        # A daily time two hours ahead comes next at that very time.
        next_run = at
        self.write_task_xml("Nightly papers", at)
        prog = self.start()
        app, win, tasks = self.page(prog)
        # The program handed the stored task to the manager at its start.
        base = os.path.join(self.units, "zembra-task-Nightly\\x20papers")
        self.assertTrue(os.path.exists(base + ".service"))
        self.assertTrue(os.path.exists(base + "-1.timer"))
        expected = next_run.strftime("%Y-%m-%d %H:%M")
        zd.wait_until(lambda: "Nightly papers" in self.cells(tasks) and expected in self.cells(tasks),
                      what="the task with its next run %s: %s" % (expected, self.cells(tasks)))
        self.assertIn("Not yet run", self.cells(tasks))

        zd.select_item(tasks, "Nightly papers")
        self.assertEqual(zd.text(zd.find(win, role="text", name="Status:")), "Ready")
        zd.click(zd.find(win, role="push button", name="Run now"))
        zd.wait_until(lambda: "start --no-block zembra-task-Nightly\\x20papers.service" in self.manager_calls(),
                      what="the service started")
        prog.stop()

        # Disabled in its file: the next start hands that to the manager,
        # which then has no next run for it.
        self.write_task_xml("Nightly papers", at, enabled=False)
        prog = self.start()
        app, win, tasks = self.page(prog)
        zd.wait_until(lambda: "Nightly papers" in self.cells(tasks), what="the task listed")
        self.assertNotIn(expected, self.cells(tasks))
        zd.select_item(tasks, "Nightly papers")
        self.assertEqual(zd.text(zd.find(win, role="text", name="Status:")), "Disabled")
        self.assertIn("disable --now zembra-task-Nightly\\x20papers-1.timer", self.manager_calls())

        zd.click(zd.find(win, role="push button", name="Delete"))
        question = zd.wait_until(lambda: zd.button_of_other_program("Yes", None), what="the question")
        zd.click(question)
        zd.wait_until(lambda: "Nightly papers" not in self.cells(tasks), what="the task gone from the list")
        self.assertEqual(glob.glob(base + "*"), [])
        self.assertFalse(os.path.exists(os.path.join(self.store, "Nightly papers.xml")))

    @staticmethod
    def page_command(win, hint):
        """A button of the page by its tip (the backups page has a "New" too)."""
        def look():
            for button in zd.find_all(win, role="push button", showing=True):
                if button.description == hint:
                    return button
            return None
        return zd.wait_until(look, what="the button %r" % hint)

    def window_with(self, app, role, name):
        """The shown window of app holding a control of that role and name."""
        def look():
            for win in zd.windows(app):
                if zd.find_all(win, role=role, name=name, showing=True):
                    return win
            return None
        return zd.wait_until(look, what="a window with %s %r" % (role, name))

    def test_a_task_scheduled_through_the_wizard_runs_when_the_manager_says(self):
        task = zd.write_task(self.path("papers.buj"), self.path("vault"), self.path("papers"))
        prog = self.start()
        app, win, tasks = self.page(prog)
        zd.click(self.page_command(win, "New backup as scheduled task"))
        picker = zd.window(app, "Select one or more backup tasks")
        zd.type_text(zd.find(picker, role="text", name="File name:"), task)
        zd.click(zd.find(picker, role="push button", name="Open"))
        ask = self.window_with(app, "label", "Name of new scheduled task:")
        name = zd.find(zd.find(ask, role="combo box"), role="text")
        zd.type_text(name, "Nightly papers")
        zd.click(zd.find(ask, role="push button", name="OK"))
        wizard = zd.window(app, "Scheduled Task Wizard")
        # The proposed daily schedule, taken as it is.
        zd.finish_wizard(wizard)

        timer = os.path.join(self.units, "zembra-task-Nightly\\x20papers-1.timer")
        zd.wait_until(lambda: os.path.exists(timer), what="the timer")
        with open(timer) as f:
            calendar = [line.split("=", 1)[1].strip() for line in f if line.startswith("OnCalendar=")]
        self.assertTrue(calendar)
        # The next run the page shows is the first the calendar lines give.
        nexts = []
        for line in calendar:
            out = subprocess.run(["systemd-analyze", "calendar", line], capture_output=True, text=True).stdout
            for row in out.splitlines():
                if row.strip().startswith("Next elapse:"):
                    stamp = " ".join(row.split(":", 1)[1].split()[1:3])
                    nexts.append(stamp[:16])
        self.assertTrue(nexts, calendar)
        expected = min(nexts)
        zd.wait_until(lambda: "Nightly papers" in self.cells(tasks) and expected in self.cells(tasks),
                      what="the task with its next run %s: %s" % (expected, self.cells(tasks)))
        self.assertTrue(os.path.exists(os.path.join(self.store, "Nightly papers.xml")))

        zd.select_item(tasks, "Nightly papers")
        zd.click(zd.find(win, role="push button", name="Delete"))
        zd.click(zd.wait_until(lambda: zd.button_of_other_program("Yes", None), what="the question"))
        zd.wait_until(lambda: "Nightly papers" not in self.cells(tasks), what="the task gone from the list")
        self.assertFalse(os.path.exists(timer))
        self.assertFalse(os.path.exists(os.path.join(self.units, "zembra-task-Nightly\\x20papers.service")))

    def test_the_backups_page_schedules_its_task_through_the_wizard(self):
        task = zd.write_task(self.path("papers.buj"), self.path("vault"), self.path("papers"))
        write_settings(self.settings, [task])
        prog = self.start()
        app = prog.app()
        win = zd.window(app, "Control Panel")
        zd.select_item(zd.find(win, role="list", name="My backup tasks"), task)
        # The task's own button, not the page bar's or a hidden panel's.
        button = zd.wait_until(lambda: [b for b in zd.find_all(win, role="push button", name="systemd timers",
                                                                showing=True) if zd.is_enabled(b)],
                               what="the backups page's Task Scheduler")[0]
        zd.click(button)
        ask = self.window_with(app, "label", "Name of new scheduled task:")
        zd.click(zd.find(ask, role="push button", name="OK"))
        wizard = zd.window(app, "Scheduled Task Wizard")
        # The wizard is kept hidden once done, for the program's next call.
        zd.finish_wizard(wizard)

        base = os.path.join(self.units, "zembra-task-Backup\\x2dpapers")
        zd.wait_until(lambda: os.path.exists(base + "-1.timer"), what="the timer")
        self.assertTrue(os.path.exists(base + ".service"))
        with open(base + ".service") as f:
            service = f.read()
        self.assertIn(task, service)
        # The window shows the page of scheduled tasks with the new one.
        tasks = zd.wait_until(lambda: [a for a in zd.find_all(win, name="Scheduled tasks", showing=True)
                                       if zd.role_name(a) != "label"], what="the list of scheduled tasks")[0]
        zd.wait_until(lambda: "Backup-papers" in self.cells(tasks),
                      what="the new task listed: %s" % self.cells(tasks))

    def test_without_a_user_manager_the_page_cannot_be_opened(self):
        # The stand-in gone: no manager answers.
        os.remove(self.path("bin", "systemctl"))
        self.env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
        prog = self.start()
        win = zd.window(prog.app(), "Control Panel")
        button = page_button(win)
        self.assertFalse(zd.is_enabled(button))
        # The hint says why, and what makes timers work without a desktop.
        self.assertTrue(button.description.startswith("The systemd user manager is not running."),
                        button.description)
        self.assertIn("loginctl enable-linger", button.description)


if __name__ == "__main__":
    unittest.main()
