"""The progress window of a command-line run, driven as a person would."""

import os
import time
import unittest

import zvdesktop as zd


class StampedEvents(zd.Events):
    """Events as zd.Events has them, each led by the time it came."""

    def _note(self, event):
        super()._note(event)
        self.seen[-1] = (time.monotonic(),) + self.seen[-1]


class ProgressWindow(zd.DesktopTest):

    def test_forced_run_shows_its_end_and_copies_the_tree(self):
        source = self.path("docs")
        zd.make_tree(source, {"a.txt": "alpha\n", "sub/b.txt": "beta\n" * 500})
        task = zd.write_task(self.path("docs.buj"), self.path("dest"), source,
                             log=self.path("docs.log"))
        prog = self.start("-force", "-prompt:wait", task)
        app = prog.app()
        win = zd.window(app, "")
        # The end state names its button "Done"; pressing it ends the run.
        done = zd.find(win, role="push button", name="Done", timeout=60)
        self.assertTrue(zd.find_all(win, role="label", name_part=self.path("dest")) or
                        zd.find_all(win, role="label", name_part="dest"),
                        zd.dump(win))
        zd.click(done)
        self.assertEqual(prog.wait(), 0, prog.output())
        same, diff = zd.same_tree(source, os.path.join(self.path("dest"), "docs"))
        self.assertTrue(same, diff)
        with open(self.path("docs.log"), encoding="utf-8-sig") as log:
            self.assertIn("Zembra -", log.read())

    def test_a_first_runs_total_moves_with_the_work_and_is_heard_calmly(self):
        # A first run knows no total before its end: the total's text is the
        # count so far, moving as the files are done (all in one folder), and
        # a screen reader hears it a few times a second, not with every file.
        # A copy held to 150 kB/s takes its time.
        source = self.path("docs")
        zd.make_tree(source, {"f%03d.txt" % n: "x" * 4000 for n in range(300)})
        task = zd.write_task(self.path("docs.buj"), self.path("dest"), source)
        with open(task, encoding="utf-8-sig") as f:
            text = f.read()
        with open(task, "w", encoding="utf-8-sig") as f:
            f.write(text.replace("[Global]\n", "[Global]\nSpeed=150\n"))
        events = StampedEvents("object:property-change:accessible-name")
        self.addCleanup(events.close)
        prog = self.start("-force", "-prompt:wait", task)
        button = zd.find(prog.app(), role="push button", name="Cancel", timeout=60)
        zd.wait_until(lambda: events.pump() is not None and zd.name_of(button) == "Done", timeout=120,
                      what="the end of the run", interval=0.05)
        counted = [(e[0], e[3]) for e in events.seen if e[2] == "label" and "still counting" in e[3]]
        self.assertGreaterEqual(len({name for _, name in counted}), 3, counted)
        span = counted[-1][0] - counted[0][0]
        self.assertLessEqual(len(counted), 3 * span + 2, counted)
        win = button
        while zd.role_name(win) not in ("dialog", "frame", "window"):
            win = win.parent
        total = zd.find(win, role="progress bar", name="Total progress").queryValue()
        self.assertEqual(total.currentValue, 100)
        zd.click(button)
        self.assertEqual(prog.wait(), 0, prog.output())


if __name__ == "__main__":
    unittest.main()
