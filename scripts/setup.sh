#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent and
# silent when everything is already present.
set -euo pipefail

packages=(cmake googletest g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386
          xvfb xauth locales icoutils osslsigncode openssl libzopfli-dev zlib1g-dev libexpat1-dev libzstd-dev zstd g++
          python3 python3-pefile imagemagick dpkg-dev clang libclang-rt-14-dev nsis unzip
          man-db groff-base ninja-build)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
