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

# scratch_bytes COMMAND...: runs COMMAND and prints the bytes it wrote to
# scratch files. What COMMAND prints is dropped; when it fails, its exit
# code is returned and the last lines it printed go to stderr.
#
# How it counts: COMMAND runs with TMPDIR set to a fresh, empty folder (the
# program makes its scratch files below $TMPDIR, unlinked at once) under
# strace, which notes every successful write, pwrite64, writev, pwritev and
# pwritev2 of every thread with the path of the descriptor (-y: an unlinked
# file keeps its path with " (deleted)"). The bytes the calls returned are
# summed for descriptors below that folder. Not counted: data that reaches
# such a file through a shared mapping, copy_file_range or sendfile (the
# scratch lists write with pwrite), and a file below the folder that
# COMMAND only truncates or allocates. strace filters with seccomp, so only
# the traced calls stop the program; they do slow it: the figure is bytes,
# never time.
scratch_bytes() {
  local dir status=0
  dir=$(mktemp -d "${TMPDIR:-/var/tmp}/scratch.XXXXXX")
  mkdir "$dir/tmp" "$dir/trace"
  # One file of notes per thread (-ff): no call is split over two lines.
  TMPDIR=$dir/tmp strace -f -ff -qq -y --seccomp-bpf -o "$dir/trace/t" \
    -e trace=write,pwrite64,writev,pwritev,pwritev2 -e status=successful \
    "$@" >"$dir.out.txt" 2>&1 || status=$?
  if [ $status != 0 ]; then
    echo "$*: exit code $status" >&2
    tail -20 "$dir.out.txt" >&2
    rm -rf "$dir" "$dir.out.txt"
    return $status
  fi
  # A line: pwrite64(7</tmp/x/tmp/Zv-0/zv-listAbc (deleted)>, "..."..., 262144, 0) = 262144
  cat "$dir"/trace/t.* | awk -v dir="$dir/tmp/" '
    {
      open = index($0, "<")
      if (open == 0) next
      rest = substr($0, open + 1)
      path = substr(rest, 1, index(rest, ">") - 1)
      if (substr(path, 1, length(dir)) == dir) sum += $NF
    }
    END { printf "%.0f\n", sum }'
  rm -rf "$dir" "$dir.out.txt"
}
