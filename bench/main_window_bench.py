"""How fast the main window comes up with many tasks in "My backup tasks",
and how fast selecting a task fills its panel. Run inside the desktop
session, with Debian's Python:

    tools/desktop-session.sh -- /usr/bin/python3 bench/main_window_bench.py [TASKS] [ROUNDS]

The time to the window is from the program's start to the X server mapping
the window "Zembra - Control Panel" (the bench listens for it on the root
window), once with the accessibility bridge on (as the desktop tests run)
and once with it off (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0, as most desktops
start programs). The window is mapped with its first task's panel filled.

The time to a panel is from selecting a task (as a screen reader does it,
through the accessibility interface) until the panel's name label reads
that task's name; the label is found once beforehand and then only its
name is asked for, every 2 ms. It includes the accessibility interface's
round trips, so it is an upper bound of what a person sees."""

import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
import zvdesktop as zd  # noqa: E402
from test_main_window import write_settings  # noqa: E402

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class MapWatch:
    """Listens on the root window of $DISPLAY for top-level windows being
    mapped (libX11 through ctypes: Debian's python has no Xlib module)."""

    def __init__(self):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self.display)
        self.event = ctypes.create_string_buffer(192)

    def wait_for(self, title_part, timeout):
        """Seconds until a window whose title holds title_part is mapped."""
        import select
        end = time.monotonic() + timeout
        fd = self.x.XConnectionNumber(self.display)
        while time.monotonic() < end:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, self.event)
                if ctypes.c_int.from_buffer(self.event, 0).value != MAP_NOTIFY:
                    continue
                # XMapEvent: type, serial, send_event, display, event, window
                window = ctypes.c_ulong.from_buffer(self.event, 40).value
                name = ctypes.c_char_p()
                if self.x.XFetchName(self.display, window, ctypes.byref(name)) and name.value:
                    title = name.value.decode("utf-8", "replace")
                    if title_part in title:
                        return time.monotonic()
            select.select([fd], [], [], 0.05)
        raise zd.NotFound("no window %r mapped" % title_part)

    def close(self):
        self.x.XCloseDisplay(self.display)


def start(env, base):
    # A group of its own: the program is ended by killing the group.
    return subprocess.Popen([zd.program()], env=env, cwd=base, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def stop(proc):
    if proc.poll() is None:
        os.killpg(proc.pid, 9)
    proc.wait(10)


def time_to_window(env, base):
    watch = MapWatch()
    try:
        started = time.monotonic()
        proc = start(env, base)
        try:
            return watch.wait_for("Control Panel", 60) - started
        finally:
            stop(proc)
    finally:
        watch.close()


def time_to_panel(env, base, tasks):
    count = len(tasks)
    prog = zd.Program([zd.program()], env=env, cwd=base)
    try:
        app = prog.app(timeout=60)
        win = zd.window(app, "Control Panel", timeout=60)
        tasks_list = zd.find(win, role="list", name="My backup tasks", timeout=60)
        label = zd.find(win, role="label", name="task000", timeout=60)
        zd.wait_until(lambda: tasks_list.childCount == count, 60, "the list")
        times = []
        previous = zd.find(tasks_list, name=tasks[0], showing=None)
        for index in (count // 2, count // 4, count - 1):
            target = zd.find(tasks_list, name=tasks[index], showing=None)
            zd.click(previous)  # unselected: nothing is selected now
            wanted = "task%03d" % index
            t0 = time.monotonic()
            zd.click(target)
            zd.wait_until(lambda: zd.name_of(label) == wanted, 20, "the panel", interval=0.002)
            times.append(time.monotonic() - t0)
            previous = target
        return times
    finally:
        prog.stop()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    base = tempfile.mkdtemp(prefix="zv-window-bench.")
    home = os.path.join(base, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_STATE_HOME=os.path.join(home, ".state"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               ZEMBRA_POWER_DRY_RUN="1")
    source = os.path.join(base, "src")
    zd.make_tree(source, {"a.txt": "a\n"})
    tasks = [zd.write_task(os.path.join(base, "task%03d.buj" % i), os.path.join(base, "dest%03d" % i), source,
                           note="Task %d" % i) for i in range(count)]
    write_settings(os.path.join(env["XDG_CONFIG_HOME"], "Zembra6", "Zembra.ini"), tasks)
    plain_env = dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="0")
    with_bridge, without_bridge, panels = [], [], []
    for r in range(rounds):
        with_bridge.append(time_to_window(env, base))
        without_bridge.append(time_to_window(plain_env, base))
        if os.environ.get("PANELS", "1") != "0":
            panels += time_to_panel(env, base, tasks)
        print("round %d: window %.0f ms (bridge off %.0f ms), panels %s ms"
              % (r + 1, with_bridge[-1] * 1000, without_bridge[-1] * 1000,
                 " ".join("%.0f" % (p * 1000) for p in panels[-3:])))
    load = os.getloadavg()[0]
    print("%d tasks, %d rounds, load %.1f: window median %.0f ms (bridge off %.0f ms), panel median %.0f ms"
          % (count, rounds, load, statistics.median(with_bridge) * 1000,
             statistics.median(without_bridge) * 1000, statistics.median(panels) * 1000 if panels else 0))


if __name__ == "__main__":
    main()
