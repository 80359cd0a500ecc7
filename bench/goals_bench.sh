#!/bin/bash
# The program's cost goals in one run, each measured beside its peer, with
# one table at the end: ours, the peer, the ratio, the goal, met or not.
#
#   bench/goals_bench.sh [--million]
#
#   item                                     peer                          goal
#   1 restore of a split set (2 MB parts)    restore of the one archive    1.3
#   2 verify of a split set                  verify of the one archive     1.3
#   3 first plain backup                     cp -a + sync -f               0.8
#   4 plain restore                          cp -a + sync -f               0.8
#   5 zip restore (one archive)              unzip -q                      0.8
#   6 verify of a plain copy                 diff -r                       0.8
#   7 unchanged rerun, 20,000 and 200,000    rsync -a with nothing to do   0.5
#     files
#   8 verify's scratch bytes, a million      an unchanged rerun's scratch  1.0
#     files in one folder                    bytes of the same folder
#
# Items 1, 2, 4, 5 and 6 are one run of restore_verify_bench.sh (its
# default tree: 3000 files, 161 MB, backed up once each way), item 3 one of
# backup_bench.sh (4005 files, 170 MB), item 7 one of rerun_bench.sh: each
# runs ours and the peer one after the other in every round, the first of
# them turning from round to round, and checks what ours wrote against the
# tree. Their own tables are printed as they end (with every round's time
# and the peaks of memory); this script takes their medians through
# BENCH_MEDIANS. Item 8 times nothing: a folder of FILES_MILLION files is
# backed up once, then an unchanged rerun and a verify of the copy run once
# each under scratch_bytes (bench/common.sh, which says how it counts).
# Item 8 takes most of an hour and about 6 GB below TMPDIR; it runs only
# with --million, FILES_MILLION or ONLY naming it.
#
# ROUNDS   rounds of every timed pair (default 7)
# ONLY     the items to run, by number (e.g. "1 2 6"); default 1 to 7
# CPUS     a CPU list for taskset (e.g. 0-1): every tool on those cores only
# ZEMBRA   the main program (default: build-bench/bin/zembra)
# BACKUP_BENCH  makes the backups and task files (default:
#          build-bench/bench/backup_bench)
# FILES    small files of the trees of items 1 to 6 instead of the
#          scripts' own numbers (3000 and 4000)
# RERUN_FILES   the numbers of files of item 7 (default "20000 200000")
# FILES_MILLION the files of item 8's folder (default 1000000)
# TMPDIR   where everything is written; removed at the end
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/common.sh
. "$here/common.sh"

args=("$@")
million=${FILES_MILLION:+1}
million=${million:-0}
for arg in "$@"; do
  case $arg in
    --million) million=1 ;;
    *) echo "usage: $0 [--million]" >&2; exit 2 ;;
  esac
done
root=$(cd "$here/.." && pwd)
export ZEMBRA=${ZEMBRA:-$root/build-bench/bin/zembra}
export BACKUP_BENCH=${BACKUP_BENCH:-$root/build-bench/bench/backup_bench}
rounds=${ROUNDS:-7}
only=${ONLY:-1 2 3 4 5 6 7}
[ -n "${ONLY:-}" ] || [ "$million" = 0 ] || only+=" 8"
only=" ${only//,/ } "
files=${FILES:-}
rerun_files=${RERUN_FILES:-20000 200000}
need "$ZEMBRA" "$BACKUP_BENCH" git strace

# Pinned, the whole run stays on those cores, the scripts it starts too
# (they see the cores left to them; their own CPUS is not set).
if [ -n "${CPUS:-}" ] && [ -z "${GOALS_BENCH_PINNED:-}" ]; then
  need taskset
  GOALS_BENCH_PINNED=1 exec taskset -c "$CPUS" "$0" "${args[@]}"
fi
unset CPUS BACKUP_BENCH_CPUS

work=$(mktemp -d "${TMPDIR:-/var/tmp}/goals-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
commit=$(git -C "$root" rev-parse --short HEAD)
started=$(date '+%Y-%m-%d %H:%M:%S %Z')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

wanted() { case $only in *" $1 "*) return 0 ;; esac; return 1; }
failed=""
# script NAME MEDIANS [VAR=VALUE...] -- ARGS...: runs bench/NAME with its
# medians noted in $work/MEDIANS; a failure is reported and the run goes on
# with the other items.
script() {
  local name=$1 medians=$work/$2
  shift 2
  local vars=()
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  echo "== bench/$name $*"
  if ! env BENCH_MEDIANS="$medians" "${vars[@]}" "$here/$name" "$@"; then
    echo "== bench/$name failed" >&2
    failed+=" $name"
  fi
  echo
}
# median_of MEDIANS LABEL: the median a script noted under LABEL, or nothing.
median_of() {
  [ -e "$work/$1" ] || return 0
  awk -F '\t' -v label="$2" '$1 == label { print $2 }' "$work/$1" | tail -1
}

steps=""
wanted 1 && steps+=" restore-split"
wanted 2 && steps+=" verify-split"
wanted 4 && steps+=" restore-plain"
wanted 5 && steps+=" restore-zip"
wanted 6 && steps+=" verify-plain"
if [ -n "$steps" ]; then
  # shellcheck disable=SC2086
  script restore_verify_bench.sh rv.tsv ROUNDS="$rounds" ONLY="${steps# }" -- $files
fi
if wanted 3; then
  script backup_bench.sh backup.tsv BACKUP_BENCH_ROUNDS="$rounds" \
    BACKUP_BENCH_SMALL="$files" -- 1
fi
if wanted 7; then
  # shellcheck disable=SC2086
  script rerun_bench.sh rerun.tsv ROUNDS="$rounds" -- $rerun_files
fi

# Item 8: one folder of many files backed up once; its unchanged rerun and
# the verify of its copy, each once, their scratch bytes counted.
if wanted 8; then
  count=${FILES_MILLION:-1000000}
  echo "== scratch bytes, $count files in one folder"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
  export XDG_STATE_HOME="$work/home/.state" XDG_DATA_HOME="$work/home/.share"
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME" "$work/run"
  make_tree folder "$work/tree" 1 "$count"
  "$BACKUP_BENCH" --task-only "$work/tree" "$work/copy" "$work/run" >/dev/null
  backup=("$ZEMBRA" -force -prompt:quiet "$work/run/bench.buj")
  task_file Verify "$work/plain.vfj" "Source=$work/copy" "DestDir=$work/tree" VerifyMode=0 \
    Origin=0 LogFile=0
  if "${backup[@]}" >"$work/out.txt" 2>&1 &&
    rerun_bytes=$(scratch_bytes "${backup[@]}") &&
    verify_bytes=$(scratch_bytes "$ZEMBRA" -verify -prompt:quiet "$work/plain.vfj"); then
    printf 'unchanged rerun: %s bytes; verify: %s bytes\n' "$rerun_bytes" "$verify_bytes"
    printf 'verify\t%s\nrerun\t%s\n' "$verify_bytes" "$rerun_bytes" >"$work/scratch.tsv"
  else
    echo "== scratch bytes failed" >&2
    tail -20 "$work/out.txt" >&2
    failed+=" scratch"
  fi
  rm -rf "$work/tree" "$work/copy"
  echo
fi

# row ITEM WHAT UNIT MEDIANS OURS PEER GOAL
row() {
  local item=$1 what=$2 unit=$3 ours peer ratio met
  wanted "$item" || return 0
  ours=$(median_of "$4" "$5")
  peer=$(median_of "$4" "$6")
  if [ -z "$ours" ] || [ -z "$peer" ]; then
    printf '%-2s %-44s %12s %12s %7s %5s  %s\n' "$item" "$what" - - - "$7" "failed"
    return 0
  fi
  # Parenthesised: a bare ">" in awk's print would name a file.
  if [ "$(calc "($peer > 0)")" = 0.000 ]; then
    ratio=-
    met=$([ "$(calc "($ours > 0)")" = 0.000 ] && echo yes || echo no)
  else
    ratio=$(calc "$ours / $peer")
    met=$([ "$(calc "($ours / $peer <= $7)")" = 1.000 ] && echo yes || echo no)
    ratio=$(printf '%.2f' "$ratio")
  fi
  if [ "$unit" = s ]; then
    ours=$(printf '%.3f s' "$ours") peer=$(printf '%.3f s' "$peer")
  fi
  printf '%-2s %-44s %12s %12s %7s %5s  %s\n' "$item" "$what" "$ours" "$peer" "$ratio" "$7" "$met"
}

echo "== goals"
printf 'commit %s; %s; cores: %s; rounds: %s\n' "$commit" "$started" "$(nproc)" "$rounds"
printf 'load before: %s; after: %s\n' "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-2s %-44s %12s %12s %7s %5s  %s\n' "" "ours / peer (medians; item 8 in bytes)" ours peer \
  ratio goal met
row 1 "restore split set / one archive" s rv.tsv "restore split set (ours)" \
  "restore one archive" 1.3
row 2 "verify split set / one archive" s rv.tsv "verify split set (ours)" \
  "verify one archive" 1.3
row 3 "first plain backup / cp -a + sync -f" s backup.tsv "first run" "cp -a + sync -f" 0.8
row 4 "plain restore / cp -a + sync -f" s rv.tsv "restore plain (ours)" "cp -a + sync -f" 0.8
row 5 "zip restore / unzip -q" s rv.tsv "restore zip (ours)" "unzip -q" 0.8
row 6 "verify plain copy / diff -r" s rv.tsv "verify plain (ours)" "diff -r" 0.8
for count in $rerun_files; do
  row 7 "unchanged rerun / rsync -a, $count files" s rerun.tsv "rerun $count" \
    "rsync -a $count" 0.5
done
row 8 "verify / rerun scratch bytes, ${FILES_MILLION:-1000000} in a folder" B scratch.tsv \
  verify rerun 1.0
if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
