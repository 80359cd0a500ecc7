#!/usr/bin/env bash
# Installs, with apt-get, only the Debian packages that are missing.
#   tools/deps.sh run     what building and running the program needs (./run)
#   tools/deps.sh test    the above and what the tests need (./test)
#   tools/deps.sh bench   the above and what the benchmarks need
# A fresh Debian 12 machine needs nothing else. No list holds a package that
# starts a service: the tests' FTP server is unpacked into the build folder
# by tools/test-vsftpd.sh, never installed.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config
  # the fastest linker Debian packages; the build falls back to lld or ld
  mold
  zlib1g-dev libpcre2-dev libssl-dev libblkid-dev libcurl4-openssl-dev
  tzdata
  # the user interface: Qt 6 Widgets (and Qt Test), moc and uic
  qt6-base-dev qt6-base-dev-tools
  # the program's icons are SVG pictures (Qt's SVG image and icon plugins)
  libqt6svg6
  # the header of the X11 client library: zvstarter lists the session's windows
  libxcb1-dev
)

test_packages=(
  googletest libgtest-dev libgmock-dev
  pcre2-utils
  zip unzip p7zip-full gzip pigz coreutils util-linux attr acl openssl
  e2fsprogs dosfstools
  rsync
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-cryptography
  gettext
  desktop-file-utils shared-mime-info
  # a file opened through its association, as a file manager opens it
  libglib2.0-bin
  # the desktop tests: an X server, a session bus, the accessibility bus and
  # its Python bindings (tools/desktop-session.sh, tests/desktop/)
  xvfb dbus at-spi2-core python3-pyatspi
  # real key presses from the X server (the keypad's keys with Alt)
  xdotool
  # a window manager for the tests of where the keyboard goes when a window
  # closes with one (tests/desktop/test_focus_return.py), and xprop to see
  # it running
  openbox x11-utils
  locales
  man-db groff-base
  # the fonts the window screenshots are rendered with
  fonts-dejavu-core
  # the scheduler tests check and address units with systemd-analyze,
  # systemctl and systemd-escape (no service is started)
  systemd
  # the scheduled tasks' watches against stand-ins for UPower, logind and
  # NetworkManager on a bus of their own (gdbus is in libglib2.0-bin)
  python3-gi
  # reads past the X server's replies fail the window-list test
  valgrind
  # runs killed at each of their renames (strace's fault injection)
  strace
  # the libraries of the unpacked vsftpd binary
  libcap2 libpam0g libpam-modules libwrap0 libssl3
)

bench_packages=(
  libbenchmark-dev
)

# The build compiles the translation catalogs in po/ with msgfmt; without one
# it needs no gettext tool (the tests make catalogs of their own).
if compgen -G "$(dirname "$0")/../po/*.po" >/dev/null; then
  run_packages+=(gettext)
fi

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *)
    echo "usage: $0 run|test|bench" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "Installing missing packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
