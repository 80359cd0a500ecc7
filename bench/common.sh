# Shared by the benchmark scripts (sourced): tool checks, timing, the
# generated trees and the size of a zip set.

# need TOOL...: stops with exit code 2 when one is missing.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
  done
}

# The clock is read by the shell itself: a "date" started for it would add
# its own start to every figure, and more to a short run than to a long one.
# A locale may write the fraction after a comma.
now_var() { printf -v "$1" '%s' "${EPOCHREALTIME/,/.}"; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# make_tree KIND ROOT SCALE: the tree of bench/make_tree.py.
make_tree() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/make_tree.py" "$@"
}

# zip_set_size ARCHIVE: bytes of a zip archive with all its segments.
zip_set_size() {
  local size=0 part
  for part in "$1" "${1%.zip}".z[0-9]*; do
    [ -e "$part" ] && size=$((size + $(stat -c %s "$part")))
  done
  echo "$size"
}

# dirty_limit_mib_plus MIB: the kernel's dirty limit (the dirty bytes the
# writers may leave before they are made to wait for the disk) in MiB, plus
# MIB. Taken from vm.dirty_bytes or vm.dirty_ratio of the memory available.
dirty_limit_mib_plus() {
  local bytes ratio avail
  bytes=$(cat /proc/sys/vm/dirty_bytes)
  if [ "$bytes" = 0 ]; then
    ratio=$(cat /proc/sys/vm/dirty_ratio)
    avail=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
    bytes=$((avail * 1024 * ratio / 100))
  fi
  echo $((bytes / 1048576 + $1))
}

# note_median LABEL SECONDS: with BENCH_MEDIANS naming a file, appends
# "LABEL<tab>SECONDS" to it: how goals_bench.sh takes the medians of the
# scripts it runs without reading their tables, whose layout is for people.
note_median() {
  [ -z "${BENCH_MEDIANS:-}" ] || printf '%s\t%s\n' "$1" "$2" >>"$BENCH_MEDIANS"
}

# task_file KIND FILE KEY=VALUE...: a task file of section KIND (Restore or
# Verify), UTF-16LE as the program writes them.
task_file() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
kind, path, *pairs = sys.argv[1:]
text = f"[Unicode]\r\nEncoding=UTF-16LE\r\n[{kind}]\r\n" + "".join(p + "\r\n" for p in pairs)
open(path, "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
}
