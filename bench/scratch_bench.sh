#!/bin/bash
# The bytes a run writes to its scratch lists (the nameless "zv-list" files
# in the program's private temporary folder, core/PagedArray.h TScratchFile)
# and its peak memory: a plain verify of a backup of FILES files in one
# folder (make_tree.py folder), and an unchanged rerun of the backup task
# that made it. Both through the main program, as a user starts them.
#
#   bench/scratch_bench.sh [FILES]        default: 1000000
#
# The bytes are the sum of what write, pwrite64, writev and pwritev
# returned on descriptors of scratch files (strace -f -y: a scratch file is
# unlinked at once, so its size can not be sampled from the folder). The
# peak memory (max RSS, /usr/bin/time) is taken in a run of its own, as
# strace slows a run down.
#
# ZEMBRA        the main program (default: build/bin/zembra)
# BACKUP_BENCH  writes the backup task file (default: build/bench/backup_bench)
# TREE_DIR      an existing tree of make_tree.py folder (with its backup in
#               TREE_DIR.backup, made here the first time): kept, so that
#               several builds can be measured on one tree
# TMPDIR        where the tree and its backup are written (about 4 GB at a
#               million files) unless TREE_DIR is set
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

count=${1:-1000000}
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${ZEMBRA:-$root/build/bin/zembra}
tasks=${BACKUP_BENCH:-$root/build/bench/backup_bench}
need "$ours" "$tasks" strace diff /usr/bin/python3 /usr/bin/time

work=$(mktemp -d "${TMPDIR:-/var/tmp}/scratch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.share"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$work/run"

if [ -n "${TREE_DIR:-}" ]; then
  tree=$TREE_DIR
  backup=$TREE_DIR.backup
  [ -d "$tree" ] || make_tree folder "$tree" 1 "$count"
else
  tree=$work/tree
  backup=$work/backup
  make_tree folder "$tree" 1 "$count"
fi
files=$(find "$tree" -type f | wc -l)
"$tasks" --task-only "$tree" "$backup" "$work/run" >/dev/null
backup_run=("$ours" -force -prompt:quiet "$work/run/bench.buj")
# The first run makes the backup (untimed); the runs measured below find
# nothing to do.
"${backup_run[@]}" >/dev/null 2>&1 || { echo "the first backup failed" >&2; exit 1; }

/usr/bin/python3 - "$work/bench.vfj" "$backup" "$tree" <<'PY'
import sys
path, backup, tree = sys.argv[1:]
text = ("[Unicode]\r\nEncoding=UTF-16LE\r\n[Verify]\r\nVerifyMode=0\r\n"
        f"Source={backup}\r\nDestDir={tree}\r\nOrigin=0\r\nLogFile=0\r\n")
open(path, "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
verify_run=("$ours" -verify -prompt:quiet "$work/bench.vfj")

# scratch_bytes COMMAND...: runs it under strace; prints the bytes written
# to scratch files.
scratch_bytes() {
  strace -f --seccomp-bpf -qq -y -s 0 -o "$work/trace.txt" \
    -e trace=write,pwrite64,writev,pwritev,pwritev2 "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  awk '/\/zv-list/ && / = [0-9]+$/ { bytes += $NF; calls++ }
       END { printf "%d %d\n", bytes, calls }' "$work/trace.txt"
}
# peak_kib COMMAND...: its max RSS in KiB and wall time.
peak_kib() {
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  cat "$work/time.txt"
}

printf '%d files in one folder; load before: %s\n' "$files" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %14s %8s %10s %9s\n' run "scratch bytes" writes "max RSS" "wall s"
for step in rerun verify; do
  if [ $step = rerun ]; then cmd=("${backup_run[@]}"); else cmd=("${verify_run[@]}"); fi
  read -r bytes calls < <(scratch_bytes "${cmd[@]}")
  read -r kib wall < <(peak_kib "${cmd[@]}")
  printf '%-16s %14d %8d %6.1f MiB %9.2f\n' "$step" "$bytes" "$calls" "$(calc "$kib / 1024")" "$wall"
done
printf 'load after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
