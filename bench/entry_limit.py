#!/usr/bin/env python3
"""Measures which entry sizes a launcher can extract under Wine.

usage: entry_limit.py --launcher EXE --installer EXE --work DIR
                      [--kind stored|zeros|cut] SIZE_MIB...

For each size, writes a launcher carrying one entry of that many MiB followed
by the stand-in installer, runs it in a Wine prefix of its own (made once in
DIR) and prints whether the entry was extracted whole and the installer
started. The launcher holds an entry's packed and inflated bytes at once, so
"stored" (a zlib stream of stored blocks: packed size = size) is the worst
case for its address space and "zeros" (packed size about size / 1000) the
best. "cut" is zeros cut into 2 MiB pieces listed in a piece index, as the
packer cuts every large entry: the launcher then holds a piece per thread,
and what bounds the entry is where the pieces can be written. Each run's files are removed afterwards; big sizes need twice their
size in free disk space.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

MAGIC = 0x496E7342
PIECE_TAG = 0x506E7342
PIECE_SIZE = 2 << 20
BLOCK = 65535


def stored_stream(out, size):
    """Writes a zlib stream of stored blocks holding `size` pattern bytes."""
    chunk = bytes((i * 131 + 7) & 0xFF for i in range(BLOCK))
    out.write(b"\x78\x01")
    adler = 1
    left = size
    written = 2
    while True:
        n = min(BLOCK, left)
        left -= n
        final = 1 if left == 0 else 0
        out.write(struct.pack("<BHH", final, n, n ^ 0xFFFF))
        out.write(chunk[:n])
        adler = zlib.adler32(chunk[:n], adler)
        written += 5 + n
        if final:
            break
    out.write(struct.pack(">I", adler))
    return written + 4


def zeros_stream(out, size):
    compressor = zlib.compressobj(9)
    piece = bytes(16 << 20)
    written = 0
    left = size
    while left > 0:
        n = min(len(piece), left)
        data = compressor.compress(piece[:n] if n < len(piece) else piece)
        out.write(data)
        written += len(data)
        left -= n
    data = compressor.flush()
    out.write(data)
    return written + len(data)


def cut_stream(out, size):
    """Zeros as a zlib stream cut every PIECE_SIZE bytes with a full flush;
    returns the stream's length and its pieces' index records (entry 0)."""
    compressor = zlib.compressobj(9)
    piece = bytes(PIECE_SIZE)
    written = 0
    records = []
    left = size
    while left > 0:
        n = min(PIECE_SIZE, left)
        left -= n
        offset = 2 if written == 0 else written
        data = compressor.compress(piece[:n]) + compressor.flush(zlib.Z_FULL_FLUSH if left else zlib.Z_FINISH)
        out.write(data)
        written += len(data)
        records.append(struct.pack("<IIII", 0, offset, n, zlib.adler32(piece[:n])))
    return written, b"".join(records)


def record(offset, packed, size, name):
    return struct.pack("<III", offset, packed, size) + name.encode().ljust(64, b"\0")


def build(path, launcher, installer, size, kind):
    image = open(launcher, "rb").read()
    program = zlib.compress(open(installer, "rb").read(), 9)
    with open(path, "wb") as out:
        out.write(image)
        index = b""
        if kind == "cut":
            packed, records = cut_stream(out, size)
            index = records + struct.pack("<III", len(records) // 16, zlib.adler32(records), PIECE_TAG)
        else:
            packed = (stored_stream if kind == "stored" else zeros_stream)(out, size)
        out.write(program)
        out.write(index)
        directory = len(image) + packed + len(program) + len(index)
        out.write(record(len(image), packed, size, "big.bin"))
        out.write(record(len(image) + packed, len(program), len(open(installer, "rb").read()), "setup.exe"))
        out.write(struct.pack("<IIII", len(image), 2, directory, MAGIC))
    return packed


def wine_env(prefix):
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)  # the error message then fails at once instead of waiting
    return env


def temp_dirs(prefix):
    """Where scratch directories are made: the Windows directory's Temp for
    an elevated run (every run under Wine 8), each user's for the others."""
    yield os.path.join(prefix, "drive_c", "windows", "temp")
    users = os.path.join(prefix, "drive_c", "users")
    for user in os.listdir(users):
        temp = os.path.join(users, user, "AppData", "Local", "Temp")
        if os.path.isdir(temp):
            yield temp
        temp = os.path.join(users, user, "Temp")
        if os.path.isdir(temp):
            yield temp


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--kind", choices=("stored", "zeros", "cut"), default="stored")
    parser.add_argument("sizes", nargs="+", type=int)
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    prefix = os.path.join(args.work, "prefix")
    env = wine_env(prefix)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env)

    for mib in args.sizes:
        size = mib << 20
        path = os.path.join(args.work, "big-launcher.exe")
        marker = os.path.join(args.work, "record.txt")
        if os.path.exists(marker):
            os.remove(marker)
        packed = build(path, args.launcher, args.installer, size, args.kind)
        run_env = dict(env, PROBE_RECORD="Z:" + marker.replace("/", "\\"))
        try:
            subprocess.run(["wine", path], env=run_env, timeout=600,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass
        subprocess.run(["wineserver", "-w"], env=env)
        extracted = 0
        for temp in temp_dirs(prefix):
            for name in os.listdir(temp):
                scratch = os.path.join(temp, name)
                big = os.path.join(scratch, "big.bin")
                if os.path.exists(big):
                    extracted = max(extracted, os.path.getsize(big))
                if name.startswith("Zanthic Installer Bootstrap"):
                    shutil.rmtree(scratch, ignore_errors=True)
        started = os.path.exists(marker)
        print(f"{args.kind} entry of {mib} MiB (packed {packed >> 20} MiB): "
              f"{'extracted' if started and extracted == size else 'FAILED'}", flush=True)
        os.remove(path)


if __name__ == "__main__":
    sys.exit(main())
