#!/usr/bin/env bash
# Runs one command inside a desktop session of its own, as the desktop tests
# need it: an X server (Xvfb) on a free display, a session D-Bus, the AT-SPI
# bus and registry (so programs answer screen readers, and the tests read
# their windows through that interface), and QT_LINUX_ACCESSIBILITY_ALWAYS_ON.
# Everything the script started is ended when the command ends, also when it
# fails or the script is stopped; the command's exit code is the script's.
#
#   tools/desktop-session.sh [--size WxH] -- command [arguments]
#
# No systemd user manager and no window manager are started. The display is
# the first free one from :90 up, so parallel sessions do not meet.
set -euo pipefail

size=1280x1024
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--size WxH] -- command [arguments]" >&2
  exit 2
fi

for tool in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher /usr/libexec/at-spi2-registryd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "desktop-session: $tool is missing (tools/deps.sh test installs it)" >&2
    exit 77
  fi
done

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/zv-desktop.XXXXXX")
chmod 700 "$session_dir"
pids=()

finish() {
  local code=$?
  # Newest first: the registry before its bus, the bus before X.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$session_dir"
  exit "$code"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to 10 s for a condition given as a command.
wait_for() {
  local i
  for ((i = 0; i < 100; i++)); do
    if "$@" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The X server: -displayfd names the display it took, so no lock race.
display=""
for ((n = 90; n < 140; n++)); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >"$session_dir/xvfb.log" 2>&1 &
  pids+=($!)
  if wait_for test -S "/tmp/.X11-unix/X$n"; then
    display=":$n"
    break
  fi
  kill "${pids[-1]}" 2>/dev/null || true
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
done
if [ -z "$display" ]; then
  echo "desktop-session: no X server could be started" >&2
  cat "$session_dir/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY="$display"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# The desktop settings of the person running the tests (a screen reader
# switched on, a dark colour scheme) stay out of the session.
export GSETTINGS_BACKEND=memory

# A private runtime folder: the single-instance lock and socket of the
# programs under test live there, away from the user's own session.
export XDG_RUNTIME_DIR="$session_dir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The session bus.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$session_dir/bus" \
  >"$session_dir/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session_dir/bus"
wait_for test -S "$session_dir/bus" || { echo "desktop-session: no session bus" >&2; exit 1; }

# The accessibility bus and its registry.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$session_dir/atspi.log" 2>&1 &
pids+=($!)
/usr/libexec/at-spi2-registryd >"$session_dir/registryd.log" 2>&1 &
pids+=($!)
# The registry is ready once it owns its name on the accessibility bus; the
# bus address is asked from the launcher on the session bus.
atspi_ready() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null
}
wait_for atspi_ready || { echo "desktop-session: the accessibility bus did not start" >&2; exit 1; }

set +e
"$@"
code=$?
set -e
exit "$code"
