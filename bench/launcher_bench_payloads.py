#!/usr/bin/env python3
"""Seeded payload sets for the launcher benchmark, and launchers carrying them.

usage: launcher_bench_payloads.py OUT_DIR PROBE_EXE IMAGE_EXE...

For each set, writes OUT_DIR/<set>/files/ (the files to install, the probe as
Setup.exe last), OUT_DIR/<set>/order (their names in payload order) and, for
each IMAGE_EXE, OUT_DIR/<set>/<image name> = that image plus the payload.
The streams are packed at zlib level 9 (header 78 DA) once per set and kept
in OUT_DIR/<set>/streams.bin, so later runs only re-append them.

Sets (every byte follows from the seed and the installed Wine DLLs):
  startup  the probe alone: what start-up costs
  a        installer-like, about 5 MB: three Wine DLLs and the probe
  b        mixed, about 60 MB: DLLs, text and 13 MB of incompressible data
  c        one file of about 400 MB of mixed content, and the probe
  many     1,000 files of 4 KiB each (text, DLL pieces and noise), and the probe
"""
import hashlib
import os
import random
import struct
import sys
import zlib

SEED = 20240607
MAGIC = 0x496E7342
WINE_DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
MIB = 1 << 20

SET_A_DLLS = ["riched20.dll", "setupapi.dll", "cabinet.dll"]
SET_B_DLLS = ["comctl32.dll", "msi.dll", "oleaut32.dll", "crypt32.dll", "riched20.dll",
              "setupapi.dll", "wininet.dll", "shlwapi.dll"]
WORDS = ("the installer copies files into place and registers each component before "
         "it asks for a restart of the machine when a file is in use setup version "
         "license agreement directory program shortcut uninstall registry value").split()


def dll(name):
    with open(os.path.join(WINE_DLLS, name), "rb") as f:
        return f.read()


def text_block(rng, length):
    """Readme-like text: words, sentences and lines, about 3:1 under deflate."""
    out = []
    size = 0
    while size < length:
        sentence = " ".join(WORDS[rng.getrandbits(6) % len(WORDS)]
                            for _ in range(4 + rng.getrandbits(3)))
        line = sentence.capitalize() + (".\r\n" if rng.getrandbits(2) == 0 else ". ")
        out.append(line)
        size += len(line)
    return "".join(out).encode("ascii")[:length]


def mixed(rng, length, dlls):
    """Pieces of DLLs, text and noise, in seeded order."""
    pieces = []
    size = 0
    binaries = [dll(name) for name in dlls]
    while size < length:
        kind = rng.getrandbits(8) % 10
        if kind < 5:
            source = binaries[rng.getrandbits(8) % len(binaries)]
            start = rng.getrandbits(32) % max(1, len(source) - 4 * MIB)
            piece = source[start:start + 4 * MIB]
        elif kind < 8:
            piece = text_block(rng, 2 * MIB)
        else:
            piece = rng.randbytes(2 * MIB)
        pieces.append(piece)
        size += len(piece)
    return b"".join(pieces)[:length]


def set_files(name, probe):
    rng = random.Random(f"{SEED}-{name}")
    if name == "startup":
        files = []
    elif name == "a":
        files = [(n, dll(n)) for n in SET_A_DLLS]
    elif name == "b":
        files = [(n, dll(n)) for n in SET_B_DLLS]
        for i in range(7):
            files.append((f"readme{i}.txt", text_block(rng, 3 * MIB)))
        files.append(("media.bin", rng.randbytes(13 * MIB)))
    elif name == "c":
        files = [("bundle.dat", mixed(rng, 400 * MIB, SET_B_DLLS))]
    elif name == "many":
        source = mixed(rng, 4 * MIB, SET_A_DLLS)
        files = [(f"file{i:04d}.dat", source[i * 4096:(i + 1) * 4096]) for i in range(1000)]
    else:
        raise ValueError(name)
    return files + [("Setup.exe", probe)]


def write_if_changed(path, data):
    if os.path.exists(path) and os.path.getsize(path) == len(data):
        with open(path, "rb") as f:
            if hashlib.sha256(f.read()).digest() == hashlib.sha256(data).digest():
                return
    with open(path, "wb") as f:
        f.write(data)


def build_set(out, name, probe, images):
    set_dir = os.path.join(out, name)
    files_dir = os.path.join(set_dir, "files")
    os.makedirs(files_dir, exist_ok=True)
    files = set_files(name, probe)
    key = hashlib.sha256(b"".join(hashlib.sha256(d).digest() + n.encode() for n, d in files)).hexdigest()
    streams_path = os.path.join(set_dir, "streams.bin")
    key_path = os.path.join(set_dir, "streams.key")
    records = []
    cached = os.path.exists(key_path) and open(key_path).read().split("\n")[0] == key
    if cached:
        for line in open(key_path).read().split("\n")[1:]:
            if line:
                n, packed, size = line.split("\t")
                records.append((n, int(packed), int(size)))
    else:
        with open(streams_path, "wb") as streams:
            for n, data in files:
                stream = zlib.compress(data, 9)
                streams.write(stream)
                records.append((n, len(stream), len(data)))
        with open(key_path, "w") as f:
            f.write(key + "\n" + "".join(f"{n}\t{p}\t{s}\n" for n, p, s in records))
    for n, data in files:
        write_if_changed(os.path.join(files_dir, n), data)
    # Rewritten only when it changes: the packed launchers are made again
    # when it is newer than they are.
    write_if_changed(os.path.join(set_dir, "order"), "".join(n + "\n" for n, _ in files).encode())

    for image_path in images:
        with open(image_path, "rb") as f:
            image = f.read()
        target = os.path.join(set_dir, os.path.basename(image_path))
        with open(target, "wb") as launcher, open(streams_path, "rb") as streams:
            launcher.write(image)
            while True:
                chunk = streams.read(64 * MIB)
                if not chunk:
                    break
                launcher.write(chunk)
            offset = len(image)
            directory = bytearray()
            for n, packed, size in records:
                directory += struct.pack("<III", offset, packed, size) + n.encode().ljust(64, b"\0")
                offset += packed
            launcher.write(directory)
            launcher.write(struct.pack("<IIII", len(image), len(records), offset, MAGIC))
    total = sum(s for _, _, s in records)
    packed = sum(p for _, p, _ in records)
    print(f"set {name}: {len(records)} files, {total / MIB:.1f} MiB, packed {packed / MIB:.1f} MiB"
          + (" (cached streams)" if cached else ""))


def main():
    out, probe_path, images = sys.argv[1], sys.argv[2], sys.argv[3:]
    sets = os.environ.get("BENCH_SETS", "startup a b c many").split()
    with open(probe_path, "rb") as f:
        probe = f.read()
    for name in sets:
        build_set(out, name, probe, images)


if __name__ == "__main__":
    main()
