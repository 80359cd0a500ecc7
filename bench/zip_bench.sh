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

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
ours=${ZIP_BENCH:-$root/build-bench/bench/zip_bench}
for tool in "$ours" zip 7z /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree

# The tree: source-like text, logs, small files, random (incompressible)
# data and a file that is compressed already; the same bytes for every run.
/usr/bin/python3 - "$tree" "$scale" <<'EOF'
import gzip, os, random, sys
root, scale = sys.argv[1], int(sys.argv[2])
rnd = random.Random(42)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9)))
         for _ in range(2000)]
def text(size):
    out, n = [], 0
    while n < size:
        line = ' '.join(rnd.choice(words) for _ in range(rnd.randint(3, 14))) + '\n'
        out.append(line)
        n += len(line)
    return ''.join(out)[:size].encode()
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
for i in range(300 * scale):
    write(f'{root}/src/mod{i % 17}/file{i}.c', text(rnd.randint(2000, 60000)))
for i in range(4 * scale):
    write(f'{root}/logs/app{i}.log', text(8 << 20))
for i in range(800 * scale):
    write(f'{root}/small/{i % 40}/note{i}.txt', text(rnd.randint(10, 4000)))
for i in range(12 * scale):
    write(f'{root}/media/blob{i}.bin', rnd.randbytes(rnd.randint(1 << 20, 4 << 20)))
write(f'{root}/media/packed.gz', gzip.compress(text(6 << 20)))
os.makedirs(f'{root}/empty/dir', exist_ok=True)
write(f'{root}/empty/zero.dat', b'')
EOF

data=$(du -sb "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)
sync

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
printf '%-28s %10s %14s %8s\n' "archiver" "seconds" "bytes" "ratio"
printf '%-28s %10s %14s %8s\n' "(data: $files files)" "" "$data" ""
run() {
  local label=$1 archive=$2
  shift 2
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  # A split set counts with all its segments.
  local size=0 part
  for part in "$archive" "${archive%.zip}".z[0-9]*; do
    [ -e "$part" ] && size=$((size + $(stat -c %s "$part")))
  done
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
