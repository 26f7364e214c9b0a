#!/usr/bin/env bash
# check_deb.sh WINE_RUN NATIVE_BUILD INSTALLER
#
# The Debian package: built by CPack, its contents and dependencies, and
# installed with dpkg --root into a throwaway root (the machine's own dpkg
# state stays untouched), whose packer then packs from another directory and
# whose manual page man renders without warnings. The root's dpkg database
# holds this machine's own entries of the packages depended on, so dpkg
# checks the dependencies, versions included, against what Debian ships.
set -euo pipefail
wine_run=$1 native_build=$2 installer=$3
source "$(dirname "$0")/install_support.sh"

cpack -G DEB --config "$native_build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  fail "cpack -G DEB failed: $(cat "$work/cpack.log")"
debs=("$work"/deb/zanthic-bootstrap_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no package built: $(ls "$work/deb")"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$')
expected="./usr/bin/bootstrap-pack
./usr/share/cmake/ZanthicBootstrap/ZanthicBootstrapConfig.cmake
./usr/share/cmake/ZanthicBootstrap/ZanthicBootstrapConfigVersion.cmake
./usr/share/cmake/ZanthicBootstrap/ZanthicBootstrapLauncher.cmake
./usr/share/doc/zanthic-bootstrap/README.md
./usr/share/man/man1/bootstrap-pack.1.gz
./usr/share/zanthic-bootstrap/launcher.exe
./usr/share/zanthic-bootstrap/launcher_zstd.exe"
[ "$(sort <<<"$contents")" = "$expected" ] || fail "the package holds:
$contents"

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zanthic-bootstrap ] || fail "package name: $info"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture: $info"
depends=$(field Depends)
[ -n "$depends" ] || fail "the package declares no dependencies: $info"
# Every library the packer loads comes from a package it depends on.
depended=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
dpkg-deb -x "$deb" "$work/unpacked"
for library in $(readelf -d "$work/unpacked/usr/bin/bootstrap-pack" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && !found {print $NF; found = 1}')
  [ -n "$path" ] || fail "no $library on this machine"
  # dpkg knows a library by the name its package ships, /lib or /usr/lib.
  real=$(readlink -f "$path")
  owner=$(dpkg -S "$real" "${real#/usr}" 2>/dev/null | awk -F: 'NR == 1 {print $1}' || true)
  grep -qx "$owner" <<<"$depended" || fail "$library comes from $owner, which the package does not depend on: $depends"
done

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
for package in $depended; do
  dpkg-query -s "$package:$(dpkg --print-architecture)" >>"$root/var/lib/dpkg/status" 2>/dev/null ||
    fail "Debian has no $package installed here"
  echo >>"$root/var/lib/dpkg/status"
done
# Machines that keep no manual pages (path-exclude in dpkg.cfg.d) still
# unpack the whole package here.
dpkg --root="$root" --log=/dev/null --path-include='/usr/share/*' -i "$deb" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg --root -i failed: $(cat "$work/dpkg.log")"
[ "$(dpkg --root="$root" -s zanthic-bootstrap | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "the package is not installed in the throwaway root"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
cp "$installer" Setup.exe
"$root/usr/bin/bootstrap-pack" pack -o Setup-launcher.exe Setup.exe >/dev/null ||
  fail "the installed packer did not pack"
check_started "$work/elsewhere/Setup-launcher.exe" Setup.exe
"$root/usr/bin/bootstrap-pack" pack --codec zstd -o Setup-zstd.exe Setup.exe >/dev/null ||
  fail "the installed packer did not pack with --codec zstd"
check_started "$work/elsewhere/Setup-zstd.exe" Setup.exe
[[ $("$root/usr/bin/bootstrap-pack" --version) == "bootstrap-pack $(field Version) "* ]] ||
  fail "the packer's version is not the package's $(field Version)"

# man finds the page by name in the root's manual tree and renders it cleanly.
page=$(MANWIDTH=80 man --warnings -M "$root/usr/share/man" bootstrap-pack 2>"$work/man.err") ||
  fail "man bootstrap-pack failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man warned: $(cat "$work/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
  grep -qx "$heading" <<<"$page" || fail "the manual page has no $heading section"
done
grep -q 'bootstrap-pack pack \[--stub STUB\] \[OPTIONS\] -o OUTPUT FILE\.\.\.' <<<"$page" ||
  fail "the manual page's synopsis: $page"
[ -z "$(awk 'length > 80' <<<"$page")" ] || fail "the manual page has lines over 80 columns"
echo "package: $(basename "$deb"), depends on $depends;" \
  "installed into a throwaway root; its packer packs, its manual renders"
