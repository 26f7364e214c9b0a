#!/usr/bin/env bash
# The launcher must be a 32-bit GUI PE importing only KERNEL32 and msvcrt (it
# loads USER32 only to show its message), large-address-aware (it holds an
# entry's packed and inflated bytes at once), and must carry its nine-image
# icon, its version strings and its manifest, with the resource section last.
set -euo pipefail
exe=$1
fail() { echo "FAIL: $*"; exit 1; }

headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 i386 image"
grep -qE '^Subsystem\s+00000002' <<<"$headers" || fail "not the GUI subsystem"
grep -qi 'large address aware' <<<"$headers" || fail "not large-address-aware"
imports=$(grep -E '^\s+DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll msvcrt.dll " ] || fail "imports are: $imports"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -x --type=group_icon "$exe" -o "$work/icon.ico"
icons=$(icotool -l "$work/icon.ico")
for size in 48 32 16; do
  for depth in 4 8 32; do
    grep -q -- "--width=$size --height=$size --bit-depth=$depth" <<<"$icons" ||
      fail "no ${size}px icon of depth $depth in: $icons"
  done
done
[ "$(wc -l <<<"$icons")" -eq 9 ] || fail "icon group does not hold nine images: $icons"

wrestool -x --raw --type=version "$exe" -o "$work/version.bin"
strings=$(strings -el "$work/version.bin")
grep -q '040904B0' <<<"$strings" || fail "no 040904B0 string block"
for key in CompanyName FileDescription FileVersion InternalName LegalCopyright \
           OriginalFilename ProductName ProductVersion; do
  grep -q "$key" <<<"$strings" || fail "version resource lacks $key"
done
wrestool -x --raw --type=24 --name=1 "$exe" -o "$work/manifest.xml"
grep -q '<requestedExecutionLevel level="requireAdministrator"' "$work/manifest.xml" ||
  fail "the manifest requests no requireAdministrator"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest.xml" ||
  fail "the manifest asks for no common controls 6"
sections=$(i686-w64-mingw32-objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ {print $2}' | tail -n 2 | tr '\n' ' ')
[ "$sections" = ".reloc .rsrc " ] || fail "the resources are not the last section: $sections"
echo "launcher image: PE32 GUI i386, large-address-aware, imports $imports, 9 icons, version strings present"
