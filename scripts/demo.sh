#!/usr/bin/env bash
# Builds the launcher and the packer, installs the packer with its stub into
# out/demo/install, packs a sample installer with two libraries into
# out/demo/SampleSetup.exe, runs it under Wine and shows what
# happened: the scratch directory, the installer's command line, and the
# deletions queued for the next restart.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
demo=$root/out/demo
jobs=$(nproc)

bash "$root/scripts/setup.sh"
bash "$root/scripts/fetch-source-packages.sh" "$build/third_party"
echo "Building..."
cmake -S "$root" -B "$build/native" -DCMAKE_BUILD_TYPE=Release \
  -DBOOTSTRAP_STUB="$build/win/launcher.exe" -DBOOTSTRAP_ZSTD_STUB="$build/win/launcher_zstd.exe" >/dev/null
cmake --build "$build/native" -j "$jobs" --target bootstrap-pack man_page >/dev/null
cmake -S "$root" -B "$build/win" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DZLIB_SOURCE_DIR="$build/third_party/zlib" \
  -DLIBDEFLATE_SOURCE_DIR="$build/third_party/libdeflate" \
  -DEXPAT_SOURCE_DIR="$build/third_party/expat" \
  -DZSTD_SOURCE_DIR="$build/third_party/libzstd" \
  -DNATIVE_BUILD_DIR="$build/native" >/dev/null
cmake --build "$build/win" -j "$jobs" --target launcher launcher_zstd sample_installer sample_ui sample_text >/dev/null

rm -rf "$demo"
mkdir -p "$demo"
# Installed as an author installs it; the packer finds its stub by itself.
cmake --install "$build/native" --prefix "$demo/install" >/dev/null
packer=$demo/install/bin/bootstrap-pack
sample=$build/win/sample
echo
echo "\$ bootstrap-pack pack -o SampleSetup.exe sample-ui.dll sample-text.dll Installer.exe"
"$packer" pack -o "$demo/SampleSetup.exe" "$sample/sample-ui.dll" "$sample/sample-text.dll" "$sample/Installer.exe"
echo
echo "\$ bootstrap-pack list SampleSetup.exe"
"$packer" list "$demo/SampleSetup.exe"

# A Wine prefix of the demo's own, so the tests' prefix stays untouched.
prefix=$build/demo-prefix
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
bash "$root/scripts/wine-session.sh" start "$prefix"
trap 'bash "$root/scripts/wine-session.sh" stop "$prefix"' EXIT

cd "$demo"
echo
echo "\$ wine SampleSetup.exe /lang=en \"C:\\Program Files\\Sample\""
wine SampleSetup.exe /lang=en 'C:\Program Files\Sample' </dev/null
echo "launcher exit code: $?"
for _ in $(seq 100); do
  [ -s installer-report.txt ] && break
  sleep 0.1
done
[ -s installer-report.txt ] || { echo "the installer did not report back" >&2; exit 1; }

echo
echo "What the installer received (installer-report.txt):"
sed 's/^/  /' installer-report.txt
# Wine runs every program elevated, so the launcher extracts under the
# Windows directory's Temp rather than the user's.
temp=$prefix/drive_c/windows/temp
scratch=$(find "$temp" -maxdepth 1 -type d -name 'Zanthic Installer Bootstrap - *' -newer SampleSetup.exe | head -n 1)
echo
echo "Scratch directory: C:\\windows\\Temp\\$(basename "$scratch")\\"
ls -l "$scratch" | tail -n +2 | awk '{printf "  %8d  %s\n", $5, $NF}'
echo
echo "Deletions queued for the next restart (PendingFileRenameOperations):"
wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations |
  tr -d '\r' | awk '/PendingFileRenameOperations/ {print $3}' | sed 's/\\0\\0/\n/g; s/\\0$//' |
  sed -n 's/^\\??\\/  delete /p'
