#!/usr/bin/env bash
# check_install.sh WINE_RUN NATIVE_BUILD WIN_BUILD INSTALLER
#
# The packer as installed: into a temporary prefix and used from another
# directory without --stub, again after the prefix has moved and through a
# link, and with its stub gone; the Windows packer installed as one folder and
# as the zip. Every launcher made runs under Wine. One version number for the
# packer, the stub and the packages.
set -euo pipefail
wine_run=$1 native_build=$2 win_build=$3 installer=$4
source "$(dirname "$0")/install_support.sh"

cmake --install "$native_build" --prefix "$work/prefix" >/dev/null
cmp -s "$work/prefix/share/zanthic-bootstrap/launcher.exe" "$win_build/launcher.exe" ||
  fail "the installed stub is not the Windows build's launcher.exe"
cmp -s "$work/prefix/share/zanthic-bootstrap/launcher_zstd.exe" "$win_build/launcher_zstd.exe" ||
  fail "the installed zstd stub is not the Windows build's launcher_zstd.exe"
[ -f "$work/prefix/share/doc/zanthic-bootstrap/README.md" ] || fail "no README installed"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
cp "$installer" Setup.exe
packer=$work/prefix/bin/bootstrap-pack
"$packer" pack -o installed.exe Setup.exe >/dev/null || fail "the installed packer did not pack"
check_started "$work/elsewhere/installed.exe" Setup.exe
"$packer" pack --codec zstd -o installed_zstd.exe Setup.exe >/dev/null || fail "the installed packer did not pack zstd"
"$packer" list installed_zstd.exe | grep -q ' zstd  "Setup.exe"' || fail "--codec zstd packed no zstd entry"
check_started "$work/elsewhere/installed_zstd.exe" Setup.exe

# Moved whole, and started through a link on PATH: the stub is found from the
# packer's own resolved path.
mv "$work/prefix" "$work/moved"
packer=$work/moved/bin/bootstrap-pack
"$packer" pack -o moved.exe Setup.exe >/dev/null || fail "the packer did not pack after its prefix moved"
check_started "$work/elsewhere/moved.exe" Setup.exe
mkdir "$work/links"
ln -s "$packer" "$work/links/bootstrap-pack"
PATH=$work/links:$PATH bootstrap-pack pack -o linked.exe Setup.exe >/dev/null || fail "the linked packer did not pack"
cmp -s linked.exe moved.exe || fail "the packer started through a link packed other bytes"

# Without its stub the packer names the place it looked at.
stub=$work/moved/share/zanthic-bootstrap/launcher.exe
mv "$stub" "$work/stub-away.exe"
status=0
out=$("$packer" pack -o never.exe Setup.exe 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "a packer without its stub exited with $status: $out"
[[ $out == *"no launcher stub at $stub ("* ]] || fail "a packer without its stub said: $out"
[ ! -e never.exe ] || fail "a packer without its stub left its output"
"$packer" pack --stub "$work/stub-away.exe" -o explicit.exe Setup.exe >/dev/null || fail "--stub did not pack"
cmp -s explicit.exe moved.exe || fail "--stub with the same stub packed other bytes"

# The Windows packer: one folder, bootstrap-pack.exe beside its stub.
cmake --install "$win_build" --prefix "$work/windows" >/dev/null
for file in bootstrap-pack.exe launcher.exe launcher_zstd.exe README.md cmake/ZanthicBootstrapConfig.cmake; do
  [ -f "$work/windows/$file" ] || fail "the Windows install lacks $file"
done
"$wine_run" "$work/windows/bootstrap-pack.exe" pack -o windows.exe Setup.exe >/dev/null </dev/null ||
  fail "the installed Windows packer did not pack"
check_started "$work/elsewhere/windows.exe" Setup.exe
"$wine_run" "$work/windows/bootstrap-pack.exe" pack --codec zstd -o windows_zstd.exe Setup.exe >/dev/null </dev/null ||
  fail "the installed Windows packer did not pack zstd"
check_started "$work/elsewhere/windows_zstd.exe" Setup.exe
cmp -s windows_zstd.exe installed_zstd.exe || fail "the Windows and the host packer's zstd launchers differ"

# The zip holds the same folder.
cpack -G ZIP --config "$win_build/CPackConfig.cmake" -B "$work/zip" >"$work/cpack.log" 2>&1 ||
  fail "cpack -G ZIP failed: $(cat "$work/cpack.log")"
zips=("$work"/zip/zanthic-bootstrap-*-win32.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "no zip of the Windows packer: $(ls "$work/zip")"
unzip -q "${zips[0]}" -d "$work/unzipped"
folder=$(basename "${zips[0]}" .zip)
for file in bootstrap-pack.exe launcher.exe launcher_zstd.exe README.md; do
  cmp -s "$work/unzipped/$folder/$file" "$work/windows/$file" || fail "the zip's $file differs from the installed one"
done

# One version: the CMake package's, the packers', the stub's and the zip's.
version_file=$work/moved/share/cmake/ZanthicBootstrap/ZanthicBootstrapConfigVersion.cmake
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$version_file")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the CMake package has no version: '$version'"
[[ $("$packer" --version) == "bootstrap-pack $version (zlib "* ]] || fail "packer --version: $("$packer" --version)"
windows_version=$("$wine_run" "$work/windows/bootstrap-pack.exe" --version </dev/null)
[[ $windows_version == "bootstrap-pack $version (zlib "* ]] || fail "Windows packer --version: $windows_version"
wrestool -x --raw --type=version "$work/windows/launcher.exe" -o "$work/version.bin"
for key in FileVersion ProductVersion; do
  value=$(strings -el "$work/version.bin" | grep -A1 -x "$key" | tail -n 1)
  [ "$value" = "$version.0" ] || fail "the stub's $key is $value, not $version.0"
done
[ "$folder" = "zanthic-bootstrap-$version-win32" ] || fail "the zip is named $folder"
echo "installed packer: found its stub in place, moved and linked, named it when missing;" \
  "Windows folder and zip; version $version throughout"
