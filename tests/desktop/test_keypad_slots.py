"""Alt with the keypad's digits 1 to 6 opens the backup schedules 11 to 16 in
the main window, pressed on the X server's keyboard (xdotool) as a person
presses them, with Num Lock on; the digit row with Alt leaves the page."""

import os
import shutil
import subprocess
import time

import pyatspi
import zvdesktop as zd
from test_main_window import write_settings


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=True, timeout=10)


def checked(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


class KeypadSlots(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        if not shutil.which("xdotool"):
            self.skipTest("xdotool is not installed (tools/deps.sh installs it)")

    def test_alt_and_the_keypad_digits_open_the_slots_11_to_16(self):
        task = zd.write_task(self.path("docs.buj"), self.path("dest"), self.path("docs"))
        write_settings(os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), [task])
        prog = self.start()
        win = zd.window(prog.app(), "Control Panel")
        # The task list has the focus: it searches its rows by typed digits.
        tasks = zd.find(win, role="list", name="My backup tasks")
        tasks.queryComponent().grabFocus()
        title = zd.find(win, role="label", name="Data backups")
        # Num Lock on, as the keypad's digits need it.
        subprocess.run(["xdotool", "key", "Num_Lock"], check=True, timeout=10)
        try:
            press("alt+3")
            time.sleep(1)
            self.assertEqual(zd.name_of(title), "Data backups")
            for keys, slot in (("alt+KP_3", 13), ("alt+KP_1", 11), ("alt+KP_6", 16)):
                with self.subTest(keys=keys):
                    press(keys)
                    button = zd.find(win, name="Backup schedule %d" % slot)
                    zd.wait_until(lambda: checked(button), timeout=10, what="schedule %d shown" % slot)
                    self.assertEqual(zd.name_of(title), "Backup schedules (Automatic backups)")
        finally:
            subprocess.run(["xdotool", "key", "Num_Lock"], timeout=10)


if __name__ == "__main__":
    import unittest
    unittest.main()
