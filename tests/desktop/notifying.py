"""Desktop tests that hear the desktop notifications of the programs: a
stand-in notification server (notifyserver.py) records them, and further
helper programs, such as a panel for icons (trayhost.py), can join it."""

import os
import subprocess
import sys

import notifyserver
import trayhost
import zvdesktop as zd


class NotifyingTest(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.record = self.path("notifications.jsonl")
        self.helpers = []
        self.helper(notifyserver.__file__, self.record)
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")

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

    def panel(self):
        """A desktop panel that shows the icons of programs."""
        self.helper(trayhost.__file__)

    def bodies(self):
        return [n["body"] for n in notifyserver.notifications(self.record)]
