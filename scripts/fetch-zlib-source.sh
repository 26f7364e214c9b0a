#!/usr/bin/env bash
# fetch-zlib-source.sh DEST
#
# Unpacks Debian's zlib source package into DEST/zlib (once), so the launcher
# can build the inflater from source: optimised for size and without the
# gzip support that uncompress never uses. Silent when DEST/zlib exists.
set -euo pipefail
dest=$(realpath -m "$1")
[ -f "$dest/zlib/inflate.c" ] && exit 0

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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Try every version the archive lists: a security update may be listed but
# not downloadable from a snapshot.
for version in $(apt-cache showsrc zlib | awk '/^Version:/ {print $2}' | sort -u -r); do
  if apt-get source -qq "zlib=$version" >/dev/null 2>&1; then
    mkdir -p "$dest"
    rm -rf "$dest/zlib"
    mv "$(find . -maxdepth 1 -type d -name 'zlib-*' | head -n 1)" "$dest/zlib"
    exit 0
  fi
done
echo "could not fetch the zlib source package" >&2
exit 1
