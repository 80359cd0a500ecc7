"""The schedule planner as a desktop user meets it: a schedule made in its
window is kept in the settings file, and scheduling it leaves a timer that
starts the planner with the schedule's name."""

import os
import shutil
import stat
import unittest

import zvdesktop as zd
import test_accessibility_walk as walk


def read_ini(path):
    """The sections of a UTF-16 settings file as dictionaries."""
    with open(path, encoding="utf-16") as f:
        content = f.read()
    sections, current = {}, None
    for line in content.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


class Planner(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        # The user's service manager is a stand-in that notes its calls
        # (tests/support/fake-systemctl): no test starts a real one.
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        fake = os.path.join(os.path.dirname(__file__), "..", "support", "fake-systemctl")
        for tool in ("systemctl", "loginctl"):
            shutil.copy(fake, os.path.join(bin_dir, tool))
            os.chmod(os.path.join(bin_dir, tool), stat.S_IRWXU)
        runtime = self.path("runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "PATH": bin_dir + ":" + self.env.get("PATH", "/usr/bin:/bin"),
            "XDG_RUNTIME_DIR": runtime,
            "FAKE_LOG": self.path("calls"),
            "FAKE_STATE": self.path("manager"),
        })
        zd.make_tree(self.path("docs"), {"a.txt": "alpha\n"})
        self.task = zd.write_task(self.path("docs.buj"), self.path("dest"), self.path("docs"))
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "ZvPlaner.ini")
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        with open(self.settings, "w", encoding="utf-16-le", newline="") as f:
            f.write("\ufeff[Config]\r\nCount=0\r\n")

    def start_planner(self):
        prog = zd.Program([zd.program("zvplaner")], env=self.env, cwd=self.dir)
        self.programs.append(prog)
        return prog

    def test_make_a_schedule_and_schedule_it(self):
        prog = self.start_planner()
        app = prog.app()
        win = zd.window(app, "Configure backup schedules")
        zd.type_text(zd.find(win, role="text", name_part="Name"), "Week A")
        zd.type_text(zd.find(win, role="text", name_part="Backup task"), self.task)
        zd.click(zd.find(win, role="radio button", name="differential"))
        zd.click(zd.find(win, role="push button", name="Add"))
        zd.find(win, name="Week A", showing=None, role=None)

        zd.click(zd.find(win, role="push button", name="Create scheduled task (systemd timer)"))
        # The suite's wizard, for the schedule named in the window: the
        # program page, a daily schedule, then done.
        wizard = zd.window(app, "Scheduled Task Wizard")
        self.assertEqual(zd.text(zd.find(wizard, role="text", name="Name of alternating schedule:")), '"Week A"')
        zd.finish_wizard(wizard)
        # The row now shows that a scheduled task starts the schedule.
        zd.find(win, role="table cell", name="Active", showing=None)

        zd.click(zd.find(win, role="push button", name="Quit"))
        self.assertEqual(prog.wait(), 0, prog.output())

        sections = read_ini(self.settings)
        self.assertEqual(sections["Config"]["Count"], "1")
        sched = sections["Sched00"]
        self.assertEqual(sched["Name"], "Week A")
        self.assertEqual(sched["Task"], self.task)
        self.assertEqual((sched["Cycles"], sched["Steps"], sched["FirstDay"]), ("2", "7", "1"))
        self.assertEqual(sched["Differential"], "1")
        self.assertEqual(sched["NextCycle"], "0")

        task_xml = os.path.join(self.env["XDG_DATA_HOME"], "Zembra6", "tasks", "Schedule-Week A.xml")
        self.assertTrue(os.path.exists(task_xml), os.listdir(os.path.dirname(task_xml)))
        units = os.path.join(self.env["XDG_CONFIG_HOME"], "systemd", "user")
        # The task's own service; a battery watch may stand beside it.
        service = [n for n in os.listdir(units) if n.startswith("zembra-task-") and n.endswith(".service")]
        self.assertEqual(len(service), 1, os.listdir(units))
        with open(os.path.join(units, service[0])) as f:
            unit = f.read()
        exec_line = next(l for l in unit.splitlines() if l.startswith("ExecStart="))
        self.assertTrue(exec_line.startswith('ExecStart="%s" "Week A" ' % os.path.realpath(zd.program("zvplaner"))),
                        exec_line)
        # The wizard's start options follow: what the planner hands to zembra.
        for switch in ('"/hide"', '"/logmode:1"'):
            self.assertIn(switch, exec_line)
        with open(self.path("calls")) as f:
            self.assertIn("enable --now", f.read())

    def test_with_a_screen_reader_each_label_is_heard_right_before_its_field(self):
        walk.AccessibilityWalk.set_screen_reader(self, True)
        self.addCleanup(walk.AccessibilityWalk.set_screen_reader, self, False)
        prog = self.start_planner()
        win = zd.window(prog.app(), "Configure backup schedules")
        zd.wait_until(lambda: zd.has_state(win, zd.pyatspi.STATE_ACTIVE), what="the window active")
        met = zd.labels_heard_before_fields(self, win)
        # "Start on:" names a list of days, heard by the day it shows.
        self.assertIn("Steps per cycle:", met)
        self.assertIn("Monday", met)
        self.assertGreaterEqual(len(set(met)), 4, met)

    def test_unknown_schedule_is_named_then_the_window_opens(self):
        prog = zd.Program([zd.program("zvplaner"), "Weekly"], env=self.env, cwd=self.dir)
        self.programs.append(prog)
        app = prog.app()
        box = zd.window(app, "Error")
        zd.click(zd.find(box, role="push button", name="Close"))
        # Started by hand, the planner then shows its window to make one.
        win = zd.window(app, "Configure backup schedules")
        zd.click(zd.find(win, role="push button", name="Quit"))
        self.assertEqual(prog.wait(), 0, prog.output())
        self.assertEqual(read_ini(self.settings)["Config"]["Count"], "0")

    def test_first_start_without_a_user_manager(self):
        # No settings file yet and no service manager in this session: the
        # window opens with an explanation, not with errors, and its close
        # makes the settings file with the schedule made in it.
        os.remove(self.settings)
        self.env.pop("XDG_RUNTIME_DIR")
        prog = self.start_planner()
        app = prog.app()
        # An information box (its words: tests/programs/planner/ui), no error.
        box = zd.window(app, "Information")
        zd.click(zd.find_all(box, role="push button")[0])
        win = zd.window(app, "Configure backup schedules")
        self.assertEqual([w for w in zd.windows(app) if "Error" in zd.name_of(w)], [])
        self.assertFalse(zd.is_enabled(zd.find(win, role="push button", name="Create scheduled task (systemd timer)")))
        zd.type_text(zd.find(win, role="text", name_part="Name"), "Week B")
        zd.type_text(zd.find(win, role="text", name_part="Backup task"), self.task)
        zd.click(zd.find(win, role="push button", name="Add"))
        zd.click(zd.find(win, role="push button", name="Quit"))
        self.assertEqual(prog.wait(), 0, prog.output())
        sections = read_ini(self.settings)
        self.assertEqual(sections["Config"]["Count"], "1")
        self.assertEqual(sections["Sched00"]["Name"], "Week B")


if __name__ == "__main__":
    unittest.main()
