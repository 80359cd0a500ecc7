#!/bin/bash
# Restore and verify runs of the main program beside the tools a user would
# compare them with, on one generated tree backed up three ways (untimed):
# plain copies, a .gz per file, one zip archive (method 4), and the same
# archive as a split set.
#
#   restore plain    zembra -restore           cp -a + sync -f
#   restore .gz      zembra -restore           cp -a + sync -f + gzip -d of every
#                                              file, side by side (xargs -P cores)
#   restore zip      zembra -restore           unzip -q, 7z x -mmt
#   verify plain     zembra -verify            diff -r
#   verify zip       zembra -verify            unzip -tq
#   restore split    zembra -restore           zembra -restore of the one archive
#   verify split     zembra -verify            zembra -verify of the one archive
#
# The split set (parts of SPLIT_PART bytes, default 2 MB) is set beside the
# one archive of the same tree, in the same rounds: its ratio is split / one
# archive.
#
# Every round runs each tool once, one after the other, the order turned
# round from one round to the next, so that a change of the machine's load
# hits all alike; the table shows the medians and the ratios ours / peer.
# Every restored tree (ours and the peers') is compared with the tree by
# diff -r, untimed, in the first round. Peak memory (max RSS) of each of
# our runs is taken with /usr/bin/time in runs of its own after the rounds.
#
#   bench/restore_verify_bench.sh [--large | --tree KIND] [FILES]
#
# FILES     small files of the tree (default 3000: 2995 text files of 1 to
#           16 KiB in folders of about 14, four of 32 MiB and an empty one)
# --large   200,000 files of 100 B to 4 KiB in 200 x 13 folders (790 MB)
#           instead; FILES changes the number (1000000 for the memory bound
#           at a million files: about 4 GB on disk for the tree and a backup)
# --tree KIND  another tree (FILES changes its number of small files):
#           copy     the default above
#           many     the tree of --large
#           mix      3000 files of 1 to 16 KiB (a third of them random) in
#                    40 x 7 folders and two of 16 MiB of random data
#           small    the same without the two large files
#           folder   200,000 files of 100 B to 4 KiB all in one folder
#           big      one file larger than the kernel's dirty limit (half
#                    random, half text); FILES is its size in MiB (default:
#                    the dirty limit + 1 GiB)
# Only the backups the chosen runs need are made. The max RSS column is
# the peak resident memory (/usr/bin/time) of each of our runs.
# ROUNDS    rounds (default 5; 3 with --large)
# ONLY      a space-separated subset of: restore-plain restore-gz restore-zip
#           verify-plain verify-zip restore-split verify-split
# CPUS      a CPU list for taskset (e.g. 0-1): every tool on those cores
# ZEMBRA    the main program (default: build/bin/zembra)
# BACKUP_BENCH  makes the backups (default: build/bench/backup_bench)
set -euo pipefail
# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

# Kept for the pinned run below, which parses them again.
args=("$@")
large=0
kind=copy
if [ "${1:-}" = "--large" ]; then
  large=1
  kind=many
  shift
elif [ "${1:-}" = "--tree" ]; then
  kind=${2:?--tree needs a kind}
  shift 2
  case $kind in many | folder | big) large=1 ;; copy | mix | small) ;; *)
    echo "unknown tree: $kind" >&2; exit 2 ;; esac
fi
files=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${ZEMBRA:-$root/build/bin/zembra}
backups=${BACKUP_BENCH:-$root/build/bench/backup_bench}
rounds=${ROUNDS:-$([ $large = 1 ] && echo 3 || echo 5)}
only=${ONLY:-restore-plain restore-gz restore-zip verify-plain verify-zip restore-split verify-split}
cpus=${CPUS:-}
need "$ours" "$backups" cp sync diff gzip xargs unzip 7z /usr/bin/python3 /usr/bin/time

if [ -n "$cpus" ] && [ -z "${RV_BENCH_PINNED:-}" ]; then
  need taskset
  RV_BENCH_PINNED=1 exec taskset -c "$cpus" "$0" "${args[@]}"
fi
cores=$(nproc)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/restore-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
case $kind in
  many | folder) make_tree "$kind" "$tree" 1 "${files:-200000}" ;;
  copy) make_tree copy "$tree" 1 "$((${files:-3000} - 5))" ;;
  mix) make_tree smallmix "$tree" 2 "${files:-3000}" ;;
  small) make_tree smallmix "$tree" 0 "${files:-3000}" ;;
  big) make_tree big "$tree" 1 "${files:-$(dirty_limit_mib_plus 1024)}" ;;
esac
# Zip archives keep no empty folder, and a restore makes none unless asked:
# the trees compare without one.
rmdir "$tree/empty/dir"
data=$(du -sb "$tree" | cut -f1)
count=$(find "$tree" -type f | wc -l)
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
export XDG_DATA_HOME="$work/home/.share"
unset DISPLAY WAYLAND_DISPLAY

# The backups the chosen runs need, made once. A plain or .gz backup holds
# the tree's files at its top.
forms=""
case " $only " in *" restore-plain "* | *" verify-plain "*) forms+=" plain" ;; esac
case " $only " in *" restore-gz "*) forms+=" gz" ;; esac
case " $only " in *" restore-zip "* | *" verify-zip "* | *"-split "*) forms+=" m4" ;; esac
case " $only " in *"-split "*) forms+=" m4s" ;; esac
for form in $forms; do
  mkdir -p "$work/run-$form"
  BACKUP_BENCH_PART=${SPLIT_PART:-2000000} \
    "$backups" "$tree" "$work/b-$form" "$work/run-$form" $([ $form = plain ] || echo $form) \
    >/dev/null || { echo "backup $form failed" >&2; exit 1; }
done
plain=$work/b-plain
gzs=$work/b-gz
archive=$work/b-m4/bench.zip
split=$work/b-m4s/bench.zip
for form in $forms; do
  case $form in plain) made=$plain ;; gz) made=$gzs ;; m4) made=$archive ;; m4s) made=$work/b-m4s/bench.z01 ;; esac
  [ -e "$made" ] || { echo "the backups are not where expected" >&2; ls -R "$work" | head >&2; exit 1; }
done

out=$work/out
task_file Restore "$work/plain.rsj" "Source=$plain" "DestDir=$out" RestoreMode=0 Origin=0 \
  Overwrite=0 LogFile=0
task_file Restore "$work/gz.rsj" "Source=$gzs" "DestDir=$out" RestoreMode=0 Origin=0 Overwrite=0 \
  UnCompress=1 LogFile=0
task_file Restore "$work/zip.rsj" "Source=$archive" "DestDir=$out" RestoreMode=2 Origin=0 \
  Overwrite=0 LogFile=0
task_file Verify "$work/plain.vfj" "Source=$plain" "DestDir=$tree" VerifyMode=0 Origin=0 LogFile=0
task_file Verify "$work/zip.vfj" "Source=$archive" "DestDir=/" VerifyMode=2 Origin=0 LogFile=0
task_file Restore "$work/split.rsj" "Source=$split" "DestDir=$out" RestoreMode=2 Origin=0 \
  Overwrite=0 LogFile=0
task_file Verify "$work/split.vfj" "Source=$split" "DestDir=/" VerifyMode=2 Origin=0 LogFile=0

# The archive holds the tree below its full path (the source was named by
# it): that is where unzip and our restore put it.
zip_tree="$out$tree"

declare -A seconds rss
labels=()
round=0
# run LABEL CHECK COMMAND...: runs COMMAND with an empty $out, records its
# wall time; in the first round compares CHECK (a folder, or nothing) with
# the tree.
run() {
  local label=$1 check=$2 start end status=0
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  sync
  now_var start
  "$@" >"$work/out.txt" 2>&1 || status=$?
  now_var end
  [ $status = 0 ] || { echo "$label: exit code $status" >&2; tail -20 "$work/out.txt" >&2; exit 1; }
  [ -n "${seconds[$label]+x}" ] || labels+=("$label")
  seconds[$label]+="$(calc "$end - $start") "
  if [ "$round" = 1 ] && [ -n "$check" ]; then
    diff -r "$tree" "$check" >/dev/null || { echo "$label: the restored tree differs" >&2; exit 1; }
  fi
}
cp_sync() {
  cp -a "$1" "$out/t"
  sync -f "$out/t"
}
cp_gunzip() {
  cp -a "$gzs" "$out/t"
  find "$out/t" -name '*.gz' -print0 | xargs -0 -P "$cores" -n 64 gzip -d
  sync -f "$out/t"
}
unzip_q() { unzip -q "$archive" -d "$out"; }
sevenzip() { 7z x -mmt="$cores" -bd -y "$archive" -o"$out" >/dev/null; }
ours="$ours -prompt:quiet -force"

# The order of the runs within a round; every second round backwards.
steps=()
for what in $only; do
  case $what in
    restore-plain) steps+=("restore plain (ours)|$out|$ours -restore $work/plain.rsj"
                           "cp -a + sync -f|$out/t|cp_sync $plain") ;;
    restore-gz) steps+=("restore .gz (ours)|$out|$ours -restore $work/gz.rsj"
                        "cp -a + sync -f + gzip -d -P|$out/t|cp_gunzip") ;;
    restore-zip) steps+=("restore zip (ours)|$zip_tree|$ours -restore $work/zip.rsj"
                         "unzip -q|$zip_tree|unzip_q"
                         "7z x -mmt|$zip_tree|sevenzip") ;;
    verify-plain) steps+=("verify plain (ours)||$ours -verify $work/plain.vfj"
                          "diff -r||diff -r $tree $plain") ;;
    verify-zip) steps+=("verify zip (ours)||$ours -verify $work/zip.vfj"
                        "unzip -tq||unzip -tq $archive") ;;
    restore-split) steps+=("restore split set (ours)|$zip_tree|$ours -restore $work/split.rsj"
                           "restore one archive|$zip_tree|$ours -restore $work/zip.rsj") ;;
    verify-split) steps+=("verify split set (ours)||$ours -verify $work/split.vfj"
                          "verify one archive||$ours -verify $work/zip.vfj") ;;
    *) echo "unknown: $what" >&2; exit 2 ;;
  esac
done
for round in $(seq "$rounds"); do
  order=("${steps[@]}")
  if [ $((round % 2)) = 0 ]; then
    order=()
    for ((i = ${#steps[@]} - 1; i >= 0; i--)); do order+=("${steps[$i]}"); done
  fi
  for step in "${order[@]}"; do
    IFS='|' read -r label check command <<<"$step"
    # shellcheck disable=SC2086
    run "$label" "$check" $command
  done
done

# Peak memory of each of our runs, each on its own.
for step in "${steps[@]}"; do
  IFS='|' read -r label check command <<<"$step"
  case $label in *"(ours)"*) ;; *) continue ;; esac
  rm -rf "$out"
  mkdir -p "$out"
  # shellcheck disable=SC2086
  /usr/bin/time -f '%M' -o "$work/rss.txt" $command >/dev/null 2>&1 || true
  rss[$label]=$(tail -1 "$work/rss.txt")
done
rm -rf "$out"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
med() { echo "${seconds[$1]}" | median; }

printf 'tree: %d files, %d bytes; %d rounds; cores: %s; load after: %s\n' "$count" "$data" \
  "$rounds" "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %9s %9s %10s   %s\n' "run" "median s" "ours/it" "max RSS" "rounds"
mine=""
for label in "${labels[@]}"; do
  note_median "$label" "$(med "$label")"
  case $label in
    *"(ours)"*)
      mine=$(med "$label")
      printf '%-30s %9.3f %9s %7s KiB   %s\n' "$label" "$mine" "" "${rss[$label]:-?}" \
        "${seconds[$label]}" ;;
    *)
      printf '%-30s %9.3f %9.2f %10s   %s\n' "$label" "$(med "$label")" \
        "$(calc "$mine / $(med "$label")")" "" "${seconds[$label]}" ;;
  esac
done
