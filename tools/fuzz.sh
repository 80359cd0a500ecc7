#!/bin/bash
# Builds the fuzz targets with clang in build-fuzz/ and runs one of them on
# a copy of its seed corpus (docs/fuzzing.md):
#   tools/fuzz.sh ftp_listing|ftp_reply|task_ini|task_xml [seconds] [jobs]
# Findings (crash-*, leak-*, timeout-*) are left in the current folder.
set -euo pipefail
target=${1:?"usage: tools/fuzz.sh ftp_listing|ftp_reply|task_ini|task_xml [seconds] [jobs]"}
seconds=${2:-60}
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$root/fuzz/corpus/$target"
[ -d "$corpus" ] || { echo "no fuzz target \"$target\"" >&2; exit 2; }
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZV_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-fuzz" --target "fuzz_$target"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$corpus/." "$work/"
# Inputs up to 1 MiB: the readers' bounds lie above the default of 4 KiB.
# Several jobs log to fuzz-<n>.log in the current folder.
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
"$root/build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -max_len=1048576 -timeout=10 \
  -rss_limit_mb=2048 "${parallel[@]}" "$work"
