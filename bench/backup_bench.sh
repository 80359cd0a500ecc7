#!/bin/bash
# Plain-copy backups of a generated tree, timed beside the tools a user
# would compare them with: the first run against "cp -a" followed by
# "sync -f" on its copy (the run syncs its destination once, so that is the
# fair peer) and against "cp -a" alone; the run again with nothing changed
# against "rsync -a" with nothing to do. Every round runs each tool once,
# one after the other, so a change in the machine's load hits all of them
# alike; the table shows the medians of the rounds and the ratios. Peak
# memory (max RSS) of a first run and a rerun is taken with /usr/bin/time
# after the timed rounds. The copies are compared with the tree afterwards
# (diff -r, not timed).
#
#   bench/backup_bench.sh [SCALE]      SCALE: 1 (default) .. 10
#
# BACKUP_BENCH_SMALL   small files (default 4000 per scale step, in folders
#                      of about 14); e.g. 50000 shows how the cost grows with
#                      the number of files. The 4 files of 32 MiB per scale
#                      step stay.
# BACKUP_BENCH_TREE    big: one file larger than the kernel's dirty limit
#                      (half random, half text) instead; BACKUP_BENCH_SMALL
#                      is then its size in MiB (default: the limit + 1 GiB)
# BACKUP_BENCH_FORM    the copies' form: gz, enc, gze, zip (default: plain)
# BACKUP_BENCH_ROUNDS  rounds (default 5)
# BACKUP_BENCH_CPUS    a CPU list for taskset (e.g. 0-1): every tool runs on
#                      those cores only
# ZEMBRA               the main program timed (default: build/bin/zembra), run
#                      as a user starts a backup: zembra -force -prompt:quiet
#                      on a task file, in a home folder of its own
# BACKUP_BENCH         writes that task file (default: build/bench/backup_bench,
#                      built with -DZV_BUILD_BENCH=ON)
# Without rsync its rows are left out.
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
tasks=${BACKUP_BENCH:-$root/build/bench/backup_bench}
ours=${ZEMBRA:-$root/build/bin/zembra}
small=${BACKUP_BENCH_SMALL:-}
form=${BACKUP_BENCH_FORM:-}
rounds=${BACKUP_BENCH_ROUNDS:-5}
cpus=${BACKUP_BENCH_CPUS:-}
need "$ours" "$tasks" cp sync diff /usr/bin/python3 /usr/bin/time
have_rsync=0
command -v rsync >/dev/null && have_rsync=1

# Pinned, the whole script runs on those cores: every tool it starts too.
if [ -n "$cpus" ] && [ -z "${BACKUP_BENCH_PINNED:-}" ]; then
  need taskset
  BACKUP_BENCH_PINNED=1 exec taskset -c "$cpus" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/backup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
case ${BACKUP_BENCH_TREE:-copy} in
  copy) make_tree copy "$tree" "$scale" $small ;;
  big) make_tree big "$tree" 1 "${small:-$(dirty_limit_mib_plus 1024)}" ;;
  *) echo "unknown tree: $BACKUP_BENCH_TREE" >&2; exit 2 ;;
esac
data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)
mkdir -p "$work/run" "$work/home"

declare -A seconds
rss=0
# time_one LABEL COMMAND...: runs COMMAND and adds its wall time to LABEL.
# What an earlier command left unwritten is flushed first (untimed): the
# run syncs its destination's file system, which would wait for it.
time_one() {
  local label=$1 start end status=0
  shift
  sync
  now_var start
  "$@" >"$work/out.txt" 2>&1 || status=$?
  now_var end
  [ $status = 0 ] || { echo "$label: exit code $status" >&2; cat "$work/out.txt" >&2; exit 1; }
  seconds[$label]+="$(calc "$end - $start") "
}
# The program's settings, markers and logs stay in the work folder (the
# other tools do not care where home is).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.share"
task() { "$tasks" --task-only "$tree" "$work/ours" "$work/run" $form >/dev/null; }
ours() { time_one "$1" "$ours" -force -prompt:quiet "$work/run/bench.buj"; }
# The run under /usr/bin/time, its peak memory kept. Untimed: the peers run
# without such a wrapper, and its start would count against ours alone.
ours_rss() {
  local kb
  /usr/bin/time -f '%M' -o "$work/rss.txt" "$ours" -force -prompt:quiet "$work/run/bench.buj" \
    >"$work/out.txt" 2>&1 || { echo "run: exit code $?" >&2; cat "$work/out.txt" >&2; exit 1; }
  kb=$(tail -1 "$work/rss.txt")
  [ "$kb" -le "$rss" ] || rss=$kb
}
cp_sync() {
  cp -a "$tree" "$work/cp"
  sync -f "$work/cp"
}
fresh() {  # fresh DIR...: removes them, untimed
  rm -rf "$@"
}

[ $have_rsync = 0 ] || rsync -a "$tree/" "$work/rsync/"
for round in $(seq "$rounds"); do
  # Which tool goes first alternates from round to round.
  if [ $((round % 2)) = 1 ]; then
    fresh "$work/ours" "$work/run"/*; task; ours "first run"
    fresh "$work/cp"; time_one "cp -a + sync -f" cp_sync
    fresh "$work/cp"; time_one "cp -a" cp -a "$tree" "$work/cp"
  else
    fresh "$work/cp"; time_one "cp -a" cp -a "$tree" "$work/cp"
    fresh "$work/cp"; time_one "cp -a + sync -f" cp_sync
    fresh "$work/ours" "$work/run"/*; task; ours "first run"
  fi
  if [ $((round % 2)) = 1 ]; then
    ours "rerun"
    [ $have_rsync = 0 ] || time_one "rsync -a, nothing to do" rsync -a "$tree/" "$work/rsync/"
  else
    [ $have_rsync = 0 ] || time_one "rsync -a, nothing to do" rsync -a "$tree/" "$work/rsync/"
    ours "rerun"
  fi
  if [ "$round" = 1 ] && [ -z "$form" ]; then
    diff -r "$tree" "$work/ours" >/dev/null || { echo "our copy differs from the tree" >&2; exit 1; }
  fi
done

# Peak memory of a first run and of a rerun.
fresh "$work/ours" "$work/run"/*
task
ours_rss
ours_rss

# With an even number of rounds: the lower middle.
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
med() { echo "${seconds[$1]}" | median; }

printf 'tree: %d files, %d bytes%s; %d rounds; cores: %s; load before: %s\n' "$files" "$data" \
  "${form:+ (ours as $form)}" "$rounds" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s %9s %9s   %s\n' "run" "median s" "ours/it" "rounds"
first=$(med "first run")
printf '%-26s %9.3f %9s   %s\n' "first run (ours)" "$first" "" "${seconds["first run"]}"
for peer in "cp -a + sync -f" "cp -a"; do
  printf '%-26s %9.3f %9.2f   %s\n' "$peer" "$(med "$peer")" "$(calc "$first / $(med "$peer")")" \
    "${seconds[$peer]}"
done
again=$(med "rerun")
printf '%-26s %9.3f %9s   %s\n' "rerun (ours)" "$again" "" "${seconds["rerun"]}"
if [ $have_rsync = 1 ]; then
  peer="rsync -a, nothing to do"
  printf '%-26s %9.3f %9.2f   %s\n' "$peer" "$(med "$peer")" "$(calc "$again / $(med "$peer")")" \
    "${seconds[$peer]}"
fi
for label in "${!seconds[@]}"; do note_median "$label" "$(med "$label")"; done
printf 'max RSS of the runs: %d KiB\n' "$rss"
printf 'load after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
