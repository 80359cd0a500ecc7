#!/bin/bash
# The editor's selection preview on a tree of many files (default 100000):
# the listing on its worker thread and the longest pause of the window's
# event loop while the list fills. Compared with `find ROOT -type f | wc -l`
# on the same (warm) tree.
#
#   bench/preview_bench.sh [FILES]   (PREVIEW_BENCH, ROUNDS, TREE_DIR)
set -euo pipefail
. "$(dirname "$0")/common.sh"
FILES=${1:-100000}
ROUNDS=${ROUNDS:-3}
PREVIEW_BENCH=${PREVIEW_BENCH:-build/bench/preview_bench}
TREE_DIR=${TREE_DIR:-/var/tmp/zv-preview-bench}
[ -x "$PREVIEW_BENCH" ] || { echo "missing: $PREVIEW_BENCH (configure with -DZV_BUILD_BENCH=ON)" >&2; exit 2; }
ROOT="$TREE_DIR/many-$FILES"
if [ ! -d "$ROOT" ]; then
  mkdir -p "$TREE_DIR"
  make_tree many "$ROOT" 1 "$FILES"
fi
now_var t0; find "$ROOT" -type f | wc -l; now_var t1
echo "find: $(calc "($t1 - $t0) * 1000") ms"
for ((r = 1; r <= ROUNDS; r++)); do
  "$PREVIEW_BENCH" "$ROOT"
done
