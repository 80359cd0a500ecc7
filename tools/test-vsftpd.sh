#!/usr/bin/env bash
# The tests' vsftpd, set up once per test run and removed after it (CTest
# runs "setup" before the first test that needs it and "cleanup" after the
# last one).
#   setup <build-dir> <account>   unpacks the vsftpd binary into
#       <build-dir>/test-tools (apt-get download, never installed, so no
#       service is ever enabled), and creates the local account the servers
#       log in with and its PAM service /etc/pam.d/<account>
#   cleanup <build-dir> [<account>] removes the account and the PAM service;
#       without <account>, those made for <build-dir> (./test calls this when
#       it ends, so a test run that was stopped leaves no account behind)
# The account has no shell and no home of its own; each server gives it a
# folder of its own (local_root). Without root nothing is done and the vsftpd
# tests skip; under CI (CI=true) a setup that cannot run or cannot get vsftpd
# fails instead, so a green CI run never hides skipped FTPS tests.
set -euo pipefail

action=${1:-}
build=${2:-}
account=${3:-}
password='Vs-7d1e-secret'
if [ -z "$action" ] || [ -z "$build" ] || { [ -z "$account" ] && [ "$action" != cleanup ]; }; then
  echo "usage: $0 setup <build-dir> <account> | cleanup <build-dir> [<account>]" >&2
  exit 2
fi
# The exit code of a setup that cannot provide vsftpd.
unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "$1: failing, since CI=true" >&2
    exit 1
  fi
  echo "$1: the vsftpd tests will skip"
  exit 0
}
if [ "$(id -u)" -ne 0 ]; then
  [ "$action" = setup ] && unavailable "not root"
  exit 0
fi
pam=/etc/pam.d/$account
marker="# vsftpd test account of $build;"

case "$action" in
  setup)
    bin=$build/test-tools/vsftpd
    if [ ! -x "$bin" ]; then
      tmp=$(mktemp -d)
      trap 'rm -rf "$tmp"' EXIT
      fetch() { (cd "$tmp" && apt-get download -q -o APT::Sandbox::User=root vsftpd); }
      if ! fetch >"$tmp/log" 2>&1; then
        # Package lists may be missing or stale on a fresh machine.
        apt-get update -qq >>"$tmp/log" 2>&1 || true
        if ! fetch >>"$tmp/log" 2>&1; then
          cat "$tmp/log"
          unavailable "cannot download vsftpd"
        fi
      fi
      dpkg-deb -x "$tmp"/vsftpd_*.deb "$tmp/root"
      mkdir -p "$build/test-tools"
      install -m 0755 "$tmp/root/usr/sbin/vsftpd" "$bin"
    fi
    if ! id "$account" >/dev/null 2>&1; then
      useradd --system --no-create-home --home-dir / --shell /usr/sbin/nologin "$account"
    fi
    echo "$account:$password" | chpasswd
    printf '%s\n' "$marker removed after the test run" \
      'auth required pam_unix.so' 'account required pam_unix.so' 'session required pam_permit.so' >"$pam"
    ;;
  cleanup)
    accounts=("$account")
    if [ -z "$account" ]; then
      accounts=()
      for file in /etc/pam.d/zvftp*; do
        [ -f "$file" ] && grep -qxF -- "$marker removed after the test run" "$file" && accounts+=("${file##*/}")
      done
    fi
    for name in "${accounts[@]}"; do
      if id "$name" >/dev/null 2>&1; then userdel "$name"; fi
      rm -f "/etc/pam.d/$name"
    done
    ;;
  *)
    echo "usage: $0 setup <build-dir> <account> | cleanup <build-dir> [<account>]" >&2
    exit 2
    ;;
esac
