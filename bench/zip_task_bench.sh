#!/bin/bash
# A one-archive zip backup (method 4) on a hand-written task file, timed
# beside "zip -r -6" of the same tree. The task file holds only the keys
# the run needs (destination, method, compression, archive name, the
# source); everything else takes its default. The tree (make_tree.py
# zipmix): 2000 files of 1 to 16 KiB, a third of them random bytes, and two
# files of 32 MiB that deflate to about half. Every round runs both, the
# first of them turning from round to round; the table shows the medians,
# the ratios of time and size, and each round. The archive of the first
# round is tested with "unzip -t", "7z t" and Python's zipfile (untimed).
#
#   bench/zip_task_bench.sh [SCALE]      SCALE: 1 (default) .. 10
#
# TREE     another tree of make_tree.py instead (many: files of 100 B to
#          4 KiB in 200 x 13 folders; big: one file larger than the dirty
#          limit)
# FILES    its number of small files (many) or its size in MiB (big;
#          default: the dirty limit + 1 GiB)
# ROUNDS   rounds (default 7)
# SPLIT    a part size in bytes (ZipSize): the same archive as a split set
#          is timed as well, in turn with the other two, beside one archive
# CPUS     a CPU list for taskset (e.g. 0-1): all run on those cores
# ZEMBRA   the main program (default: build/bin/zembra)
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${ZEMBRA:-$root/build/bin/zembra}
rounds=${ROUNDS:-7}
cpus=${CPUS:-}
need "$ours" zip unzip 7z /usr/bin/python3 /usr/bin/time

if [ -n "$cpus" ] && [ -z "${ZIP_TASK_BENCH_PINNED:-}" ]; then
  need taskset
  ZIP_TASK_BENCH_PINNED=1 exec taskset -c "$cpus" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/zip-task-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.share"
mkdir -p "$HOME"
tree=$work/tree
kind=${TREE:-zipmix}
case $kind in
  zipmix) make_tree zipmix "$tree" "$scale" ;;
  many) make_tree many "$tree" 1 "${FILES:-200000}" ;;
  big) make_tree big "$tree" 1 "${FILES:-$(dirty_limit_mib_plus 1024)}" ;;
  *) echo "unknown tree: $kind" >&2; exit 2 ;;
esac
data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)

# The run writes its counters back into the task file: each run gets it
# as written by hand.
cat >"$work/task.txt" <<EOF
[Global]
Destination=$work/ours
DestMode=4
Compress=1
ZipName=bench.zip
DirCount=1

[Dir000]
Source=$tree
EOF
ours_run() {
  rm -rf "$work/ours"
  cp "$work/task.txt" "$work/bench.buj"
  "$ours" -force -prompt:quiet "$work/bench.buj"
}
split=${SPLIT:-}
sed "s/^ZipName=.*/&\nZipSize=$split/; s|^Destination=.*|Destination=$work/split|" "$work/task.txt" \
  >"$work/split.txt"
split_run() {
  rm -rf "$work/split"
  cp "$work/split.txt" "$work/split.buj"
  "$ours" -force -prompt:quiet "$work/split.buj"
}
zip_run() {
  rm -f "$work/zip.zip"
  (cd "$tree" && zip -q -r -6 "$work/zip.zip" .)
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() {
  local var=$1 start end
  shift
  sync
  now_var start
  "$@" >"$work/out.txt" 2>&1 || { echo "$*: exit code $?" >&2; cat "$work/out.txt" >&2; exit 1; }
  now_var end
  printf -v "$var" '%s%s ' "${!var}" "$(calc "$end - $start")"
}

ours_s='' zip_s='' split_s=''
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    timed ours_s ours_run
    [ -z "$split" ] || timed split_s split_run
    timed zip_s zip_run
  else
    timed zip_s zip_run
    [ -z "$split" ] || timed split_s split_run
    timed ours_s ours_run
  fi
  if [ "$round" = 1 ]; then
    archive=$work/ours/bench.zip
    unzip -tqq "$archive" >/dev/null || { echo "unzip -t failed" >&2; exit 1; }
    7z t "$archive" >/dev/null || { echo "7z t failed" >&2; exit 1; }
    /usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' \
      "$archive" || { echo "zipfile failed" >&2; exit 1; }
  fi
done
ours_b=$(stat -c %s "$work/ours/bench.zip")
zip_b=$(stat -c %s "$work/zip.zip")
/usr/bin/time -f '%M' -o "$work/rss.txt" bash -c "$(declare -f ours_run); work='$work' ours='$ours' ours_run" \
  >/dev/null 2>&1
a=$(echo "$ours_s" | median)
b=$(echo "$zip_s" | median)
printf 'tree %s scale %s: %d files, %d bytes; %s cores; %d rounds; load before: %s\n' "$kind" "$scale" \
  "$files" "$data" "$(nproc)" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %9s %7s %11s %7s   %s\n' "" seconds "x zip" bytes "x zip" rounds
printf '%-12s %9.3f %7.2f %11d %7.3f   %s\n' "method 4" "$a" "$(calc "$a / $b")" "$ours_b" \
  "$(calc "$ours_b / $zip_b")" "$ours_s"
printf '%-12s %9.3f %7.2f %11d %7.3f   %s\n' "zip -r -6" "$b" 1 "$zip_b" 1 "$zip_s"
if [ -n "$split" ]; then
  c=$(echo "$split_s" | median)
  split_b=$(cat "$work"/split/bench.z* | wc -c)
  printf '%-12s %9.3f %7.2f %11d %7.3f   %s\n' "split set" "$c" "$(calc "$c / $b")" "$split_b" \
    "$(calc "$split_b / $zip_b")" "$split_s"
  printf 'split set / one archive: %.2f in time; %d parts\n' "$(calc "$c / $a")" \
    "$(ls "$work"/split/bench.z* | wc -l)"
fi
printf 'archive tested with unzip -t, 7z t, zipfile; max RSS of a run: %d KiB\n' "$(tail -1 "$work/rss.txt")"
