"""The new-task wizard as a person meets it on the first start: "New" in the
main window opens the wizard, whose steps take a destination typed into its
field, a source folder chosen in the folder picker, a method, and a name on
"Done"; the task file it saves names that source and destination, the main
window lists the task, and a run started there copies the source's bytes.
An encrypted zip archive chosen in the wizard, with the password typed
there, opens with that password only and holds the source's bytes."""

import glob
import os
import re
import subprocess
import time
import unittest

import zvdesktop as zd

import pyatspi  # noqa: E402  (after zvdesktop, which quiets its warnings)


def read_task(path):
    """The keys of a task file by section, in whichever encoding it was written."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xff\xfe"):
        text = raw[2:].decode("utf-16-le")
    else:
        text = raw.decode("utf-8-sig")
    sections, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


class NewTaskWizard(zd.DesktopTest):

    def setUp(self):
        super().setUp()
        # A small tree with what a copy can get wrong: a nested folder, a
        # name with a blank and non-ASCII letters, every byte value, an empty file.
        self.source = self.path("papers")
        zd.make_tree(self.source, {"letter.txt": "Dear reader\n" * 50,
                                   "tax/2025.csv": "1,2,3\n" * 400,
                                   "tax/Über uns.txt": "Grüße\n",
                                   "empty.txt": ""})
        with open(os.path.join(self.source, "tax", "all-bytes.bin"), "wb") as f:
            f.write(bytes(range(256)) * 40)
        self.vault = self.path("vault")
        # The desktop's documents folder, which holds the task folder.
        self.documents = os.path.join(self.home, "Dokumente")
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n')

    @staticmethod
    def field(win, label):
        """The editable text a label names (its buddy), or the text named so."""
        def look():
            for hit in zd.find_all(win, role="label", name=label, showing=True):
                for relation in hit.getRelationSet():
                    if relation.getRelationType() != pyatspi.RELATION_LABEL_FOR:
                        continue
                    for i in range(relation.getNTargets()):
                        target = relation.getTarget(i)
                        if zd.role_name(target) == "text":
                            return target
                        inner = zd.find_all(target, role="text")
                        if inner:
                            return inner[0]
            hits = zd.find_all(win, role="text", name=label, showing=True)
            return hits[0] if hits else None
        return zd.wait_until(look, what="the field %r" % label)

    @staticmethod
    def window_with(app, role, name, timeout=zd.DEFAULT_TIMEOUT):
        """The shown window of app holding a shown control of that role and name."""
        def look():
            for win in zd.windows(app):
                if zd.find_all(win, role=role, name=name, showing=True):
                    return win
            return None
        return zd.wait_until(look, timeout, what="a window with %s %r" % (role, name))

    @staticmethod
    def shown(app):
        return sorted(zd.name_of(w) for w in zd.windows(app))

    @staticmethod
    def describe(app):
        """The shown windows with their texts, for a step that did not lead on
        (an error box says why)."""
        lines = []
        for win in zd.windows(app):
            texts = [t for label in zd.find_all(win, role="label", showing=True)
                     for t in (zd.name_of(label), getattr(label, "description", "") or "") if t]
            lines.append("%r: %s" % (zd.name_of(win), " | ".join(texts[:8])))
        return "; ".join(lines)

    def press(self, app, win, button, arrived, here=lambda: True, again_after=15.0,
              timeout=zd.DEFAULT_TIMEOUT):
        """Presses a button until what it leads to has arrived. A press that
        a busy window let go by is made again after again_after seconds, but
        only while the window still shows where it was (here) and no other
        window came up, so no step is taken twice. A button that opens a
        window waits longer before it is pressed again, as the window may
        just be slow to come."""
        end = time.monotonic() + timeout
        while True:
            left = max(1.0, end - time.monotonic())
            target = zd.find(win, role="push button", name=button, timeout=left)
            zd.wait_until(lambda: zd.is_enabled(target), left, "%r enabled" % button)
            before = self.shown(app)
            zd.click(target)
            try:
                return zd.wait_until(arrived, min(again_after, left), "what %r leads to" % button)
            except zd.NotFound:
                if time.monotonic() >= end or self.shown(app) != before or not here():
                    raise zd.NotFound("%r did not lead on; shown: %s" % (button, self.describe(app)))

    def showing(self, win, role, name):
        return lambda: zd.find_all(win, role=role, name=name, showing=True)

    def first_start(self):
        """The program on its first start (no settings file: it asks, and the
        defaults are taken) and its main window."""
        prog = self.start()
        app = prog.app()
        question = self.window_with(app, "push button", "Import")
        # Unticked: no preferences dialog afterwards.
        tick = zd.find(question, role="check box", name="Customize the program preferences")
        zd.click(tick)
        zd.wait_until(lambda: not tick.getState().contains(pyatspi.STATE_CHECKED), what="the preferences unticked")
        main = self.press(app, question, "Default", lambda: zd.window(app, "Control Panel", timeout=0.5),
                          again_after=40)
        return prog, app, main

    def to_the_method(self, app, main):
        """"New" (the wizard by default), the destination typed into its
        field, the source chosen in the folder picker by its path typed there;
        gives the wizard on its method step and the step's mark."""
        wizard = self.press(app, main, "New", lambda: zd.window(app, "Backup wizard", timeout=0.5),
                            again_after=40)
        dest_field = self.showing(wizard, "label", "Destination directory:")
        self.press(app, wizard, "Start wizard", dest_field)
        # Without a destination the step brings up the folder picker at once;
        # here the destination is typed instead.
        picker = zd.window(app, "Select destination directory")
        zd.click(zd.find(picker, role="push button", name="Cancel"))
        zd.wait_until(lambda: not zd.is_showing(picker), what="the folder picker closed")

        edit = self.field(wizard, "Destination directory:")
        zd.type_text(edit, self.vault)
        zd.wait_until(lambda: zd.text(edit) == self.vault, what="the destination typed")
        sources = self.showing(wizard, "list", "Directories to be backed up:")
        self.press(app, wizard, "Next >", sources, here=dest_field)

        picker = self.press(app, wizard, "Select and add another directory",
                            lambda: zd.window(app, "Select directory to be backed up", timeout=0.5),
                            again_after=40)
        zd.type_text(self.field(picker, "Directory:"), self.source)
        listed = zd.find(wizard, role="list", name="Directories to be backed up:", showing=None)
        self.press(app, picker, "Select",
                   lambda: not zd.is_showing(picker) and self.source in zd.item_names(listed))
        self.assertEqual(zd.item_names(listed), [self.source])

        method = self.showing(wizard, "radio button", "As separate files")
        self.press(app, wizard, "Next >", method, here=sources)
        return wizard, method

    @staticmethod
    def choose(win, role, *names):
        for name in names:
            control = zd.find(win, role=role, name=name)
            zd.click(control)
            zd.wait_until(lambda: control.getState().contains(pyatspi.STATE_CHECKED), what="%r chosen" % name)

    def done_and_saved(self, app, wizard, name):
        """On the schedule step: not started automatically (the proposal),
        "Done", the name alone typed (the dialog starts in the task folder);
        the editor that shows the saved task closed."""
        schedule = self.showing(wizard, "radio button", "No")
        zd.wait_until(schedule, what="the schedule step")
        self.assertTrue(zd.find(wizard, role="radio button", name="No").getState()
                        .contains(pyatspi.STATE_CHECKED))
        save = self.press(app, wizard, "Done", lambda: zd.window(app, "Save current task", timeout=0.5),
                          here=schedule, again_after=40)
        zd.type_text(self.field(save, "File name:"), name)
        self.press(app, save, "Save", lambda: not zd.is_showing(wizard))
        editor = zd.window(app, "Configure backup task")
        self.press(app, editor, "Close", lambda: not zd.is_showing(editor))
        return os.path.join(self.documents, "Zembra", name + ".buj")

    def run_listed(self, prog, main, entry):
        """The task, listed by its name in the task folder, run from the main
        window until its progress window says it is done."""
        tasks = zd.find(main, role="list", name="My backup tasks")
        zd.wait_until(lambda: zd.item_names(tasks) == [entry], what="the task listed: %s" % zd.item_names(tasks))
        zd.select_item(tasks, entry)
        zd.click(zd.find(main, role="push button", name_part="Start backup"))
        done = zd.wait_until(lambda: zd.button_of_other_program("Done", prog.pid), timeout=60,
                             what="the end of the run")
        zd.click(done)

    def test_a_task_made_in_the_wizard_is_saved_listed_and_backs_up_its_source(self):
        prog, app, main = self.first_start()
        wizard, method = self.to_the_method(app, main)
        # Separate files, one folder per source root, plain copies.
        self.choose(wizard, "radio button", "As separate files", "Separated by root directory",
                    "Copy without compression")
        self.press(app, wizard, "Next >", self.showing(wizard, "radio button", "No"), here=method)
        task = self.done_and_saved(app, wizard, "Papers")

        self.assertEqual(os.listdir(os.path.dirname(task)), ["Papers.buj"])
        saved = read_task(task)
        self.assertEqual(saved["Global"].get("Destination", "").rstrip("/"), self.vault, saved)
        self.assertEqual(saved["Global"].get("DestMode"), "3", saved)
        self.assertEqual(saved["Global"].get("Compress"), "0", saved)
        dirs = [s for s in saved if re.fullmatch(r"Dir\d+", s)]
        self.assertEqual([saved[d].get("Source", "").rstrip("/") for d in dirs], [self.source], saved)

        # Run from the main window: the copies equal the sources byte for byte.
        self.run_listed(prog, main, "Papers.buj")
        target = os.path.join(self.vault, "papers")
        zd.wait_until(lambda: os.path.isfile(os.path.join(target, "tax", "all-bytes.bin")), what="the copies")
        same, diff = zd.same_tree(self.source, target)
        self.assertTrue(same, diff)

    def test_an_encrypted_zip_archive_chosen_in_the_wizard_opens_with_its_password(self):
        password = "Lantern-Wizard-7"
        prog, app, main = self.first_start()
        wizard, method = self.to_the_method(app, main)
        self.choose(wizard, "radio button", "Into zip archive(s)", "All files into one zip archive")
        zd.type_text(self.field(wizard, "Name of zip archive:"), "papers-vault")
        self.choose(wizard, "check box", "Encrypt files")
        # "Next" asks for the password, twice.
        box = self.press(app, wizard, "Next >", lambda: zd.window(app, "File encryption", timeout=0.5),
                         here=method, again_after=40)
        fields = zd.wait_until(lambda: [f for f in zd.find_all(box, role="password text", showing=True)],
                               what="the password fields")
        self.assertEqual(len(fields), 2, zd.dump(box))
        for field in fields:
            zd.type_text(field, password)
        self.press(app, box, "OK", lambda: not zd.is_showing(box))
        task = self.done_and_saved(app, wizard, "Secret papers")

        saved = read_task(task)
        self.assertEqual(saved["Global"].get("DestMode"), "4", saved)
        self.assertEqual(saved["Global"].get("ZipName"), "papers-vault", saved)
        self.assertEqual(saved["Global"].get("Encrypt"), "1", saved)
        with open(task, "rb") as f:
            raw = f.read()
        for encoded in (password.encode("utf-16-le"), password.encode("utf-8")):
            self.assertNotIn(encoded, raw)

        self.run_listed(prog, main, "Secret papers.buj")
        archives = zd.wait_until(lambda: glob.glob(os.path.join(self.vault, "**", "*.zip"), recursive=True),
                                 what="the archive")
        self.assertEqual([os.path.basename(a) for a in archives], ["papers-vault.zip"])
        test = subprocess.run(["7z", "t", "-p" + password, archives[0]], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stdout + test.stderr)
        wrong = subprocess.run(["7z", "t", "-pwrong-password", archives[0]], capture_output=True, text=True)
        self.assertNotEqual(wrong.returncode, 0)
        # Unpacked, the archive holds the source's bytes.
        out = self.path("unpacked")
        unpack = subprocess.run(["7z", "x", "-p" + password, "-o" + out, archives[0]],
                                capture_output=True, text=True)
        self.assertEqual(unpack.returncode, 0, unpack.stdout + unpack.stderr)
        roots = [r for r, _dirs, files in os.walk(out) if "letter.txt" in files]
        self.assertEqual(len(roots), 1, roots)
        same, diff = zd.same_tree(self.source, roots[0])
        self.assertTrue(same, diff)


    def test_escape_on_the_editor_the_wizard_opened_gives_the_keyboard_back(self):
        # The wizard has gone when its editor closes: without a window
        # manager nobody handed the keyboard on, and Tab said nothing.
        prog, app, main = self.first_start()
        wizard, method = self.to_the_method(app, main)
        schedule = self.showing(wizard, "radio button", "No")
        self.press(app, wizard, "Next >", schedule, here=method)
        save = self.press(app, wizard, "Done", lambda: zd.window(app, "Save current task", timeout=0.5),
                          here=schedule, again_after=40)
        zd.type_text(self.field(save, "File name:"), "Escaped")
        self.press(app, save, "Save", lambda: not zd.is_showing(wizard))
        editor = zd.window(app, "Configure backup task")
        zd.wait_until(lambda: zd.has_state(editor, pyatspi.STATE_ACTIVE), what="the editor active")
        zd.press_key(0xff1b)  # Escape
        zd.wait_until(lambda: not zd.is_showing(editor), what="the editor closed")
        zd.wait_until(lambda: zd.has_state(main, pyatspi.STATE_ACTIVE), what="the main window active")
        zd.wait_until(lambda: [a for a in zd.find_all(main, showing=True) if zd.has_state(a, pyatspi.STATE_FOCUSED)],
                      what="a control of the main window focused")
        prog.stop()

    def test_a_daily_time_chosen_in_the_wizard_fills_a_slot_of_the_main_window(self):
        prog, app, main = self.first_start()
        wizard, method = self.to_the_method(app, main)
        schedule = self.showing(wizard, "radio button", "No")
        self.press(app, wizard, "Next >", schedule, here=method)
        # "Using following time schedule" proposes a daily start at a time.
        self.choose(wizard, "radio button", "Using following time schedule")
        # (A combo box is named by the item it shows.)
        modes = zd.find(wizard, role="combo box", name="Daily at selected time")
        zd.wait_until(lambda: zd.is_enabled(modes), what="the start modes enabled")
        picker = zd.labelled(wizard, "Start backup at")
        zd.type_text(picker, "21:30")
        zd.wait_until(lambda: zd.text(picker) == "21:30", what="the time typed: %r" % zd.text(picker))

        save = self.press(app, wizard, "Done", lambda: zd.window(app, "Save current task", timeout=0.5),
                          again_after=40)
        zd.type_text(self.field(save, "File name:"), "Nightly")
        self.press(app, save, "Save", lambda: not zd.is_showing(wizard))
        editor = zd.window(app, "Configure backup task")
        self.press(app, editor, "Close", lambda: not zd.is_showing(editor))
        task = os.path.join(self.documents, "Zembra", "Nightly.buj")
        self.assertTrue(os.path.exists(task))

        # The first slot holds the task, daily at 21:30 on every day, in the
        # settings file, where "zembra -auto" reads it.
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini")
        slot = zd.wait_until(lambda: read_task(settings).get("AutoTask0", {}).get("Name") == task and
                             read_task(settings)["AutoTask0"], what="the slot in the settings file")
        number = lambda key: int(slot[key].split(";")[0].strip())
        self.assertEqual(number("Mode"), 3, slot)
        self.assertEqual(number("BackupTime"), (21 * 60 + 30) * 60000, slot)
        self.assertEqual(number("WeekDay") & 0x7F, 0x7F, slot)

        # The window's page of schedules lists the slot with its time.
        page = zd.wait_until(lambda: zd.find_all(main, role="radio button", name="Time schedules", showing=True),
                             what="the page button of the schedules")
        zd.click(page[0])
        # A time of day chosen in the wizard is today's: every day is ticked.
        zd.wait_until(lambda: zd.find_all(main, name_part="Backup task: Nightly", showing=True),
                      what="the slot on the page")
        zd.wait_until(lambda: zd.find_all(main, name="Today at 21:30", showing=True),
                      what="the next start: %s" % [zd.name_of(a) for a in zd.find_all(main, showing=True)
                                                   if "21:30" in zd.name_of(a)])


if __name__ == "__main__":
    unittest.main()
