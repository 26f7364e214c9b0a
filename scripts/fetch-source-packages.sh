#!/usr/bin/env bash
# fetch-source-packages.sh DEST
#
# Unpacks Debian's zlib, libdeflate, expat and libzstd source packages into
# DEST/zlib, DEST/libdeflate, DEST/expat and DEST/libzstd (each once), so the
# Windows build can make its own libraries from source: the launchers'
# decoders (libdeflate's zlib-format decompressor, optimised for speed within
# the launcher's size budget, and zstd's decompressor for the zstd launcher),
# the reference inflater the packer and the tests use (zlib, without the gzip
# support that uncompress never uses), the XML parser the packer reads
# manifests with (expat) and the Windows packer's zstd compressor. Silent
# when all are there.
set -euo pipefail
dest=$(realpath -m "$1")
# Source package, and a file that only a complete unpacked tree holds.
packages=("zlib:inflate.c" "libdeflate:lib/deflate_decompress.c" "expat:expat/lib/xmlparse.c"
          "libzstd:lib/decompress/zstd_decompress.c")

missing=()
for package in "${packages[@]}"; do
  [ -f "$dest/${package%%:*}/${package#*:}" ] || missing+=("${package%%:*}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Source packages come from the same archive as the binary ones.
sources=/etc/apt/sources.list.d/debian.sources
src_list=/etc/apt/sources.list.d/zanthic-deb-src.sources
if [ ! -f "$src_list" ] && [ -f "$sources" ]; then
  sed 's/^Types: deb$/Types: deb-src/' "$sources" | $sudo tee "$src_list" >/dev/null
  $sudo apt-get update -qq >/dev/null 2>&1
fi
command -v dpkg-source >/dev/null || $sudo apt-get install -y -qq dpkg-dev >/dev/null

# fetch PACKAGE: unpacks the newest version the archive lets us download
# into $dest/PACKAGE. Every listed version is tried: a security update may
# be listed but not downloadable from a snapshot.
fetch() {
  local package=$1 work version
  work=$(mktemp -d)
  for version in $(apt-cache showsrc "$package" | awk '/^Version:/ {print $2}' | sort -u -r); do
    if (cd "$work" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
      mkdir -p "$dest"
      rm -rf "${dest:?}/$package"
      mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)" "$dest/$package"
      rm -rf "$work"
      return 0
    fi
    rm -rf "${work:?}"/*
  done
  rm -rf "$work"
  echo "could not fetch the $package source package" >&2
  return 1
}

for package in "${missing[@]}"; do fetch "$package"; done
