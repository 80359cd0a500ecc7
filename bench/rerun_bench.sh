#!/bin/bash
# The unchanged rerun of a plain-copy backup of many small files, timed
# beside "rsync -a" with nothing to do, at one or more numbers of files.
# For each number the "many" tree of make_tree.py is written (files of
# 100 B to 4 KiB in 200 folders of 13 subfolders each), backed up once and
# copied by rsync once (untimed); the copy is compared with the tree
# (diff -r, untimed). Then every round runs the main program as a user
# starts a backup (zembra -force -prompt:quiet on a task file of its own, in
# a home folder of its own) and rsync, one after the other, the first of
# them turning from round to round; the table shows the medians and the
# ratio ours / rsync. Peak memory (max RSS) of a rerun is taken with
# /usr/bin/time after the timed rounds.
#
#   bench/rerun_bench.sh [FILES...]      default: 20000 200000
#
# TREE     folder: all files in one folder instead (make_tree.py folder)
# ROUNDS   rounds per number of files (default 7)
# CPUS     a CPU list for taskset (e.g. 0-1): every tool runs on those cores
# ZEMBRA   the main program (default: build/bin/zembra)
# BACKUP_BENCH  writes the task file (default: build/bench/backup_bench)
# TMPDIR   where the trees are written (about 1.6 GB for 200,000 files);
#          they are removed at the end
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
ours=${ZEMBRA:-$root/build/bin/zembra}
tasks=${BACKUP_BENCH:-$root/build/bench/backup_bench}
rounds=${ROUNDS:-7}
cpus=${CPUS:-}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(20000 200000)
need "$ours" "$tasks" rsync diff /usr/bin/python3 /usr/bin/time

if [ -n "$cpus" ] && [ -z "${RERUN_BENCH_PINNED:-}" ]; then
  need taskset
  RERUN_BENCH_PINNED=1 exec taskset -c "$cpus" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/rerun-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.share"
mkdir -p "$HOME"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# timed VAR COMMAND...: the wall time of COMMAND appended to VAR.
timed() {
  local var=$1 start end
  shift
  now_var start
  "$@" >"$work/out.txt" 2>&1 || { echo "$*: exit code $?" >&2; cat "$work/out.txt" >&2; exit 1; }
  now_var end
  printf -v "$var" '%s%s ' "${!var}" "$(calc "$end - $start")"
}

printf 'cores: %s; %d rounds; load before: %s\n' "$(nproc)" "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%8s %9s %9s %7s %9s   %s\n' files "ours s" "rsync s" ratio "max RSS" "rounds (ours | rsync)"
for count in "${counts[@]}"; do
  tree=$work/tree-$count
  make_tree "${TREE:-many}" "$tree" 1 "$count"
  mkdir -p "$work/run-$count"
  "$tasks" --task-only "$tree" "$work/ours-$count" "$work/run-$count" >/dev/null
  run=("$ours" -force -prompt:quiet "$work/run-$count/bench.buj")
  "${run[@]}" >/dev/null 2>&1 || { echo "first run failed" >&2; exit 1; }
  rsync -a "$tree/" "$work/rsync-$count/"
  diff -r "$tree" "$work/ours-$count" >/dev/null || { echo "our copy differs from the tree" >&2; exit 1; }
  sync
  ours_s='' rsync_s=''
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
      timed ours_s "${run[@]}"
      timed rsync_s rsync -a "$tree/" "$work/rsync-$count/"
    else
      timed rsync_s rsync -a "$tree/" "$work/rsync-$count/"
      timed ours_s "${run[@]}"
    fi
  done
  /usr/bin/time -f '%M' -o "$work/rss.txt" "${run[@]}" >/dev/null 2>&1
  a=$(echo "$ours_s" | median)
  b=$(echo "$rsync_s" | median)
  note_median "rerun $count" "$a"
  note_median "rsync -a $count" "$b"
  printf '%8d %9.3f %9.3f %7.2f %6d KiB   %s| %s\n' "$count" "$a" "$b" "$(calc "$a / $b")" \
    "$(tail -1 "$work/rss.txt")" "$ours_s" "$rsync_s"
  rm -rf "$tree" "$work/ours-$count" "$work/rsync-$count" "$work/run-$count"
done
printf 'load after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
