#!/usr/bin/env bash
# check_launcher_function.sh NATIVE_BUILD
#
# zanthic_bootstrap_add_launcher() passes each keyword on as the pack option
# of its name, in one command line the packer cannot misread, packs again
# when the ICON, the STUB or the packer changes, leaves EXCLUDE_FROM_ALL
# launchers out of the default build, and refuses a call without OUTPUT;
# find_package refuses an installation whose stub is gone. The
# installed packer is swapped for a stand-in that records its arguments, so
# the options are checked whether or not this packer has them all. Both
# Makefiles and Ninja, whose rules for dependencies differ.
set -euo pipefail
native_build=$1
source "$(dirname "$0")/install_support.sh"

cmake --install "$native_build" --prefix "$work/prefix" >/dev/null
cat >"$work/prefix/bin/bootstrap-pack" <<'SH'
#!/bin/sh
# Records its arguments, one a line, beside the launcher it is asked for.
out= previous=
for argument; do [ "$previous" = -o ] && out=$argument; previous=$argument; done
printf '%s\n' "$@" >"$out.args"
: >"$out"
SH
src=$work/source
mkdir -p "$src/with space"
touch "$src/a.txt" "$src/with space/b.txt" "$src/app.ico" "$src/custom-stub.exe"
cat >"$src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(branded NONE)
find_package(ZanthicBootstrap REQUIRED)
if(WITHOUT_OUTPUT)
  zanthic_bootstrap_add_launcher(broken FILES a.txt)
endif()
zanthic_bootstrap_add_launcher(branded OUTPUT out/Branded.exe
  FILES a.txt "with space/b.txt"
  STUB custom-stub.exe CODE_PAGE 932 BEST JOBS 2
  ICON app.ico COMPANY "Hello Software" PRODUCT Hello DESCRIPTION "Hello Setup"
  COPYRIGHT "(C) 2026 Hello" VERSION_STRINGS "Comments=one two" PrivateBuild=7
  FILE_VERSION 2.1.0.0 PRODUCT_VERSION 2.1 EXECUTION_LEVEL requireAdministrator
  PACK_OPTIONS --replace-payload)
zanthic_bootstrap_add_launcher(plain OUTPUT Plain.exe FILES a.txt EXCLUDE_FROM_ALL)
zanthic_bootstrap_add_launcher(small OUTPUT Small.exe FILES a.txt CODEC zstd LEVEL 5 EXCLUDE_FROM_ALL)
CMAKE

status=0
out=$(cmake -S "$src" -B "$work/broken" -DCMAKE_PREFIX_PATH="$work/prefix" -DWITHOUT_OUTPUT=ON 2>&1) || status=$?
[ "$status" -ne 0 ] && [[ $out == *"zanthic_bootstrap_add_launcher(broken): OUTPUT is required"* ]] ||
  fail "a call without OUTPUT: $out"

# The packer's arguments, one a line, for a launcher at $1.
expected_arguments() {
  printf '%s\n' pack --stub "$src/custom-stub.exe" --icon "$src/app.ico" --best --code-page 932 --jobs 2 \
    --company "Hello Software" --product Hello --description "Hello Setup" --copyright "(C) 2026 Hello" \
    --file-version 2.1.0.0 --product-version 2.1 --execution-level requireAdministrator \
    --version-string "Comments=one two" --version-string PrivateBuild=7 --replace-payload \
    -o "$1" -- "$src/a.txt" "$src/with space/b.txt"
}

build() {  # build yes|no WHAT: builds; the launcher must have been packed or not
  cmake --build "$build_dir" >"$work/build.log" 2>&1 || fail "build failed: $(cat "$work/build.log")"
  local packed=no
  grep -q "Packing the launcher out/Branded.exe" "$work/build.log" && packed=yes
  [ "$packed" = "$1" ] || fail "$generator, $2: packed: $packed, expected $1: $(cat "$work/build.log")"
}

for generator in "Unix Makefiles" Ninja; do
  build_dir=$work/build-${generator// /-}
  cmake -S "$src" -B "$build_dir" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" 2>&1 ||
    fail "configure with $generator failed: $(cat "$work/configure.log")"
  launcher=$build_dir/out/Branded.exe
  build yes "first build"
  [ "$(cat "$launcher.args")" = "$(expected_arguments "$launcher")" ] ||
    fail "$generator: the packer was called with: $(cat "$launcher.args")"
  [ ! -e "$build_dir/Plain.exe" ] || fail "$generator: an EXCLUDE_FROM_ALL launcher was built by default"

  build no "a build with nothing changed"
  for input in "$src/app.ico" "$src/custom-stub.exe" "$src/with space/b.txt" "$work/prefix/bin/bootstrap-pack"; do
    # File times tick coarsely (a clock tick, some milliseconds): an input
    # touched within the tick its output was written in would look no newer.
    sleep 0.1
    touch "$input"
    build yes "after touching $input"
  done
  build no "the last build"

  # CODEC zstd packs into the installed zstd stub, and again when it changes.
  cmake --build "$build_dir" --target small >"$work/build.log" 2>&1 || fail "small: $(cat "$work/build.log")"
  [ "$(cat "$build_dir/Small.exe.args")" = "$(printf '%s\n' pack --codec zstd --level 5 -o "$build_dir/Small.exe" -- \
    "$src/a.txt")" ] || fail "$generator: the zstd launcher was packed with: $(cat "$build_dir/Small.exe.args")"
  sleep 0.1
  touch "$work/prefix/share/zanthic-bootstrap/launcher_zstd.exe"
  cmake --build "$build_dir" --target small >"$work/build.log" 2>&1 || fail "small: $(cat "$work/build.log")"
  grep -q "Packing the launcher Small.exe" "$work/build.log" ||
    fail "$generator: not packed again after the zstd stub changed: $(cat "$work/build.log")"
done
# An installation without its stub is no package to find.
rm "$work/prefix/share/zanthic-bootstrap/launcher.exe"
status=0
out=$(cmake -S "$src" -B "$work/incomplete" -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1) || status=$?
missing=$work/prefix/share/zanthic-bootstrap/launcher.exe
[ "$status" -ne 0 ] && [[ $(tr -s ' \n' ' ' <<<"$out") == *"the installation is incomplete: $missing is missing"* ]] ||
  fail "find_package without the stub: $out"
echo "zanthic_bootstrap_add_launcher: every keyword passed on, with Makefiles and Ninja;" \
  "packed again for the icon, stub, entries and packer"
