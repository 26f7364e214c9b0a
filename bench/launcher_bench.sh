#!/usr/bin/env bash
# launcher_bench.sh [--quick] [--sets "startup a b c many"]
#
# Times the launcher from its start to its installer's start on five seeded
# payload sets (start-up only, ~5 MB, ~60 MB, one ~400 MB file, 1,000 files
# of 4 KiB) against the lower bound of the same work (with the launcher's
# inflater and with zlib's), against NSIS installers of the same files (zlib
# and LZMA), and against benchmark-only variants of the launcher: other
# builds of libdeflate (-Os; -O2 with run-time CPU dispatch, also forced
# onto its portable path), zlib's inflater at -Os (the earlier launcher)
# and -O2, and one that imports USER32 at start-up; and the zstd launcher
# with the same files packed by the host packer's --codec zstd (so it needs
# the host build in $BUILD_DIR/native too). Every variant is the
# launcher's own objects linked the same way with another inflater, each
# inflater built with the same flags; the Windows build makes them all
# (bench/CMakeLists.txt). The variants run in a seeded random order in every
# round. Prints medians, minimums and maximums, and writes the summary as
# an SVG chart (docs/launcher-bench.svg, shown by the README, after a full
# run of every set; $BUILD_DIR/bench-launcher/launcher-bench.svg otherwise) and a table
# ($BUILD_DIR/bench-launcher/summary.tsv). Asserts nothing; not run in CI.
#
# Needs the Windows build in $BUILD_DIR/win (scripts/test.sh makes one) and
# makensis (Debian package nsis). Works in $BUILD_DIR/bench-launcher; the
# payloads are generated there on the first run and reused afterwards. The
# runs use a private copy of the build's Wine prefix with a warm wineserver
# of its own. 25 rounds for the start-up set and set a, 11 for sets b and
# many, 3 for set c; --quick takes 5, 3 and 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
win=$build/win
out=$build/bench-launcher
# Process start-up under Wine varies by tens of milliseconds from run to
# run, so the small sets take many runs.
small_runs=25
runs=11
big_runs=3
sets=(startup a b c many)
full_run=yes
while [ $# -gt 0 ]; do
  case $1 in
    --quick) small_runs=5; runs=3; big_runs=2; full_run=no; shift ;;
    --sets) read -r -a sets <<<"$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

command -v makensis >/dev/null || { echo "makensis missing: apt-get install nsis" >&2; exit 1; }
[ -f "$win/CMakeCache.txt" ] || { echo "no Windows build in $win; run scripts/test.sh first" >&2; exit 1; }
# Every program below is built by the Windows build itself (bench/CMakeLists.txt).
cmake --build "$win" -j 4 >/dev/null
tools=$win/bench
mkdir -p "$out"
cp "$win/launcher.exe" "$tools/launcher.exe"
cp "$win/launcher_zstd.exe" "$tools/launcher_zstd.exe"
packer=$build/native/packer/bootstrap-pack
[ -x "$packer" ] || { echo "no host packer at $packer; run scripts/test.sh first" >&2; exit 1; }

echo "stub sizes, total / outside resources (budget 57344 / 24576 bytes):"
for variant in launcher launcher_libdeflate_os launcher_libdeflate_dispatch launcher_zlib_os launcher_zlib_o2 \
  launcher_zstd; do
  sizes=$(python3 "$root/bench/launcher_size.py" "$tools/$variant.exe" | grep -o '[0-9]* bytes' | cut -d' ' -f1)
  printf "  %-32s %6d / %6d\n" "$variant" $sizes
done
imports=$(i686-w64-mingw32-objdump -p "$tools/launcher_eager_user32.exe" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || { echo "USER32 variant imports: $imports" >&2; exit 1; }

echo "Generating payload sets (cached after the first run)..."
variants=()
for variant in launcher_libdeflate_os launcher_libdeflate_dispatch launcher_libdeflate_dispatch_plain \
  launcher_zlib_os launcher_zlib_o2 launcher_eager_user32; do
  variants+=("$tools/$variant.exe")
done
BENCH_SETS="${sets[*]}" python3 "$root/bench/launcher_bench_payloads.py" "$out/sets" \
  "$win/tests/stand_in_installer.exe" "${variants[@]}"

# The launcher and the zstd launcher carry the same files in the same order
# as the host packer packs them for an author (at each codec's default
# level, large files cut into pieces the launcher inflates at once); packed
# again whenever a stub or the packer changed. The variants above carry whole streams, so
# that they compare inflaters on the same work.
for set in "${sets[@]}"; do
  dir=$out/sets/$set
  files=()
  while read -r name; do files+=("$dir/files/$name"); done <"$dir/order"
  for stub in launcher launcher_zstd; do
    codec=zlib
    [ $stub = launcher ] || codec=zstd
    if [ ! "$dir/$stub.exe" -nt "$tools/$stub.exe" ] || [ ! "$dir/$stub.exe" -nt "$dir/order" ] ||
       [ ! "$dir/$stub.exe" -nt "$packer" ]; then
      "$packer" pack --codec $codec --stub "$tools/$stub.exe" -o "$dir/$stub.exe" "${files[@]}" >/dev/null
    fi
  done
done

# The peers: NSIS with zlib and with LZMA, silent, extracting the same
# files in the same order into a temporary directory and starting the probe
# without waiting.
for set in "${sets[@]}"; do
  dir=$out/sets/$set
  for compressor in zlib lzma; do
    installer=$dir/nsis.exe
    [ $compressor = zlib ] || installer=$dir/nsis_$compressor.exe
    script=${installer%.exe}.nsi
    {
      echo 'Unicode false'
      echo 'Name "Bench"'
      echo "OutFile \"$installer\""
      echo "SetCompressor $compressor"
      echo 'SilentInstall silent'
      echo 'RequestExecutionLevel user'
      echo 'Section'
      echo '  SetOutPath "$TEMP\nsis-bench"'
      while read -r name; do echo "  File \"$dir/files/$name\""; done <"$dir/order"
      echo '  Exec '"'"'"$OUTDIR\Setup.exe"'"'"
      echo 'SectionEnd'
    } >"$script.new"
    # Built again when its script or any file it carries changed: an
    # installer holding an older stand-in writes a record nobody reads.
    if ! cmp -s "$script.new" "$script" || [ ! -f "$installer" ] ||
       [ -n "$(find "$dir/files" -newer "$installer" -print -quit)" ]; then
      mv "$script.new" "$script"
      makensis -V1 "$script" >/dev/null
    else
      rm "$script.new"
    fi
  done
done

winpath() { echo "Z:$1" | sed 's|/|\\|g'; }
arguments=()
for set in "${sets[@]}"; do
  case $set in
    startup | a) n=$small_runs ;;
    c) n=$big_runs ;;
    *) n=$runs ;;
  esac
  arguments+=("$n" "$(winpath "$out/sets/$set")")
done

processor=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
machine="Wine $(wine --version 2>/dev/null), $(nproc) cores, $processor"
echo "$machine; times from CreateProcessA to the installer's first instruction"
# With a display, the driver holds Wine's desktop open, as a real Windows
# desktop always is; without one, every run goes without a desktop.
rm -f "$out/summary.tsv"
bash "$root/scripts/with-fresh-prefix.sh" "$win/wineprefix" \
  wine "$tools/launcher_bench_driver.exe" --summary "$(winpath "$out/summary.tsv")" "${arguments[@]}"
# Only a full run of every set replaces the README's chart.
chart=$out/launcher-bench.svg
[ "$full_run" = yes ] && [ "${sets[*]}" = "startup a b c many" ] && chart=$root/docs/launcher-bench.svg
python3 "$root/bench/launcher_bench_chart.py" "$out/summary.tsv" "$chart" "$machine"
echo "chart: $chart"
