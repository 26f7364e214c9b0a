#!/usr/bin/env bash
# check_branding.sh WINE_RUN NATIVE_PACKER WIN_PACKER STUB OLD_STUB INSTALLER PREFIX SCREENSHOT
#
# Branded launchers as tools we did not write see them: icons that wrestool
# gives back byte for byte, headers objdump reads, strings, versions and a
# checksum that Python's PE library reads without a warning, resources that
# windres compiles to the same bytes. Each launcher starts its installer
# under Wine with the exact command line; Wine reads its manifest; its error
# box is captured on a virtual display; signed, it verifies and still runs.
# The Windows packer makes the same bytes, and a stub linked the old way
# (relocations after the resources) brands to the same launcher.
set -euo pipefail
wine_run=$1 native_packer=$2 win_packer=$3 stub=$4 old_stub=$5 installer=$6 prefix=$7 screenshot=$8
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/check_support.sh"
source "$here/../support/stand_in_record.sh"
[ -x "$native_packer" ] || fail "no host packer at $native_packer"

start_work branding
cd "$work"
export LC_ALL=C.UTF-8
cp "$installer" Setup.exe

# The one place that knows the pack command's form: pack PACKER OUTPUT OPTIONS...
pack() {
  local packer=$1 output=$2
  shift 2
  "$packer" pack "$@" --stub "$stub" -o "$output" Setup.exe >/dev/null || fail "packing $output with $* failed"
}

# Icons: one image, the stub's nine, ten, a 256-pixel PNG entry, odd sizes.
for size in 16 20 24 32 40 48 64 72 96 128 256; do
  convert -size "${size}x${size}" "plasma:fractal" -seed 7 -alpha set "png32:p$size.png" 2>/dev/null ||
    convert -size "${size}x${size}" xc:"rgb($size,90,160)" "png32:p$size.png"
done
convert -size 13x17 xc:"rgb(10,200,30)" png32:p13x17.png
icotool -c -o one.ico p32.png
cp "$(dirname "$stub")/resources/launcher.ico" nine.ico
icotool -c -o ten.ico p16.png p20.png p24.png p32.png p40.png p48.png p64.png p72.png p96.png p128.png
icotool -c -o png.ico p16.png p32.png -r p256.png
icotool -c -o odd.ico p13x17.png p20.png
head -c 100 ten.ico >broken.ico

versions=(--company "Acme Ltd" --product "Acme Tool" --description "Sets up Acme Tool"
          --copyright "(C) 2026 Acme Ltd" --version-string "LegalTrademarks=Acme is ours"
          --file-version 1.2 --product-version 1.2.3.4)
expected=("CompanyName=Acme Ltd" "ProductName=Acme Tool" "FileDescription=Sets up Acme Tool"
          "LegalCopyright=(C) 2026 Acme Ltd" "LegalTrademarks=Acme is ours" "FileVersion=1.2"
          "ProductVersion=1.2.3.4" --file-version 1.2 --product-version 1.2.3.4)

for icon in one nine ten png odd; do
  out=$icon-Setup.exe
  pack "$native_packer" "$out" --icon $icon.ico "${versions[@]}" --execution-level asInvoker
  # wrestool 0.32 ends the icon it writes with as many stray bytes as the
  # group resource has (for windres's resources too): the icon is what precedes them.
  wrestool -x --type=group_icon "$out" -o got-$icon.ico
  cmp -s <(head -c "$(stat -c %s $icon.ico)" got-$icon.ico) $icon.ico || fail "$icon: wrestool gives back another icon"
  [ $(($(stat -c %s got-$icon.ico) - $(stat -c %s $icon.ico))) -eq $((6 + 14 * $(icotool -l $icon.ico | wc -l))) ] ||
    fail "$icon: wrestool wrote more than the icon and its stray bytes"
  [ "$(icotool -l got-$icon.ico | wc -l)" -eq "$(icotool -l $icon.ico | wc -l)" ] || fail "$icon: icotool lists another icon"
  headers=$(i686-w64-mingw32-objdump -p "$out") || fail "$icon: objdump cannot read the launcher"
  grep -qE "^Entry 2 [0-9a-f]{8} [0-9a-f]{8} Resource Directory \[\.rsrc\]" <<<"$headers" ||
    fail "$icon: objdump finds no resource directory in .rsrc"
  /usr/bin/python3 "$here/pe_check.py" "$out" "${expected[@]}" "OriginalFilename=$out" \
    "InternalName=${out%.exe}" --level asInvoker
  "$native_packer" verify "$out" >/dev/null || fail "$icon: verify refuses the launcher"
  check_started "$work/$out" Setup.exe
  # The Windows packer makes the same bytes (under the same name, which the
  # version's OriginalFilename holds).
  mkdir -p win
  "$wine_run" "$win_packer" pack --icon $icon.ico "${versions[@]}" --execution-level asInvoker \
    --stub "$(windows_path "$stub")" -o win/$out Setup.exe >/dev/null || fail "$icon: the Windows packer failed"
  cmp -s win/$out "$out" || fail "$icon: the Windows packer made other bytes"
done
# Text beyond ASCII travels the same way through both packers.
mkdir -p text win-text
"$native_packer" pack --company "Zürich Ärger ™ Ltd" --version-string "Comments=日本語" --stub "$stub" \
  -o text/Setup-text.exe Setup.exe >/dev/null
"$wine_run" "$win_packer" pack --company "Zürich Ärger ™ Ltd" --version-string "Comments=日本語" \
  --stub "$(windows_path "$stub")" -o win-text/Setup-text.exe Setup.exe >/dev/null || fail "the Windows packer failed on text"
cmp -s text/Setup-text.exe win-text/Setup-text.exe || fail "the packers store text beyond ASCII differently"
/usr/bin/python3 "$here/pe_check.py" text/Setup-text.exe "CompanyName=Zürich Ärger ™ Ltd" "Comments=日本語"

status=0
"$native_packer" pack --icon broken.ico --stub "$stub" -o broken.exe Setup.exe 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "broken.ico: it is cut short" err.txt || fail "a broken icon was not refused: $(cat err.txt)"

# windres compiles the same resources to the same bytes.
cp nine.ico icon.ico
/usr/bin/python3 "$here/pe_check.py" nine-Setup.exe --rc reference.rc
i686-w64-mingw32-windres -O res -i reference.rc -o reference.res
/usr/bin/python3 "$here/pe_check.py" nine-Setup.exe --compare reference.res

# The default level is the installer's, here none: requireAdministrator.
pack "$native_packer" plain.exe
/usr/bin/python3 "$here/pe_check.py" plain.exe --level requireAdministrator
check_started "$work/plain.exe" Setup.exe

# Wine reads the manifest: the common controls it asks for, the DPI settings.
trace=$(PROBE_RECORD="$(windows_path "$work/traced.record")" WINEDEBUG=+actctx "$wine_run" one-Setup.exe 2>&1 >/dev/null)
grep -q 'adding name=L"Microsoft.Windows.Common-Controls" version=6.0.0.0' <<<"$trace" ||
  fail "Wine did not read the manifest's common controls: $trace"
grep -q 'got L"dpiAwareness" L"PerMonitorV2, PerMonitor"' <<<"$trace" || fail "Wine did not read the DPI awareness"
record_wait traced.record 100 &&
  scratch_dirs+=("$("$wine_run" winepath -u "$(record_field traced.record module | sed 's/\\[^\\]*$//')" 2>/dev/null)")

# Branding is reproducible, branding a branded launcher again is branding
# once, and a stub linked the old way brands to the same launcher. The
# version's OriginalFilename follows the output's name, so each comparison
# writes under the same name in another directory.
mkdir again rebranded old
brand_png=(--icon png.ico "${versions[@]}" --execution-level asInvoker)
"$native_packer" pack "${brand_png[@]}" --stub "$stub" -o again/png-Setup.exe Setup.exe >/dev/null
cmp -s again/png-Setup.exe png-Setup.exe || fail "branding is not reproducible"
"$native_packer" pack --replace-payload "${brand_png[@]}" --stub png-Setup.exe -o rebranded/png-Setup.exe \
  Setup.exe >/dev/null
cmp -s rebranded/png-Setup.exe png-Setup.exe || fail "branding a branded launcher changed it"
"$native_packer" pack "${brand_png[@]}" --stub "$old_stub" -o old/png-Setup.exe Setup.exe >/dev/null
cmp -s old/png-Setup.exe png-Setup.exe || fail "the stub linked the old way brands to another launcher"
/usr/bin/python3 - "$stub" "$old_stub" png-Setup.exe <<'PY' || fail "the stub's sections differ from those of the old layout"
import sys, pefile
new, old, branded = pefile.PE(sys.argv[1]), pefile.PE(sys.argv[2]), pefile.PE(sys.argv[3])
# Branding changes the resources alone.
for a, b in zip(new.sections, branded.sections):
    assert a.Name == b.Name and a.VirtualAddress == b.VirtualAddress, (a.Name, b.Name)
    if a.Name.rstrip(b'\0') != b'.rsrc':
        assert a.get_data() == b.get_data(), a.Name
names = lambda pe: [s.Name.rstrip(b'\0') for s in pe.sections]
assert names(new)[-2:] == [b'.reloc', b'.rsrc'], names(new)
assert names(old)[-2:] == [b'.rsrc', b'.reloc'], names(old)
for a, b in zip(new.sections, old.sections):
    if a.Name.rstrip(b'\0') not in (b'.rsrc', b'.reloc'):
        assert (a.Name, a.VirtualAddress, a.get_data()) == (b.Name, b.VirtualAddress, b.get_data()), a.Name
assert new.sections[-2].get_data() == old.sections[-1].get_data()
PY

# Signed after packing, a branded launcher verifies and still runs.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zanthic Test Signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout key.pem -out cert.pem 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -in nine-Setup.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem -in signed.exe >/dev/null || fail "the signed launcher does not verify"
/usr/bin/python3 "$here/pe_check.py" signed.exe "CompanyName=Acme Ltd"
check_started "$work/signed.exe" Setup.exe
status=0
"$native_packer" pack --stub signed.exe -o resigned.exe Setup.exe 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "is signed" err.txt || fail "a signed launcher was packed again: $(cat err.txt)"

# The error box of a launcher whose payload is broken, with the manifest,
# on a virtual display; the screenshot stays in the build tree.
cp one-Setup.exe broken-box.exe
size=$(stat -c %s broken-box.exe)
printf '\xff\xff\xff\xff' | dd of=broken-box.exe bs=1 seek=$((size - 200)) conv=notrunc 2>/dev/null
rm -f "$screenshot"
xvfb-run -a -s "-screen 0 800x600x24" bash "$here/../../scripts/with-fresh-prefix.sh" "$prefix" bash -c '
  wine "$1" & pid=$!
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "\"Installer\"" && break
    sleep 0.2
  done
  sleep 1
  import -window root "$2"
  kill $pid 2>/dev/null || true
' box broken-box.exe "$screenshot"
[ -s "$screenshot" ] || fail "no screenshot of the error box"
colours=$(convert "$screenshot" -format %k info:)
[ "$colours" -gt 4 ] || fail "the screenshot shows no box ($colours colours)"
echo "branding: 5 icons round-tripped, windres-identical resources, Wine runs, manifest read, signed run; box in $screenshot"
