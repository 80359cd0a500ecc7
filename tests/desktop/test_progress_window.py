"""The progress window of a command-line run, driven as a person would."""

import os
import unittest

import zvdesktop as zd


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


if __name__ == "__main__":
    unittest.main()
