#!/bin/bash
# Verifies a plain copy of one generated mixed tree with "zembra -verify"
# and compares the same two trees with "diff -r". The two run alternately,
# ROUNDS times (default 5); prints each round, the medians, the ratio of the
# medians ours / diff and the load average before and after.
#
#   bench/verify_bench.sh [SCALE]        SCALE: 1 (default) .. 10
#
# ZEMBRA names the program (default: build/bin/zembra).
# VERIFY_BENCH_TREE: mixed (default) or copy, the tree of backup_bench.sh.
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
zembra=${ZEMBRA:-$root/build/bin/zembra}
need "$zembra" diff cp /usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/var/tmp}/verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_tree "${VERIFY_BENCH_TREE:-mixed}" "$work/tree" "$scale"
cp -a "$work/tree" "$work/copy"
mkdir -p "$work/home"
task_file Verify "$work/bench.vfj" VerifyMode=0 "Source=$work/copy" "DestDir=$work/tree" Origin=0 \
  LogFile=0
sync

seconds() {  # seconds <command...>: runs it, prints its wall time
  local start end
  now_var start
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  now_var end
  calc "$end - $start"
}

# Both read the same trees: a first untimed pass of each warms the cache.
ours() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$zembra" -verify -prompt:quiet \
    "$work/bench.vfj"
}
diff -r "$work/tree" "$work/copy" >/dev/null
ours >/dev/null 2>&1 || { echo "the untouched copy does not verify" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

rounds=${ROUNDS:-5}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
diffs=() ourss=()
printf '%-8s %10s %10s\n' "round" "diff -r" "ours"
for ((i = 1; i <= rounds; i++)); do
  d=$(seconds diff -r "$work/tree" "$work/copy")
  o=$(seconds ours)
  diffs+=("$d")
  ourss+=("$o")
  printf '%-8d %10.2f %10.2f\n' "$i" "$d" "$o"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
t_diff=$(printf '%s\n' "${diffs[@]}" | median)
t_ours=$(printf '%s\n' "${ourss[@]}" | median)

files=$(find "$work/tree" -type f | wc -l)
printf 'tree: %d files, %d bytes; load average %s before, %s after\n' "$files" \
  "$(du -sb "$work/tree" | cut -f1)" "$load_before" "$load_after"
printf '%-24s %10s %10s\n' "median of $rounds" "seconds" "ours/it"
printf '%-24s %10.2f %10s\n' "zembra -verify" "$t_ours" ""
printf '%-24s %10.2f %10.2f\n' "diff -r" "$t_diff" "$(calc "$t_ours / $t_diff")"
