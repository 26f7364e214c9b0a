#!/usr/bin/env bash
# make_pe_seeds.sh WINDOWS_BUILD PACKER OUT_DIR
#
# Writes the PE fuzzer's seed corpus from real files: the launcher stub (as
# built, and linked with its relocations last), the stand-in installer, the
# sample installer, the launcher's icon and manifest, launchers packed from
# them plain and branded, and each resource of those images on its own (the
# version blocks, icon groups and manifests the readers meet). The same
# corpus comes out of the same build.
set -euo pipefail
win=$1 packer=$2 out=$3
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$win/launcher.exe" "$out/stub.exe"
cp "$win/tests/image/launcher_old_layout.exe" "$out/stub-old-layout.exe"
cp "$win/tests/stand_in_installer.exe" "$out/stand-in-installer.exe"
cp "$win/sample/Installer.exe" "$out/sample-installer.exe"
cp "$win/resources/launcher.ico" "$out/launcher.ico"
cp "$root/resources/launcher.manifest" "$out/launcher.manifest"

cp "$win/tests/stand_in_installer.exe" "$work/Setup.exe"
"$packer" pack --stub "$out/stub.exe" -o "$out/packed.exe" "$work/Setup.exe" >/dev/null
"$packer" pack --stub "$out/stub-old-layout.exe" -o "$out/branded-old-layout.exe" --icon "$out/launcher.ico" \
  --company Acme --product "Acme Tool" --file-version 1.2.3.4 --execution-level asInvoker "$work/Setup.exe" >/dev/null
"$packer" pack --stub "$out/stub.exe" -o "$out/branded.exe" --icon "$out/launcher.ico" \
  --version-string "Comments=日本語 ™" --execution-level highestAvailable "$work/Setup.exe" >/dev/null
# The sample installer brings an icon, a version or a manifest of its own where it has them.
cp "$win/sample/Installer.exe" "$work/Installer.exe"
"$packer" pack --stub "$out/stub.exe" -o "$out/from-installer.exe" "$work/Installer.exe" >/dev/null

/usr/bin/python3 - "$out" <<'PY'
import os, sys, pefile
out = sys.argv[1]
for name in sorted(os.listdir(out)):
    if not name.endswith(".exe"):
        continue
    pe = pefile.PE(os.path.join(out, name))
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        continue
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for item in kind.directory.entries:
            for language in item.directory.entries:
                entry = language.data.struct
                data = pe.get_data(entry.OffsetToData, entry.Size)
                label = "%s-%s-%s-%s" % (name[:-4], kind.id, item.id, language.id)
                with open(os.path.join(out, label + ".res"), "wb") as f:
                    f.write(data)
PY
