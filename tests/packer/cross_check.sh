#!/usr/bin/env bash
# cross_check.sh WINE_RUN WIN_PACKER NATIVE_PACKER STUB INSTALLER LOCALE_DIR ZSTD_STUB
#
# Launchers made by the host's packer and by the Windows packer (under Wine)
# are the same bytes, with either codec, and pass each other's verify; the
# zlib ones are unpacked and started by the real launcher: the stand-in
# installer reports where it ran and what it was given. Then the same for
# names in code page 932 under a Japanese Wine, signed launchers, and the
# Windows packer's own command line.
set -euo pipefail
wine_run=$1 win_packer=$2 native_packer=$3 stub=$4 installer=$5 locale_dir=$6 zstd_stub=$7

source "$(dirname "$0")/../support/check_support.sh"
source "$(dirname "$0")/../support/stand_in_record.sh"
[ -x "$native_packer" ] || fail "no host packer at $native_packer (build the host tree first, as scripts/test.sh does, or set NATIVE_PACKER)"
[ -d "$locale_dir/ja_JP.UTF-8" ] || fail "no Japanese locale in $locale_dir (the japanese_locale test generates it)"

start_work packer-cross
cd "$work"

# Wine turns the arguments into UTF-16 by the Unix locale's character set.
export LC_ALL=C.UTF-8
native() { "$native_packer" "$@"; }
windows() { "$wine_run" "$win_packer" "$@"; }
expect_status() {  # expect_status CODE COMMAND...: runs it, output in $out
  local code=$1 status=0
  shift
  out=$("$@" 2>&1) || status=$?
  [ "$status" -eq "$code" ] || fail "'$*' exited with $status, expected $code: $out"
}

# check_unpacked LAUNCHER NAME COMPANION [ENV...]: check_started, and both
# entries unpacked whole.
check_unpacked() {
  local launcher=$1 name=$2 companion=$3
  shift 3
  check_started "$launcher" "$name" "$@"
  cmp -s "$scratch_unix/$name" "$installer" || fail "$launcher: $name was not unpacked whole"
  cmp -s "$scratch_unix/$companion" companion.dll || fail "$launcher: $companion was not unpacked whole"
}

cp "$stub" stub.exe
cp "$installer" Setup.exe
# Data that looks like a library: the stub's own code with some text after
# it, long enough to be compressed in several units and cut into pieces that
# a launcher may inflate apart, and that any launcher inflates whole.
for _ in $(seq 30); do cat "$stub" /usr/share/common-licenses/GPL-3; done >companion.dll
[ "$(stat -c %s companion.dll)" -gt $((2 << 20)) ] || fail "companion.dll is too small to be cut"

# Both packers make the same launcher, whatever their threads; each
# verifies the other's.
expect_status 0 native pack --jobs 1 --stub stub.exe -o native.exe companion.dll Setup.exe
[[ $out == *'the launcher will start "Setup.exe"'* ]] || fail "native pack: $out"
expect_status 0 windows pack --jobs 3 --stub stub.exe -o windows.exe companion.dll Setup.exe
[[ $out == *'the launcher will start "Setup.exe"'* ]] || fail "windows pack: $out"
# The bytes agree wherever both link the same zlib release.
zlib_of() { "$@" --version | grep -o 'zlib [0-9.]*'; }
same_zlib=false
[ "$(zlib_of native)" = "$(zlib_of windows)" ] && same_zlib=true
if $same_zlib; then
  cmp -s native.exe windows.exe || fail "the two packers wrote different launchers from the same inputs"
fi
expect_status 0 native verify windows.exe
expect_status 0 windows verify native.exe
expect_status 0 windows list native.exe
[[ $out == *"1 entry cut into 2 pieces"* ]] || fail "windows list of a cut entry: $out"
check_unpacked "$work/native.exe" Setup.exe companion.dll
check_unpacked "$work/windows.exe" Setup.exe companion.dll

# The same for zstd, whose pieces are frames of up to 32 MiB, so that the
# file is one piece: the same bytes wherever both link the same zstd
# release, and each packer verifies the other's.
cp "$zstd_stub" zstd-stub.exe
expect_status 0 native pack --codec zstd --level 3 --jobs 1 --stub zstd-stub.exe -o native-zstd.exe companion.dll Setup.exe
expect_status 0 windows pack --codec zstd --level 3 --jobs 3 --stub zstd-stub.exe -o windows-zstd.exe companion.dll \
  Setup.exe
# A stub that decodes zlib alone takes no zstd entries.
expect_status 1 windows pack --codec zstd --stub stub.exe -o refused.exe Setup.exe
[[ $out == *"decodes zlib streams only"* ]] || fail "windows pack of zstd into the zlib stub: $out"
zstd_of() { "$@" --version | grep -o 'zstd [0-9.]*'; }
if [ "$(zstd_of native)" = "$(zstd_of windows)" ]; then
  cmp -s native-zstd.exe windows-zstd.exe || fail "the two packers wrote different zstd launchers from the same inputs"
fi
expect_status 0 native verify windows-zstd.exe
expect_status 0 windows verify native-zstd.exe
expect_status 0 windows list native-zstd.exe
[[ $out == *"1 entry cut into 1 piece"* ]] || fail "windows list of a cut zstd entry: $out"
expect_status 0 windows extract native-zstd.exe zstd-parts
cmp -s zstd-parts/companion.dll companion.dll || fail "windows extract of a cut zstd entry"

# Names in code page 932, started by a launcher whose system code page is 932.
cp Setup.exe セットアップ.exe
cp companion.dll 表.dll
expect_status 0 native pack --code-page 932 --stub stub.exe -o native932.exe 表.dll セットアップ.exe
expect_status 0 windows pack --code-page 932 --stub stub.exe -o windows932.exe 表.dll セットアップ.exe
[[ $out == *'the launcher will start "セットアップ.exe"'* ]] || fail "windows pack in 932: $out"
if $same_zlib; then
  cmp -s native932.exe windows932.exe || fail "the two packers wrote different launchers in code page 932"
fi
japanese=(LOCPATH="$locale_dir" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
check_unpacked "$work/native932.exe" セットアップ.exe 表.dll "${japanese[@]}"
check_unpacked "$work/windows932.exe" セットアップ.exe 表.dll "${japanese[@]}"

# A signed launcher reads up to its certificate table and is no stub.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Packer Test" \
  -keyout key.pem -out cert.pem >/dev/null 2>&1 || fail "openssl could not make a certificate"
osslsigncode sign -certs cert.pem -key key.pem -in native.exe -out signed.exe >/dev/null ||
  fail "osslsigncode could not sign"
expect_status 0 native list signed.exe
[[ $out == *"signed (certificate table of"* ]] || fail "list of a signed launcher: $out"
expect_status 0 native verify signed.exe
expect_status 0 windows verify signed.exe
expect_status 0 windows extract signed.exe unsigned-parts
cmp -s unsigned-parts/companion.dll companion.dll || fail "extract of a signed launcher"
expect_status 1 windows pack --stub signed.exe -o never.exe Setup.exe
[[ $out == *"is signed"* ]] || fail "windows pack on a signed stub: $out"

# The Windows packer's own command line: help, exit codes, names beyond 1252.
expect_status 0 windows --help
[[ $out == *"usage: bootstrap-pack pack"* ]] || fail "windows --help: $out"
expect_status 2 windows pack --stub stub.exe
# The form without -o, from before the stub became an option, says what the form is now.
expect_status 2 windows pack stub.exe old.exe Setup.exe
[[ $out == *"pack needs -o OUTPUT; the form is bootstrap-pack pack [--stub STUB] [OPTIONS] -o OUTPUT FILE..."* ]] ||
  fail "windows pack in the old form: $out"
expect_status 2 windows pack --best --stub stub.exe -o best.exe Setup.exe
[[ $out == *"--best is not available"* ]] || fail "windows --best: $out"
expect_status 1 windows pack --stub stub.exe -o never.exe 'bad?.txt'
[[ $out == *'the name "bad?.txt" contains one of'* ]] || fail "windows pack of a bad name: $out"
printf 'unicode' >Ünïcødé.txt
expect_status 0 windows pack --stub stub.exe -o unicode.exe Ünïcødé.txt
expect_status 0 windows list unicode.exe
[[ $out == *'"Ünïcødé.txt"'* ]] || fail "windows list of a Unicode name: $out"
printf 'greek' >Ωmega.txt
expect_status 1 windows pack --stub stub.exe -o never.exe Ωmega.txt
[[ $out == *'the name "Ωmega.txt" has a character that code page 1252 cannot hold'* ]] ||
  fail "windows pack of a name beyond 1252: $out"
[ ! -e never.exe ] || fail "a refused pack left its output"
echo "cross-check: host and Windows packers agree; the launcher started both launchers, in 1252 and 932"
