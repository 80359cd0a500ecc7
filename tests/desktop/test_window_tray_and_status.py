"""What the main window says beside its pages: the printer of its status bar
(what the print system has, not a stored name of a printer that is gone),
its balloons as desktop notifications (as the command-line runs send
them, with or without a panel for icons), and the icons' menus: the
question "Reset program windows to default position?" on a right click
while a window is shown, and the menu of a waiting automatic start."""

import shutil

import notifyserver
import trayhost
import zvdesktop as zd
from notifying import NotifyingTest
from test_main_window import write_settings


def menu_labels(item):
    name, menu = trayhost.item_menu(item)
    return [l.strip().replace("&", "") for l in trayhost.entry_labels(trayhost.menu_layout(name, menu))]


class WindowTrayAndStatus(NotifyingTest):

    def setUp(self):
        super().setUp()
        self.task = zd.write_task(self.path("docs.buj"), self.path("dest"), self.path("docs"))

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
        zd.click(zd.find(win, role="push button", name="To background"))
        zd.wait_until(lambda: any(b.endswith("\nwill remain active to perform scheduled backups!")
                                  for b in self.bodies()), what="the notification")
        shown = notifyserver.notifications(self.record)
        self.assertEqual(shown[-1]["app"], "Zembra")
        self.assertEqual(shown[-1]["summary"], "Zembra")
        self.assertIsNone(prog.proc.poll())

    def test_the_icon_of_a_waiting_automatic_start_has_the_programs_menu(self):
        self.panel()
        write_settings(self.settings, [self.task], extra=["[Config]", "Startup=0"])
        seen = []
        for entry, shows_window in ((["Zembra"], True), (["Quit program"], False)):
            with self.subTest(entry=entry[0]):
                waiting = self.start("-auto", "-stay", "-noupdate")
                item = zd.wait_until(lambda: [i for i in trayhost.registered_items() if i not in seen],
                                     what="the icon")[0]
                zd.wait_until(lambda: any("will remain active" in b for b in self.bodies()),
                              what="the program waiting")
                wanted = ("Zembra", "Start backups", "Suspend", "Shutdown", "Log out", "Quit program")
                # The menu is read as a panel reads it, until it offers what is clicked.
                zd.wait_until(lambda: all(w in menu_labels(item) for w in wanted), what="the icon's menu")
                trayhost.click_entry(item, entry)
                if shows_window:
                    win = zd.window(waiting.app(), "Control Panel")
                    zd.find(win, role="list", name="My backup tasks")
                    self.assertIsNone(waiting.proc.poll())
                    waiting.stop()
                else:
                    self.assertEqual(waiting.wait(30), 0, waiting.output())
                # The icons of this program (its window's too) are gone.
                seen.extend(trayhost.registered_items())
                open(self.record, "w").close()

    def test_a_right_click_with_the_window_shown_asks_to_reset_the_window_positions(self):
        self.panel()
        write_settings(self.settings, [self.task])
        prog = self.start()
        app = prog.app()
        zd.window(app, "Control Panel")
        item = zd.wait_until(lambda: trayhost.registered_items(), what="the icon")[0]
        trayhost.click_item(item, "ContextMenu")
        question = zd.find(app, role="label", name_part="Reset program windows to default position?")
        self.assertTrue(zd.name_of(question).startswith("Zembra"), zd.name_of(question))
        zd.click(zd.find(app, role="push button", name="No"))
        zd.wait_until(lambda: not zd.find_all(app, role="label", showing=True,
                                              name_part="Reset program windows to default position?"),
                      what="the question answered")
        self.assertIsNone(prog.proc.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
