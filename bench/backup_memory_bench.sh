#!/bin/bash
# Peak memory (max RSS, /usr/bin/time) of backup runs of many small files,
# one run per method: a copy per file, a .gz per file, a one-entry zip per
# file, one archive (method 4), an archive per folder (method 6) and a
# synchronised copy; the plain and the synchronised copy are run a second
# time with nothing changed. The runs go through backup_bench (the run
# engine's entry point, as a command-line run calls it). The tree is the
# "many" tree of make_tree.py (files of 100 B to 4 KiB in 200 folders of 13
# subfolders each).
#
#   bench/backup_memory_bench.sh [FILES]      default: 200000
#
# TREE          folder: all files in one folder instead (make_tree.py folder)
# FORMS         the runs (default "plain gz zip m4 m6 sync"; see
#               bench/backup_bench.cpp)
# BACKUP_BENCH  the run program (default: build/bench/backup_bench)
# BACKUP_BENCH_LOG  the log's level (default 1; 2: a line per file)
# TMPDIR        where the tree and the backups are written
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

count=${1:-200000}
root=$(cd "$(dirname "$0")/.." && pwd)
runner=${BACKUP_BENCH:-$root/build/bench/backup_bench}
forms=${FORMS:-plain gz zip m4 m6 sync}
need "$runner" /usr/bin/python3 /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/var/tmp}/backup-memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
mkdir -p "$HOME"
tree=$work/tree
make_tree "${TREE:-many}" "$tree" 1 "$count"

# measure LABEL [FORM]: one run, its wall time, result line and peak memory.
measure() {
  local label=$1 form=("${@:2}")
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$runner" "$tree" "$work/dest" "$work/run" "${form[@]}" \
    >"$work/out.txt" 2>&1 || { echo "$label: exit code $?" >&2; cat "$work/out.txt" >&2; exit 1; }
  read -r wall kib <"$work/time.txt"
  printf '%-14s %8.1f s %9.1f MiB   %s\n' "$label" "$wall" "$(calc "$kib / 1024")" \
    "$(cat "$work/out.txt")"
}

printf '%d files; %s cores; load before: %s\n' "$count" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
for form in $forms; do
  rm -rf "$work/dest" "$work/run"
  mkdir -p "$work/run"
  arg=("$form")
  [ "$form" != plain ] || arg=()
  measure "$form" "${arg[@]}"
  case $form in plain | sync) measure "$form rerun" "${arg[@]}" ;; esac
done
printf 'load after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
