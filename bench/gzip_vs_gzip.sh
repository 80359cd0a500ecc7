#!/bin/bash
# The gzip worker against gzip -6 (the level the worker uses by default) on
# the same generated file: both times, their ratio and both output sizes.
#
#   bench/gzip_vs_gzip.sh [size in MiB, default 256]
#
# GZ_BENCH names the bench program (default: build-bench/bench/gz_bench beside this
# folder); the data goes to a private folder under ${TMPDIR:-/tmp}.
set -euo pipefail

size_mib=${1:-256}
here=$(cd "$(dirname "$0")" && pwd)
bench=${GZ_BENCH:-$here/../build-bench/bench/gz_bench}
if [[ ! -x $bench ]]; then
  echo "gz_bench not found at $bench (build it, or set GZ_BENCH)" >&2
  exit 2
fi
command -v gzip >/dev/null || { echo "gzip is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/gzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Half text that packs well (numbered lines), half base64 of random bytes
# (packs to about three quarters): neither all-zero nor incompressible.
bytes=$((size_mib * 1048576))
# head ends the generators early on purpose.
set +o pipefail
{
  seq -f "line %.0f of a log file with some words that repeat" 1 100000000 | head -c $((bytes / 2))
  head -c $((bytes * 3 / 8)) /dev/urandom | base64 -w 76 | head -c $((bytes - bytes / 2))
} > "$work/data"
set -o pipefail

# Both read the data from the page cache.
cat "$work/data" > /dev/null

worker_out=$("$bench" "$work/data" "$work/worker.gz")
worker_s=$(awk '{print $2}' <<<"$worker_out")

start=$(date +%s.%N)
gzip -6 -c "$work/data" > "$work/gzip.gz"
end=$(date +%s.%N)
gzip_s=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')

# The worker's output must be a valid gzip file of the same data.
zcat "$work/worker.gz" | cmp -s - "$work/data" || { echo "worker output differs" >&2; exit 1; }

awk -v w="$worker_s" -v g="$gzip_s" -v mib="$size_mib" \
    -v ws="$(stat -c %s "$work/worker.gz")" -v gs="$(stat -c %s "$work/gzip.gz")" 'BEGIN {
  printf "data:       %d MiB\n", mib
  printf "worker:     %.3f s  %d bytes\n", w, ws
  printf "gzip -6:    %.3f s  %d bytes\n", g, gs
  printf "time ratio: %.2f (worker / gzip)\n", (g > 0 ? w / g : 0)
}'
