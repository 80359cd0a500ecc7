#!/bin/bash
# Zips one generated mixed tree with the suite's zip writer, with "zip -r -6"
# and with "7z a -tzip -mx=5", and prints time and size of each side by side.
# Every archive is tested with "7z t" afterwards (not timed).
#
#   bench/zip_bench.sh [SCALE]        SCALE: 1 (about 100 MB, default) .. 10
#
# ZIP_BENCH names the zip_bench program (default: build-bench/bench/zip_bench).
# ZIP_BENCH_ARGS adds options to it (-0 stored, -s BYTES split set, -v verify).
# ZIP_BENCH_PASSWORD makes our archive AES-256 encrypted; it is then checked
# by the writer's own verification instead of "7z t" (which would need the
# password on its command line).
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${ZIP_BENCH:-$root/build-bench/bench/zip_bench}
need "$ours" zip 7z /usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/var/tmp}/zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

make_tree mixed "$tree" "$scale"

data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)
sync

printf '%-28s %10s %14s %8s\n' "archiver" "seconds" "bytes" "ratio"
printf '%-28s %10s %14s %8s\n' "(data: $files files)" "" "$data" ""
run() {
  local label=$1 archive=$2
  shift 2
  local start end
  now_var start
  "$@" >/dev/null
  now_var end
  local size
  size=$(zip_set_size "$archive")
  printf '%-28s %10.2f %14d %8.3f\n' "$label" "$(calc "$end - $start")" "$size" \
    "$(calc "$size / $data")"
  [ "$label" != "$encrypted_label" ] || return 0
  7z t "$archive" >/dev/null || echo "  7z t FAILED for $label" >&2
}

# shellcheck disable=SC2206
args=(${ZIP_BENCH_ARGS:-})
encrypted_label=none
if [ -n "${ZIP_BENCH_PASSWORD:-}" ]; then
  args+=(-v)
  encrypted_label="zip_bench (AES) ${args[*]}"
fi
export ZIP_BENCH_PASSWORD
label="zip_bench ${args[*]}"
[ -n "${ZIP_BENCH_PASSWORD:-}" ] && label=$encrypted_label
run "$label" "$work/ours.zip" "$ours" "${args[@]}" "$work/ours.zip" "$tree"
run "zip -r -6" "$work/zip.zip" bash -c "cd '$tree' && zip -q -r -6 '$work/zip.zip' ."
run "7z a -tzip -mx=5" "$work/7z.zip" bash -c "cd '$tree' && 7z a -tzip -mx=5 '$work/7z.zip' . "
