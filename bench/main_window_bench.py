"""How fast the main window comes up with many tasks in "My backup tasks",
and how fast selecting a task fills its panel. Run inside the desktop
session, with Debian's Python:

    tools/desktop-session.sh -- /usr/bin/python3 bench/main_window_bench.py [TASKS] [ROUNDS]

The time to the window is from the program's start to the moment the
accessibility interface lists the window with its task list filled; the
time to a panel is from the selection (as a screen reader makes it) to the
panel naming the task. Both include the accessibility interface's own
round trips, so they are upper bounds of what a person sees."""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
import zvdesktop as zd  # noqa: E402
from test_main_window import write_settings  # noqa: E402


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    base = tempfile.mkdtemp(prefix="zv-window-bench.")
    home = os.path.join(base, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".state"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    source = os.path.join(base, "src")
    zd.make_tree(source, {"a.txt": "a\n"})
    tasks = [zd.write_task(os.path.join(base, "task%03d.buj" % i), os.path.join(base, "dest%03d" % i), source,
                           note="Task %d" % i) for i in range(count)]
    write_settings(os.path.join(env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), tasks)
    shown, panels = [], []
    for r in range(rounds):
        start = time.monotonic()
        prog = zd.Program([zd.program()], env=env, cwd=base)
        try:
            app = prog.app(timeout=60)
            win = zd.window(app, "Control Panel", timeout=60)
            tasks_list = zd.find(win, role="list", name="My backup tasks", timeout=60)
            # The first task is shown at start.
            zd.find(win, role="label", name="task000", timeout=60)
            shown.append(time.monotonic() - start)
            zd.wait_until(lambda: tasks_list.childCount == count, 60, "the list")
            first = zd.find(tasks_list, name=tasks[0], showing=None)
            target = zd.find(tasks_list, name=tasks[count // 2], showing=None)
            zd.click(first)  # unselected: nothing is selected now
            t0 = time.monotonic()
            zd.click(target)
            zd.wait_until(lambda: zd.find_all(win, role="label", name="task%03d" % (count // 2)), 20, "the panel")
            panels.append(time.monotonic() - t0)
        finally:
            prog.stop()
        print("round %d: window %.0f ms, panel %.0f ms" % (r + 1, shown[-1] * 1000, panels[-1] * 1000))
    print("%d tasks, %d rounds: window median %.0f ms, panel median %.0f ms"
          % (count, rounds, statistics.median(shown) * 1000, statistics.median(panels) * 1000))


if __name__ == "__main__":
    main()
