#!/bin/bash
# A backup run that writes one zip archive of a generated mixed tree (the
# "all files into one zip archive" method, started as "zembra -force" starts
# a task file), timed beside "zip -r -6" and "7z a -tzip -mx=5" on the same
# tree. Prints time and size of each; every archive is tested with "7z t"
# afterwards (not timed).
#
#   bench/run_zip_bench.sh [SCALE]     SCALE: 1 (about 100 MB, default) .. 10
#
# ZEMBRA names the program (default: build/bin/zembra). RUN_ZIP_VERIFY=1
# lets the run verify its archive too (as "Verify copied files" does).
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
zembra=${ZEMBRA:-$root/build/bin/zembra}
verify=${RUN_ZIP_VERIFY:-0}
need "$zembra" zip 7z iconv /usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/var/tmp}/run-zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

make_tree mixed "$tree" "$scale"

data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)

# The task: the tree into "$work/ours/bench.zip", compressed, log level 1.
# Keys left out take their defaults. The run keeps its settings, log and
# run marker in its own folders below $work.
mkdir -p "$work/ours" "$work/home" "$work/config" "$work/state"
printf '[Global]\r\nDestination=%s\r\nDestMode=4\r\nZipName=bench\r\nZipSize=0\r\nCompress=1\r\nVerify=%s\r\nLogFile=1\r\nLogName=%s\r\nDirCount=1\r\n\r\n[Dir000]\r\nEnabled=1\r\nSource=%s/\r\nFilter=*\r\nExtFilter=*\r\nBackupMode=1\r\n' \
  "$work/ours" "$verify" "$work/bench.log" "$tree" |
  { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; } >"$work/bench.buj"
sync

printf '%-28s %10s %14s %8s\n' "archiver" "seconds" "bytes" "ratio"
printf '%-28s %10s %14s %8s\n' "(data: $files files)" "" "$data" ""
run() {
  local label=$1 archive=$2
  shift 2
  local start end status=0
  start=$(now)
  "$@" >/dev/null 2>&1 || status=$?
  end=$(now)
  [ $status = 0 ] || { echo "$label: exit code $status" >&2; [ -f "$work/bench.log" ] && cat "$work/bench.log" >&2; exit 1; }
  local size
  size=$(zip_set_size "$archive")
  printf '%-28s %10.2f %14d %8.3f\n' "$label" "$(calc "$end - $start")" "$size" \
    "$(calc "$size / $data")"
  7z t "$archive" >/dev/null || { echo "$label: 7z t failed" >&2; exit 1; }
  sync
}

run "backup run (ours)" "$work/ours/bench.zip" \
  env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  DISPLAY= WAYLAND_DISPLAY= "$zembra" -force "$work/bench.buj"
run "zip -r -6" "$work/zip.zip" sh -c "cd '$tree' && zip -q -r -6 '$work/zip.zip' ."
run "7z a -tzip -mx=5" "$work/7z.zip" sh -c "cd '$tree' && 7z a -tzip -mx=5 '$work/7z.zip' . "
exit 0
