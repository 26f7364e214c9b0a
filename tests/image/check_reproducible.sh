#!/usr/bin/env bash
# check_reproducible.sh SOURCE_DIR ZLIB_SOURCE_DIR LIBDEFLATE_SOURCE_DIR EXPAT_SOURCE_DIR ZSTD_SOURCE_DIR TOOLCHAIN
# Builds both launchers from two copies of the source in different
# directories and requires byte-identical results.
set -euo pipefail
src=$1 zlib=$2 libdeflate=$3 expat=$4 zstd=$5 toolchain=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for side in first second-with-a-longer-path; do
  mkdir -p "$work/$side/src"
  tar -C "$src" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$work/$side/src" -xf -
  cmake -S "$work/$side/src" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$work/$side/src/${toolchain#"$src"/}" -DZLIB_SOURCE_DIR="$zlib" \
    -DLIBDEFLATE_SOURCE_DIR="$libdeflate" -DEXPAT_SOURCE_DIR="$expat" -DZSTD_SOURCE_DIR="$zstd" >/dev/null
  cmake --build "$work/$side/build" --target launcher launcher_zstd -j 4 >/dev/null
done
for name in launcher.exe launcher_zstd.exe; do
  a=$work/first/build/$name
  b=$work/second-with-a-longer-path/build/$name
  if ! cmp "$a" "$b"; then
    echo "FAIL: two builds of the same source differ in $name"
    exit 1
  fi
  echo "reproducible: $name $(sha256sum "$a" | cut -c1-16)… from both directories"
done
