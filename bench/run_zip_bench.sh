#!/bin/bash
# Zip (and gzip) backup runs of a generated tree, timed beside "zip -r -6"
# and "7z a -tzip -mx=5 -mmt" on the same tree and the same cores. Every
# round runs each archiver once, one after the other, so that a change in
# the machine's load hits all of them alike; the table shows the median of
# the rounds. Every archive made in the first round is tested afterwards
# (not timed): zips with "unzip -t" and "7z t" (AES ones with "7z t" and the
# password only: Info-ZIP's unzip has no AES), .gz files with "gzip -t".
#
#   bench/run_zip_bench.sh [SCALE]      SCALE: 1 (default) .. 10
#
# ZIP_BENCH_TREE   zip (default: 4000 small files and 4 x 32 MiB files that
#                  deflate to about half, per scale step) or mixed
# ZIP_BENCH_FORMS  the runs to time (default "m4 m5 m6 m7 zip m4e gz"; see
#                  bench/backup_bench.cpp: m4..m7 the zip methods, zip a
#                  one-entry zip per file, m4e one AES-256 archive, gz gzip
#                  per file)
# ZIP_BENCH_ROUNDS rounds (default 3)
# ZIP_BENCH_CPUS   a CPU list for taskset (e.g. 0-1): every archiver runs on
#                  those cores only
# BACKUP_BENCH     the run program (default: build/bench/backup_bench, built
#                  with -DZV_BUILD_BENCH=ON)
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
runner=${BACKUP_BENCH:-$root/build/bench/backup_bench}
kind=${ZIP_BENCH_TREE:-zip}
forms=${ZIP_BENCH_FORMS:-m4 m5 m6 m7 zip m4e gz}
rounds=${ZIP_BENCH_ROUNDS:-3}
cpus=${ZIP_BENCH_CPUS:-}
password='bench password 1234'
need "$runner" zip unzip 7z gzip /usr/bin/python3

pin=()
if [ -n "$cpus" ]; then
  need taskset
  pin=(taskset -c "$cpus")
fi
cores=$("${pin[@]}" nproc)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/run-zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
make_tree "$kind" "$tree" "$scale"
data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)

# Bytes of every archive or packed file below a folder.
out_size() { find "$1" -type f ! -name '*.log' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# Tests what one timed command left in its folder.
check() {
  local label=$1 dir=$2 pw=()
  case $label in *AES* | m4e) pw=(-p"$password") ;; esac
  local zips gzs
  zips=$(find "$dir" -name '*.zip' | wc -l)
  gzs=$(find "$dir" -name '*.gz' | wc -l)
  if [ "$zips" -gt 0 ]; then
    if [ ${#pw[@]} = 0 ]; then
      # An archive with no entry (the root folder's of a per-folder run) is
      # only an end record, which unzip answers with a warning.
      find "$dir" -name '*.zip' ! -size 22c -print0 | xargs -0 -P4 -n1 unzip -tqq >/dev/null ||
        { echo "$label: unzip -t failed" >&2; exit 1; }
    fi
    find "$dir" -name '*.zip' -print0 | xargs -0 -P4 -n1 7z t "${pw[@]}" >/dev/null ||
      { echo "$label: 7z t failed" >&2; exit 1; }
  fi
  if [ "$gzs" -gt 0 ]; then
    find "$dir" -name '*.gz' -print0 | xargs -0 -P4 -n64 gzip -t ||
      { echo "$label: gzip -t failed" >&2; exit 1; }
  fi
  echo "$label: $zips zip, $gzs gz tested" >&2
}

declare -A seconds bytes
labels=()
# time_one LABEL DIR COMMAND...: runs COMMAND (in DIR's parent) and records
# its time and the size of what it left in DIR.
time_one() {
  local label=$1 dir=$2 start end status=0
  shift 2
  rm -rf "$dir"
  mkdir -p "$dir"
  sync
  now_var start
  "${pin[@]}" "$@" >"$work/out.txt" 2>&1 || status=$?
  now_var end
  [ $status = 0 ] || { echo "$label: exit code $status" >&2; cat "$work/out.txt" >&2; exit 1; }
  [ -n "${seconds[$label]+x}" ] || labels+=("$label")
  seconds[$label]+="$(calc "$end - $start") "
  bytes[$label]=$(out_size "$dir")
  [ "$round" != 1 ] || check "$label" "$dir"
  rm -rf "$dir"
}

# With an even number of rounds: the lower middle.
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for round in $(seq "$rounds"); do
  time_one "zip -r -6" "$work/o" sh -c "cd '$tree' && zip -q -r -6 '$work/o/zip.zip' ."
  time_one "7z -tzip -mx=5 -mmt" "$work/o" \
    sh -c "cd '$tree' && 7z a -tzip -mx=5 -mmt=$cores '$work/o/7z.zip' ."
  for form in $forms; do
    mkdir -p "$work/run"
    time_one "$form" "$work/o" "$runner" "$tree" "$work/o" "$work/run" "$form"
    rm -rf "$work/run"
  done
  case " $forms " in
    *" m4e "*)
      time_one "7z -tzip AES256 -mmt" "$work/o" \
        sh -c "cd '$tree' && 7z a -tzip -mx=5 -mmt=$cores -mem=AES256 -p'$password' '$work/o/7z.zip' ."
      ;;
  esac
done

base_s=$(echo "${seconds["zip -r -6"]}" | median)
base_b=${bytes["zip -r -6"]}
echo "tree $kind scale $scale: $files files, $data bytes; $cores cores; $rounds rounds;" \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %9s %7s %13s %7s   %s\n' "archiver" "seconds" "x zip" "bytes" "x zip" "all rounds"
for label in "${labels[@]}"; do
  s=$(echo "${seconds[$label]}" | median)
  b=${bytes[$label]}
  printf '%-24s %9.2f %7.2f %13d %7.3f   %s\n' "$label" "$s" "$(calc "$s / $base_s")" "$b" \
    "$(calc "$b / $base_b")" "${seconds[$label]}"
done
