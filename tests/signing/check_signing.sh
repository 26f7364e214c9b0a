#!/usr/bin/env bash
# check_signing.sh PACKER LAUNCHER PROBE WINE_RUN
#
# A launcher signed after packing keeps working: osslsigncode appends its
# certificate table after the footer, and the launcher must find its footer
# before that table. Uses a throwaway self-signed code-signing certificate.
set -euo pipefail
packer=$1 launcher=$2 probe=$3 wine_run=$4
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zanthic Test Signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout key.pem -out cert.pem 2>/dev/null
sign() { osslsigncode sign -certs cert.pem -key key.pem -in "$1" -out "$2" >/dev/null; }

cp "$probe" Setup.exe
"$packer" pack --stub "$launcher" -o packed.exe Setup.exe >/dev/null
sign packed.exe signed.exe
osslsigncode verify -CAfile cert.pem -in signed.exe >/dev/null || fail "signature does not verify"
"$packer" verify signed.exe >/dev/null || fail "the packer does not accept the signed launcher"

# Runs a launcher with its own temporary directory; prints the probe's record
# (empty when no installer started) once the launcher has exited. Wine does
# not take TMP and TEMP from the Unix environment, so cmd sets them.
run() {
  local exe=$1 tmp=$work/tmp-$1
  mkdir -p "$tmp"
  local variables="set TMP=$(winpath "$tmp")&& set TEMP=$(winpath "$tmp")"
  variables+="&& set PROBE_RECORD=$(winpath "$work/record-$exe")"
  "$wine_run" cmd /c "$variables&& start /wait /b $exe signed-run" </dev/null ||
    fail "$exe exited with $?"
  for _ in $(seq 100); do
    grep -q '^end$' "record-$exe" 2>/dev/null && break
    sleep 0.1
  done
  cat "record-$exe" 2>/dev/null || true
}

record=$(run signed.exe)
grep -q -- 'signed-run --path="Z:' <<<"$record" || fail "the signed launcher did not start its installer: $record"
# Where the installer ran from: an elevated launcher, as every one under
# Wine is, extracts under the Windows directory rather than into TEMP.
module=$(tr -d '\r' <<<"$record" | awk '$1 == "module" { getline; print; exit }')
extracted=$("$wine_run" winepath -u "$module" 2>/dev/null)
cmp -s "$extracted" Setup.exe || fail "the signed launcher extracted other bytes"

# A signed stub without a payload still fails on the magic: nothing extracted.
sign "$launcher" signed-stub.exe
[ -z "$(run signed-stub.exe)" ] || fail "a signed stub started something"
[ -z "$(ls -A "$work/tmp-signed-stub.exe")" ] || fail "a signed stub extracted files"

# A security directory that does not end at the end of the file is ignored:
# the footer is read from the end as usual, here of an unsigned launcher whose
# directory entry points inside the file.
python3 - packed.exe pointed.exe <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
pe = struct.unpack_from('<I', data, 0x3C)[0]
security = pe + 24 + 96 + 4 * 8
struct.pack_into('<II', data, security, 512, 64)
open(sys.argv[2], 'wb').write(data)
PY
grep -q -- 'signed-run --path=' <<<"$(run pointed.exe)" || fail "a stray security directory broke an unsigned launcher"
echo "signed launchers: verified, extracted and started; unsigned stub and stray directory behave"
