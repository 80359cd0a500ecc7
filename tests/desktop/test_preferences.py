"""The preferences as a desktop user reaches them from the main window: a new
task folder chosen there is used at once (the list of backup tasks follows
it) and is what the settings file keeps."""

import os
import unittest

import zvdesktop as zd


def read_settings(path):
    """The settings file's sections as dictionaries (keys in lower case)."""
    with open(path, encoding="utf-16") as f:
        text = f.read()
    sections, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.lower()] = value
    return sections


class Preferences(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        self.settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        self.one = self.path("one") + "/"
        self.two = self.path("two") + "/"
        zd.make_tree(self.path("src"), {"a.txt": "a\n"})
        for folder, names in ((self.one, ("daily", "weekly")), (self.two, ("weekly", "monthly"))):
            os.makedirs(folder, exist_ok=True)
            for name in names:
                zd.write_task(os.path.join(folder, name + ".buj"), self.path("dest"), self.path("src"),
                              note="%s in %s" % (name, os.path.basename(folder.rstrip("/"))))
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        lines = ["[Config]", "JobDir=" + self.one,
                 "[MyBackup]", "Count=2", "Task0=daily.buj", "Task1=weekly.buj"]
        with open(self.settings, "w", encoding="utf-16-le", newline="") as f:
            f.write("\ufeff" + "\r\n".join(lines) + "\r\n")

    def test_new_task_folder_is_used_at_once_and_stored(self):
        prog = self.start()
        app = prog.app()
        win = zd.window(app, "Control Panel")
        tasks = zd.find(win, role="list", name="My backup tasks")
        self.assertEqual(zd.item_names(tasks), ["daily.buj", "weekly.buj"], zd.dump(win))

        zd.click(zd.find(win, role="menu item", name="Directories ...", showing=None))
        prefs = zd.window(app, "Program preferences")
        folder = zd.find(prefs, role="text", name="Task directory")
        self.assertEqual(zd.text(folder), self.one)
        zd.type_text(folder, self.two)
        zd.click(zd.find(prefs, role="push button", name="OK"))

        # The list is checked against the new folder: only its tasks stay,
        # and the one shown is read from there.
        zd.wait_until(lambda: zd.item_names(tasks) == ["weekly.buj"],
                      what="the list of the new folder: %s" % zd.item_names(tasks))
        zd.select_item(tasks, "weekly.buj")
        zd.wait_until(lambda: any("weekly in two" in zd.text(t) for t in zd.find_all(win, role="text")),
                      what="the description read from the new folder")
        # Stored at once, under the settings file's lock.
        stored = read_settings(self.settings)
        self.assertEqual(stored["config"]["jobdir"], self.two)
        self.assertEqual(stored["mybackup"]["count"], "1")
        self.assertEqual(stored["mybackup"]["task0"], "weekly.buj")

        zd.click(zd.find(win, role="menu item", name="Close Zembra", showing=None))
        self.assertEqual(prog.wait(), 0, prog.output())
        self.assertEqual(read_settings(self.settings)["config"]["jobdir"], self.two)


if __name__ == "__main__":
    unittest.main()
