#!/usr/bin/env bash
# packer_sizes.sh [BUILD_DIR]
#
# Prints what the packer's modes make of a realistic installer payload, the
# Wine build's own PE programs and libraries plus licence and copyright
# texts, against zlib's compress2 at level 9 (Python's zlib module, the same
# library): the payload size of each mode and its ratio to zlib -9. Then the
# throughput of pack by number of threads. Figures only; nothing is judged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
packer=$build/native/packer/bootstrap-pack
[ -x "$packer" ] || { echo "no packer at $packer: build the host tree first (scripts/test.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
mkdir -p "$corpus"

# The same files on every Debian 12 machine with wine32 (libwine:i386) installed.
pe_dir=$(dirname "$(dpkg -L libwine:i386 | grep -m1 '/i386-windows/riched20\.dll$')")
for name in riched20.dll msvcrt.dll wininet.dll winhttp.dll cmd.exe regedit.exe notepad.exe; do
  cp "$pe_dir/$name" "$corpus/"
done
for name in GPL-3 LGPL-2.1 Apache-2.0 MPL-2.0; do
  cp "/usr/share/common-licenses/$name" "$corpus/$name.txt"
done
find /usr/share/doc -maxdepth 2 -name copyright -type f | LC_ALL=C sort | xargs cat >"$work/all-copyrights"
head -c 1048576 "$work/all-copyrights" >"$corpus/copyrights.txt"
files=()
while IFS= read -r file; do files+=("$corpus/$file"); done < <(ls "$corpus" | LC_ALL=C sort)

# A stub of 1 KiB: only the payload counts here.
head -c 1024 /dev/zero >"$work/stub.exe"
packed_sizes() {  # packed_sizes LAUNCHER: "name packed" per entry
  "$packer" list "$1" | awk '/^0x/ {gsub(/"/, "", $5); print $5, $3}'
}

"$packer" pack --stub "$work/stub.exe" -o "$work/level9.exe" "${files[@]}" >/dev/null
start=$(date +%s%N)
"$packer" pack --best --stub "$work/stub.exe" -o "$work/best.exe" "${files[@]}" >/dev/null
best_seconds=$(( ($(date +%s%N) - start) / 1000000 ))

python3 - "$corpus" <(packed_sizes "$work/level9.exe") <(packed_sizes "$work/best.exe") \
  "$(stat -c %s "$work/level9.exe")" "$(stat -c %s "$work/best.exe")" <<'PY'
import os, sys, zlib
corpus, level9_list, best_list, level9_file, best_file = sys.argv[1:6]
read = lambda path: dict((n, int(s)) for n, s in (line.split() for line in open(path)))
level9, best = read(level9_list), read(best_list)
print(f"{'entry':<16}{'size':>11}{'zlib -9':>11}{'level 9':>11}{'--best':>11}{'best/zlib':>11}")
totals = [0, 0, 0, 0]
for name in sorted(level9):
    data = open(os.path.join(corpus, name), 'rb').read()
    row = [len(data), len(zlib.compress(data, 9)), level9[name], best[name]]
    totals = [t + r for t, r in zip(totals, row)]
    print(f"{name:<16}" + "".join(f"{v:>11}" for v in row) + f"{row[3] / row[1]:>10.1%}")
print(f"{'total':<16}" + "".join(f"{v:>11}" for v in totals) + f"{totals[3] / totals[1]:>10.1%}")
print(f"payload against zlib -9: level 9 {totals[2] / totals[1]:.2%}, --best {totals[3] / totals[1]:.2%} "
      f"({totals[1] - totals[3]} bytes saved); launcher files {level9_file} and {best_file} bytes")
PY
echo "--best took ${best_seconds} ms with one thread per core"

input_bytes=$(cat "${files[@]}" | wc -c)
cores=$(nproc)
echo
echo "throughput of pack (level 9) on $input_bytes bytes in ${#files[@]} files, $cores cores:"
for jobs in 1 2 4 8 "$cores"; do
  [ "$jobs" -le "$cores" ] || continue
  start=$(date +%s%N)
  "$packer" pack --jobs "$jobs" --stub "$work/stub.exe" -o "$work/timed.exe" "${files[@]}" >/dev/null
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  awk -v jobs="$jobs" -v ms="$ms" -v bytes="$input_bytes" \
    'BEGIN { printf "  --jobs %-3s %7d ms  %6.1f MB/s\n", jobs, ms, bytes / 1e6 / (ms / 1000) }'
done

# One large entry: set c of the launcher benchmark (bench/launcher_bench.sh
# makes it), one file of about 400 MB, which the packer cuts into pieces
# that every thread shares.
set_c=$build/bench-launcher/sets/c
big=$set_c/files/bundle.dat
if [ ! -f "$big" ]; then
  echo
  echo "one large entry: skipped, no $big (bench/launcher_bench.sh makes it)"
  exit 0
fi
big_bytes=$(stat -c %s "$big")
echo
echo "throughput of pack (level 9) on one entry of $big_bytes bytes (set c), $cores cores:"
one_thread_ms=0
for jobs in 1 2 4 8 "$cores"; do
  [ "$jobs" -le "$cores" ] || continue
  start=$(date +%s%N)
  "$packer" pack --jobs "$jobs" --stub "$work/stub.exe" -o "$work/big.exe" "$big" >/dev/null 2>&1
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [ "$jobs" -eq 1 ] && one_thread_ms=$ms
  awk -v jobs="$jobs" -v ms="$ms" -v one="$one_thread_ms" -v bytes="$big_bytes" \
    'BEGIN { printf "  --jobs %-3s %7d ms  %6.1f MB/s  %5.2f times one thread\n", jobs, ms, bytes / 1e6 / (ms / 1000), one / ms }'
done
# The benchmark keeps zlib -9's size of each stream beside the streams.
zlib_size=$(awk -F'\t' '$1 == "bundle.dat" {print $2}' "$set_c/streams.key")
packed=$("$packer" list "$work/big.exe" | awk '/^0x/ {print $3}')
awk -v packed="$packed" -v zlib="$zlib_size" \
  'BEGIN { printf "  packed %d bytes against zlib -9 %d: %.2f%%\n", packed, zlib, 100 * packed / zlib }'
