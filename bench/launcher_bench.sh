#!/usr/bin/env bash
# launcher_bench.sh [--quick]
#
# Times the launcher from its start to its installer's start on four
# seeded payload sets (start-up only, ~5 MB, ~60 MB, one ~400 MB file)
# against the lower bound of the same work and against an NSIS installer of
# the same files, and measures what importing USER32 would cost at start-up
# (the launcher loads it only for its message) and what an inflater built at
# -O2 would gain (benchmark-only variants).
# Prints the figures; asserts nothing. Not run in CI.
#
# Needs the Windows build in $BUILD_DIR/win (scripts/test.sh makes one) and
# makensis (Debian package nsis). Works in $BUILD_DIR/bench-launcher; the
# payloads are generated there on the first run and reused afterwards. The
# runs use a private copy of the build's Wine prefix with a warm wineserver
# of its own. Medians (and minimums) of 25 runs for the two small sets, 11
# for the 60 MB set and 3 for the 400 MB one; --quick takes 5, 3 and 2.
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
[ "${1:-}" = "--quick" ] && { small_runs=5; runs=3; big_runs=2; }

command -v makensis >/dev/null || { echo "makensis missing: apt-get install nsis" >&2; exit 1; }
[ -f "$win/CMakeCache.txt" ] || { echo "no Windows build in $win; run scripts/test.sh first" >&2; exit 1; }
cmake --build "$win" --target launcher hostile_probe -j 4 >/dev/null
mkdir -p "$out/tools"

# The benchmark's own programs, built like the launcher.
cxx="i686-w64-mingw32-g++-posix -std=c++17 -Os -fno-exceptions -fno-rtti -I$root"
zlib_include=$(sed -n 's/^ZLIB_SOURCE_DIR:PATH=//p' "$win/CMakeCache.txt")
launcher_objects=$win/CMakeFiles/launcher.dir
# The inflater as the launcher builds it, but at -O2 instead of -Os.
rm -f "$out/tools/libz_o2.a"
for source in adler32 inffast inflate inftrees uncompr zutil; do
  i686-w64-mingw32-gcc-posix -O2 -DNO_GZIP -w -c "$zlib_include/$source.c" -o "$out/tools/z_$source.o"
  i686-w64-mingw32-ar qc "$out/tools/libz_o2.a" "$out/tools/z_$source.o"
done
# Same objects and link as the launcher, with its zlib ($1), and with the
# extra link options after the output ($3...): forcing MessageBoxA in puts
# USER32 into the import table, so the loader maps it at start-up.
link_variant() {
  local zlib=$1 output=$2
  shift 2
  i686-w64-mingw32-g++-posix -mwindows -static -s -nostartfiles -Wl,-e,_LauncherStart \
    -Wl,--disable-auto-import -Wl,--gc-sections -Wl,--no-insert-timestamp \
    "$launcher_objects/launcher/start.cpp.obj" "$launcher_objects/launcher/main.cpp.obj" \
    "$launcher_objects/resources/launcher.rc.res" \
    "$win/libbootstrap_core.a" "$win/libpayload.a" "$zlib" "$@" -lkernel32 -o "$output"
}
link_variant "$win/libzlib_inflate.a" "$out/tools/launcher_eager_user32.exe" -Wl,-u,_MessageBoxA@16 -luser32
link_variant "$out/tools/libz_o2.a" "$out/tools/launcher_o2.exe"
imports=$(i686-w64-mingw32-objdump -p "$out/tools/launcher_eager_user32.exe" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || { echo "USER32 variant imports: $imports" >&2; exit 1; }
for variant in "launcher_bench_floor:$win/libzlib_inflate.a" "launcher_bench_floor_o2:$out/tools/libz_o2.a"; do
  $cxx -isystem "$zlib_include" "$root/bench/launcher_bench_floor.cpp" "$root/payload/payload_format.cpp" \
    "${variant#*:}" -static -s -o "$out/tools/${variant%%:*}.exe"
done
echo "launcher image sizes: $(stat -c %s "$win/launcher.exe") bytes; with USER32 imported $(stat -c %s \
  "$out/tools/launcher_eager_user32.exe"); with the -O2 inflater $(stat -c %s \
  "$out/tools/launcher_o2.exe")"
$cxx "$root/bench/launcher_bench_driver.cpp" -static -s -o "$out/tools/launcher_bench_driver.exe"
cp "$win/launcher.exe" "$out/tools/launcher.exe"

sets=(startup a b c)
echo "Generating payload sets (cached after the first run)..."
BENCH_SETS="${sets[*]}" python3 "$root/bench/launcher_bench_payloads.py" "$out/sets" \
  "$win/tests/hostile/hostile_probe.exe" "$out/tools/launcher.exe" \
  "$out/tools/launcher_eager_user32.exe" "$out/tools/launcher_o2.exe"

# The peer: NSIS, zlib, silent, extracting the same files in the same order
# into a temporary directory and starting the probe without waiting.
for set in "${sets[@]}"; do
  dir=$out/sets/$set
  script=$dir/nsis.nsi
  {
    echo 'Unicode false'
    echo 'Name "Bench"'
    echo "OutFile \"$dir/nsis.exe\""
    echo 'SetCompressor zlib'
    echo 'SilentInstall silent'
    echo 'RequestExecutionLevel user'
    echo 'Section'
    echo '  SetOutPath "$TEMP\nsis-bench"'
    while read -r name; do echo "  File \"$dir/files/$name\""; done <"$dir/order"
    echo '  Exec '"'"'"$OUTDIR\Setup.exe"'"'"
    echo 'SectionEnd'
  } >"$script.new"
  if ! cmp -s "$script.new" "$script" || [ ! -f "$dir/nsis.exe" ]; then
    mv "$script.new" "$script"
    makensis -V1 "$script" >/dev/null
  else
    rm "$script.new"
  fi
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

echo "Wine $(wine --version 2>/dev/null), $(nproc) cores; times from CreateProcessA to the installer's first instruction"
unset DISPLAY
bash "$root/scripts/with-fresh-prefix.sh" "$win/wineprefix" \
  wine "$out/tools/launcher_bench_driver.exe" "${arguments[@]}"
