#!/bin/bash
# Backs up one generated mixed tree (many small files, a few large ones) with
# the run engine (plain copies, through backup_bench), with "cp -a" and with
# "rsync -a"; then runs the backup again with nothing changed, against an
# rsync that has nothing to do. Prints times and the ratio ours / theirs.
# The copies are compared with the tree afterwards (not timed).
#
#   bench/backup_bench.sh [SCALE]        SCALE: 1 (about 150 MB, default) .. 10
#
# BACKUP_BENCH names the driver (default: build-bench/bench/backup_bench).
# BACKUP_BENCH_FORM packs our copies: gz, enc or gze (default: plain).
# Without rsync its rows are left out.
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${BACKUP_BENCH:-$root/build-bench/bench/backup_bench}
form=${BACKUP_BENCH_FORM:-}
need "$ours" cp /usr/bin/python3
have_rsync=0
command -v rsync >/dev/null && have_rsync=1

work=$(mktemp -d "${TMPDIR:-/var/tmp}/backup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

make_tree backup "$tree" "$scale"

data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)
sync

seconds() {  # seconds <command...>: runs it, prints its wall time
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  calc "$end - $start"
}

mkdir -p "$work/ours-work"
t_ours=$(seconds "$ours" "$tree" "$work/ours" "$work/ours-work" $form)
sync
t_cp=$(seconds cp -a "$tree" "$work/cp")
sync
t_rsync=
if [ $have_rsync = 1 ]; then
  t_rsync=$(seconds rsync -a "$tree/" "$work/rsync/")
  sync
fi
t_ours2=$(seconds "$ours" "$tree" "$work/ours" "$work/ours-work" $form)
t_rsync2=
[ $have_rsync = 1 ] && t_rsync2=$(seconds rsync -a "$tree/" "$work/rsync/")

# Not timed: the copies hold the tree.
if [ -z "$form" ]; then
  diff -r "$tree" "$work/ours" >/dev/null || { echo "our copy differs from the tree" >&2; exit 1; }
fi
[ $have_rsync = 1 ] && { diff -r "$tree" "$work/rsync" >/dev/null || echo "rsync copy differs" >&2; }

printf 'tree: %d files, %d bytes%s\n' "$files" "$data" "${form:+ (ours as $form)}"
printf '%-34s %10s %10s\n' "run" "seconds" "ours/it"
printf '%-34s %10.2f %10s\n' "backup, first run (ours)" "$t_ours" ""
printf '%-34s %10.2f %10.2f\n' "cp -a" "$t_cp" "$(calc "$t_ours / $t_cp")"
[ -n "$t_rsync" ] && printf '%-34s %10.2f %10.2f\n' "rsync -a" "$t_rsync" "$(calc "$t_ours / $t_rsync")"
printf '%-34s %10.2f %10s\n' "backup, nothing changed (ours)" "$t_ours2" ""
[ -n "$t_rsync2" ] && printf '%-34s %10.2f %10.2f\n' "rsync -a, nothing to do" "$t_rsync2" \
  "$(calc "$t_ours2 / $t_rsync2")"
exit 0
