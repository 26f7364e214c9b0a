#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test: the host
# tests natively, the Windows tests under a throwaway Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/setup.sh"
unset DISPLAY

bash "$root/scripts/fetch-source-packages.sh" "$build/third_party"
# Each tree names the other: the host packer installs the Windows build's
# launcher as its stub, and the Windows tests run and install the host packer.
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Release \
  -DLIBDEFLATE_SOURCE_DIR="$build/third_party/libdeflate" \
  -DEXPAT_SOURCE_DIR="$build/third_party/expat" \
  -DZSTD_SOURCE_DIR="$build/third_party/libzstd" \
  -DBOOTSTRAP_STUB="$build/win/launcher.exe" -DBOOTSTRAP_ZSTD_STUB="$build/win/launcher_zstd.exe" >/dev/null
cmake --build "$build/native" -j "$jobs" >/dev/null
cmake -S "$root" -B "$build/win" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DZLIB_SOURCE_DIR="$build/third_party/zlib" \
  -DLIBDEFLATE_SOURCE_DIR="$build/third_party/libdeflate" \
  -DEXPAT_SOURCE_DIR="$build/third_party/expat" \
  -DZSTD_SOURCE_DIR="$build/third_party/libzstd" \
  -DNATIVE_BUILD_DIR="$build/native" >/dev/null
cmake --build "$build/win" -j "$jobs" >/dev/null

prefix=$build/win/wineprefix
bash "$root/scripts/wine-session.sh" start "$prefix"
trap 'bash "$root/scripts/wine-session.sh" stop "$prefix"' EXIT

ctest --test-dir "$build/native" --output-on-failure -j "$jobs"
ctest --test-dir "$build/win" --output-on-failure -j "$jobs" --timeout 300
