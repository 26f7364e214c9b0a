#!/usr/bin/env bash
# codec_sizes.sh [BUILD_DIR]
#
# Prints what each codec makes of three payloads against NSIS's: sets b and c
# of the launcher benchmark (bench/launcher_bench.sh makes them) and an
# author's large installer that stores its data uncompressed (300 MiB of the
# Wine build's PE files, one file). For each: the payload of the zlib codec,
# of zstd at its default level and at --best, and the data NSIS writes with
# zlib and with LZMA (its installer less its own stub), with zstd's ratio to
# LZMA's; then the time pack takes for each codec on all cores. Figures only;
# nothing is judged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
packer=$build/native/packer/bootstrap-pack
stub=$build/win/launcher.exe
zstd_stub=$build/win/launcher_zstd.exe
sets=$build/bench-launcher/sets
for file in "$packer" "$stub" "$zstd_stub"; do
  [ -f "$file" ] || { echo "no $file: build both trees first (scripts/test.sh)" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "makensis missing: apt-get install nsis" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The author's installer: whole PE files in name order, stored, up to 300 MiB.
big=$build/bench-codecs/BigSetup.exe
if [ ! -f "$big" ]; then
  mkdir -p "$(dirname "$big")"
  pe_dir=$(dirname "$(dpkg -L libwine:i386 | grep -m1 '/i386-windows/riched20\.dll$')")
  # cat stops with SIGPIPE once head has its fill.
  { find "$pe_dir" -maxdepth 1 -type f \( -name '*.dll' -o -name '*.exe' \) -print0 | LC_ALL=C sort -z |
      xargs -0 cat 2>/dev/null || true; } | head -c $((300 << 20)) >"$big.partial"
  mv "$big.partial" "$big"
fi

# NSIS's data: its installer less the same script's installer with no files.
nsis_data() {  # nsis_data COMPRESSOR FILE...: bytes of compressed data
  local compressor=$1
  shift
  for with in files none; do
    {
      echo 'Unicode false'
      echo "OutFile \"$work/nsis_$with.exe\""
      echo "SetCompressor $compressor"
      echo 'SilentInstall silent'
      echo 'RequestExecutionLevel user'
      echo 'Section'
      echo '  SetOutPath "$TEMP\nsis-bench"'
      if [ "$with" = files ]; then
        for file in "$@"; do echo "  File \"$file\""; done
      fi
      echo 'SectionEnd'
    } >"$work/nsis_$with.nsi"
    makensis -V1 "$work/nsis_$with.nsi" >/dev/null
  done
  echo $(( $(stat -c %s "$work/nsis_files.exe") - $(stat -c %s "$work/nsis_none.exe") ))
}

# The payload of a launcher: its packed sizes added up.
payload() {  # payload LAUNCHER
  "$packer" list "$1" | awk '/^0x/ {sum += $3} END {print sum}'
}

# pack_ms OUTPUT OPTIONS... -- FILE...: packs, prints the milliseconds taken.
# Only the sizes count here: the author's installer, whole PE files one
# after the other, may open with a DLL, which the packer would not start.
pack_ms() {
  local output=$1 start
  shift
  rm -f "$output"
  start=$(date +%s%N)
  "$packer" pack --allow-non-executable -o "$output" "$@" >/dev/null 2>"$work/pack.err" || cat "$work/pack.err" >&2
  echo $(( ($(date +%s%N) - start) / 1000000 ))
}

printf "%-8s %12s %12s %12s %12s %12s %12s %9s %9s\n" payload input zlib "zstd" "zstd --best" "NSIS zlib" \
  "NSIS LZMA" "zstd/LZMA" "best/LZMA"
declare -A times
for name in b c author; do
  files=()
  if [ "$name" = author ]; then
    files=("$big")
  else
    [ -f "$sets/$name/order" ] || { echo "$name: skipped, no $sets/$name (bench/launcher_bench.sh makes it)"; continue; }
    while read -r file; do files+=("$sets/$name/files/$file"); done <"$sets/$name/order"
  fi
  input=$(cat "${files[@]}" | wc -c)
  zlib_ms=$(pack_ms "$work/zlib.exe" --stub "$stub" -- "${files[@]}")
  zstd_ms=$(pack_ms "$work/zstd.exe" --codec zstd --stub "$zstd_stub" -- "${files[@]}")
  best_ms=$(pack_ms "$work/best.exe" --codec zstd --best --stub "$zstd_stub" -- "${files[@]}")
  times[$name]="$zlib_ms $zstd_ms $best_ms"
  for launcher in zlib zstd best; do
    [ -f "$work/$launcher.exe" ] || { echo "$name: pack failed for $launcher" >&2; exit 1; }
  done
  zlib=$(payload "$work/zlib.exe") zstd=$(payload "$work/zstd.exe") best=$(payload "$work/best.exe")
  nsis_zlib=$(nsis_data zlib "${files[@]}") nsis_lzma=$(nsis_data lzma "${files[@]}")
  awk -v n="$name" -v i="$input" -v a="$zlib" -v z="$zstd" -v b="$best" -v nz="$nsis_zlib" -v nl="$nsis_lzma" \
    'BEGIN { printf "%-8s %12d %12d %12d %12d %12d %12d %9.3f %9.3f\n", n, i, a, z, b, nz, nl, z / nl, b / nl }'
done
echo
echo "pack on all $(nproc) cores, ms (load average $(cut -d' ' -f1 /proc/loadavg) when done):"
printf "%-8s %9s %9s %9s %11s\n" payload zlib zstd "zstd best" "zstd/zlib"
for name in b c author; do
  [ -n "${times[$name]:-}" ] || continue
  read -r zlib_ms zstd_ms best_ms <<<"${times[$name]}"
  awk -v n="$name" -v a="$zlib_ms" -v z="$zstd_ms" -v b="$best_ms" \
    'BEGIN { printf "%-8s %9d %9d %9d %11.2f\n", n, a, z, b, z / a }'
done
