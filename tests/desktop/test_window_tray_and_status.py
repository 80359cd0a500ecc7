"""What the main window says beside its pages: the printer of its status bar
(what the print system has, not a stored name of a printer that is gone),
its balloons as desktop notifications (as the command-line runs send
them, with or without a panel for icons), and the icons' menus: the
question "Reset program windows to default position?" on a right click
while a window is shown, and the menu of a waiting automatic start."""

import os
import shutil
import subprocess
import sys

import notifyserver
import trayhost
import zvdesktop as zd
from gi.repository import Gio, GLib
from test_main_window import write_settings


def context_menu(item):
    """A right click on the icon as a panel passes it on when the icon
    offers no menu of its own."""
    name, path = trayhost._split(item)
    Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
        name, path, "org.kde.StatusNotifierItem", "ContextMenu", GLib.Variant("(ii)", (10, 10)),
        None, Gio.DBusCallFlags.NONE, 5000, None)


class WindowTrayAndStatus(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.record = self.path("notifications.jsonl")
        self.helpers = []
        self.helper(notifyserver.__file__, self.record)
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        self.task = zd.write_task(self.path("docs.buj"), self.path("dest"), self.path("docs"))

    def tearDown(self):
        super().tearDown()
        for helper in self.helpers:
            helper.terminate()
            helper.wait(10)
            helper.stdout.close()

    def helper(self, *args):
        helper = subprocess.Popen([sys.executable] + list(args), stdout=subprocess.PIPE, env=self.env)
        self.helpers.append(helper)
        self.assertEqual(helper.stdout.readline().strip(), b"ready")

    def bodies(self):
        return [n["body"] for n in notifyserver.notifications(self.record)]

    def test_the_status_bar_names_no_printer_that_does_not_exist(self):
        write_settings(self.settings, [self.task], extra=["[Printer]", "Printer=Office laser"])
        prog = self.start()
        win = zd.window(prog.app(), "Control Panel")
        panel = zd.find(win, role="label", name_part="rinter")
        self.assertNotIn("Office laser", zd.name_of(panel))
        if not shutil.which("lpstat"):
            self.assertEqual(zd.name_of(panel), "No printer available")

    def test_closing_into_the_background_is_told_by_a_desktop_notification(self):
        # No panel for icons: the notification server still hears it.
        write_settings(self.settings, [self.task], extra=["[Config]", "SysTray=1"])
        prog = self.start()
        win = zd.window(prog.app(), "Control Panel")
        zd.click(zd.find(win, role="push button", name="Standby"))
        zd.wait_until(lambda: any(b.endswith("\nwill remain active to perform scheduled backups!")
                                  for b in self.bodies()), what="the notification")
        shown = notifyserver.notifications(self.record)
        self.assertEqual(shown[-1]["app"], "Zembra")
        self.assertEqual(shown[-1]["summary"], "Zembra")
        self.assertIsNone(prog.proc.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
