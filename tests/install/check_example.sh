#!/usr/bin/env bash
# check_example.sh WINE_RUN NATIVE_BUILD SOURCE_DIR TOOLCHAIN
#
# examples/hello-setup built against the installed CMake package (from a
# prefix that has moved since it was installed), its launcher run under
# Wine; the launcher is packed again when an input changes, and only then.
set -euo pipefail
wine_run=$1 native_build=$2 source_dir=$3 toolchain=$4
source "$(dirname "$0")/install_support.sh"

cmake --install "$native_build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
cp -r "$source_dir/examples/hello-setup" "$work/source"
# The example's branding needs a packer that has the branding options.
branding=OFF
"$work/moved/bin/bootstrap-pack" --help | grep -q -- '--company' && branding=ON
cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$work/moved" -DHELLO_SETUP_BRANDING=$branding >"$work/configure.log" 2>&1 ||
  fail "configure failed: $(cat "$work/configure.log")"
grep -qx "ZanthicBootstrap_DIR:PATH=$work/moved/share/cmake/ZanthicBootstrap" "$work/build/CMakeCache.txt" ||
  fail "the example did not find the installed package: $(grep ZanthicBootstrap_DIR "$work/build/CMakeCache.txt")"

# build EXPECTED: builds, and checks whether the launcher was packed (yes/no).
launcher=$work/build/HelloSetup.exe
build() {
  local before=none
  [ -f "$launcher" ] && before=$(stat -c %.9Y "$launcher")
  cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "build failed: $(cat "$work/build.log")"
  local packed=no
  grep -q "Packing the launcher HelloSetup.exe" "$work/build.log" && packed=yes
  [ "$packed" = "$1" ] || fail "$2: packed: $packed, expected $1: $(cat "$work/build.log")"
  if [ "$1" = no ]; then
    [ "$(stat -c %.9Y "$launcher")" = "$before" ] || fail "$2: the launcher changed"
  fi
}
build yes "first build"
"$work/moved/bin/bootstrap-pack" list "$launcher" | grep -q 'the launcher will start "HelloInstaller.exe"' ||
  fail "the launcher does not start the installer: $("$work/moved/bin/bootstrap-pack" list "$launcher")"

if [ "$branding" = ON ]; then
  wrestool -x --raw --type=version "$launcher" -o "$work/version.bin"
  for text in "Hello Software" "Hello Setup" 2.1.0.0 "Built with CMake"; do
    strings -el "$work/version.bin" | grep -qx "$text" || fail "the branded launcher's version resource lacks $text"
  done
fi

mkdir "$work/run"
cd "$work/run"
"$wine_run" "$launcher" /hello </dev/null || fail "the launcher exited with $?"
for _ in $(seq 300); do
  [ -s hello-setup-report.txt ] && break
  sleep 0.1
done
[ -s hello-setup-report.txt ] || fail "the example's installer did not report"
report=$(tr -d '\r' <hello-setup-report.txt)
[[ $report == *" /hello --path=\"$(windows_path "$launcher")\""* ]] || fail "the installer's report: $report"
[[ $report == *"welcome: Welcome to Hello."* ]] || fail "welcome.txt did not travel along: $report"
installer=$(sed -n 's/^command line: "\([^"]*\)".*/\1/p' <<<"$report")
scratch_dirs+=("$("$wine_run" winepath -u "${installer%\\*}" 2>/dev/null)")

build no "a build with nothing changed"
touch "$work/source/welcome.txt"
build yes "after touching welcome.txt"
build no "the build after that"
touch "$work/source/installer.c"
build yes "after touching the installer's source"
touch "$work/moved/share/zanthic-bootstrap/launcher.exe"
build yes "after touching the stub"
build no "the last build"
echo "example (branding $branding): built against the moved package, its launcher ran;" \
  "packed again on each changed input, never otherwise"
