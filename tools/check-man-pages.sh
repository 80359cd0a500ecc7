#!/usr/bin/env bash
# Formats each manual page given as man -l does and fails on any warning
# groff gives (unknown macros, bad escapes, lines it cannot fill) or on a
# page that comes out empty.
set -uo pipefail
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  if [ -n "$warnings" ] || [ -z "$text" ]; then
    echo "$page:"
    echo "${warnings:-no output}"
    status=1
  fi
done
exit $status
