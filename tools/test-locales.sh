#!/usr/bin/env bash
# Compiles the locales the tests use into a folder of the build (for
# LOCPATH), so the tests do not depend on what the machine has installed and
# no test process spends seconds in localedef. CTest runs it once before the
# tests; locales already there are kept. A locale that cannot be built is
# reported here and built (or skipped) by the tests themselves.
#   test-locales.sh <dir> <name>...      e.g. de_DE.UTF-8
set -uo pipefail
dir=$1
shift
mkdir -p "$dir"
for name in "$@"; do
  [ -s "$dir/$name/LC_NUMERIC" ] && continue
  (
    tmp=$(mktemp -d "$dir/.new-XXXXXX")
    # localedef exits non-zero for mere warnings: judge by what it wrote.
    localedef -i "${name%%.*}" -f "${name#*.}" "$tmp/$name" >/dev/null 2>&1
    if [ -s "$tmp/$name/LC_NUMERIC" ]; then
      rm -rf "${dir:?}/$name"
      mv "$tmp/$name" "$dir/$name"
    else
      echo "cannot compile $name with localedef"
    fi
    rm -rf "$tmp"
  ) &
done
wait
exit 0
