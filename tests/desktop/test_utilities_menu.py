"""The utilities entries as a desktop user picks them: "External Restore
program" / "Restore files" opens the restore program beside zembra on the
selected task's destination. The entries are the same actions in the
window's utilities menu and in the "Utilities" submenu of the icon in the
notification area; a desktop panel (trayhost.py) reaches the latter the way
a panel does, which a menu that pops up from a button cannot offer to the
accessibility interface."""

import os
import signal
import subprocess
import sys
import unittest

import trayhost
import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)
from test_main_window import write_settings


def program_app(file_name):
    """The accessible application whose program file is file_name."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            with open("/proc/%d/cmdline" % app.get_process_id(), "rb") as f:
                if os.path.basename(f.read().split(b"\0")[0]) == file_name.encode():
                    return app
        except Exception:
            continue
    return None


class UtilitiesMenu(zd.DesktopTest):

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

    def test_restore_files_opens_the_restore_program_on_the_destination(self):
        source = self.path("docs")
        zd.make_tree(source, {"a.txt": "alpha\n"})
        dest = self.path("dest")
        os.makedirs(dest)
        task = zd.write_task(self.path("docs.buj"), dest, source, log=self.path("docs.log"))
        write_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), [task])
        prog = self.start()
        app = prog.app()
        win = zd.window(app, "Control Panel")
        zd.find(win, role="label", name="docs")  # the task is the selected one
        item = zd.wait_until(lambda: trayhost.registered_items(), what="the icon in the notification area")[0]
        trayhost.click_entry(item, ["Utilities", "External Restore program", "Restore files"])

        restore = zd.wait_until(lambda: program_app("zvrestore"), 60, "the restore program")
        pid = restore.get_process_id()
        try:
            rwin = zd.window(restore, "Restore files from backup", timeout=60)
            # The folder box shows the task's destination.
            wanted = dest.rstrip("/")
            zd.wait_until(
                lambda: any(zd.text(acc).rstrip("/") == wanted
                            for acc in zd.find_all(rwin, showing=True)),
                what="the destination in the restore window")
        finally:
            os.kill(pid, signal.SIGTERM)


if __name__ == "__main__":
    unittest.main()
