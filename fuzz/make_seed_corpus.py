#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus: launcher tails, valid and malformed,
and the launcher's run-settings resource.

usage: make_seed_corpus.py OUT_DIR

Each seed is a small stand-in for a whole launcher: a minimal PE header, the
zlib streams or zstd frames (made by the zstd program), the directory and
the footer, optionally followed by a
certificate table recorded in the PE security directory. Deterministic, so
the same corpus comes out of every build.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

MAGIC = 0x496E7342
PIECE_TAG = 0x506E7342
RECORD = 76
HEAD_SIZE = 512


def pe_head(security=(0, 0), pe32_plus=False):
    """MZ stub, PE signature, file header and an optional header with 16 data
    directories, padded to HEAD_SIZE bytes."""
    head = bytearray(HEAD_SIZE)
    head[0:2] = b"MZ"
    pe = 0x80
    struct.pack_into("<I", head, 0x3C, pe)
    struct.pack_into("<I", head, pe, 0x00004550)
    optional = pe + 24
    struct.pack_into("<H", head, optional, 0x20B if pe32_plus else 0x10B)
    count_at = optional + (108 if pe32_plus else 92)
    struct.pack_into("<I", head, count_at, 16)
    struct.pack_into("<II", head, count_at + 4 + 4 * 8, *security)
    return bytes(head)


def record(offset, packed, size, name):
    raw = name if isinstance(name, bytes) else name.encode("latin-1")
    return struct.pack("<III", offset, packed, size) + raw[:64].ljust(64, b"\0")


def zstd_frame(content, *options):
    """One zstd frame of `content` that states its size and, unless options
    say otherwise, carries its checksum."""
    return subprocess.run(["zstd", "-19", "-q", "-c", f"--stream-size={len(content)}", *options],
                          input=content, stdout=subprocess.PIPE, check=True).stdout


def archive(entries, head=None, count=None, directory=None, magic=MAGIC, raw_records=None, pack=None):
    """entries: (name, content) pairs, packed back to back at zlib's level 9
    unless `pack` packs them otherwise."""
    data = bytearray(head if head is not None else pe_head())
    records = []
    for name, content in entries:
        stream = pack(content) if pack else zlib.compress(content, 9)
        records.append(record(len(data), len(stream), len(content), name))
        data += stream
    directory_offset = len(data) if directory is None else directory
    for r in raw_records if raw_records is not None else records:
        data += r
    n = len(records) if count is None else count
    data += struct.pack("<IIII", HEAD_SIZE, n, directory_offset, magic)
    return bytes(data)


def zlib_pieces(chunks):
    """One zlib stream cut after each chunk but the last with a full flush:
    the stream and each piece's (offset in it, size, Adler-32)."""
    packer = zlib.compressobj(9)
    stream = bytearray()
    pieces = []
    for i, chunk in enumerate(chunks):
        offset = 2 if i == 0 else len(stream)
        stream += packer.compress(chunk)
        stream += packer.flush(zlib.Z_FINISH if i + 1 == len(chunks) else zlib.Z_FULL_FLUSH)
        pieces.append((offset, len(chunk), zlib.adler32(chunk)))
    return bytes(stream), pieces


def zstd_pieces(chunks):
    """Zstd frames, one a chunk, and each piece's (offset, size, Adler-32)."""
    stream = bytearray()
    pieces = []
    for chunk in chunks:
        pieces.append((len(stream), len(chunk), zlib.adler32(chunk)))
        stream += zstd_frame(chunk)
    return bytes(stream), pieces


def cut_archive(entries, cut=zlib_pieces, spoil=None):
    """entries: (name, chunks); every entry of more than one chunk is cut
    there and listed in a piece index before the directory. `spoil` may
    change the index records before they are written."""
    data = bytearray(pe_head())
    records = []
    index = []
    for number, (name, chunks) in enumerate(entries):
        stream, pieces = cut(chunks)
        records.append(record(len(data), len(stream), sum(len(c) for c in chunks), name))
        if len(chunks) > 1:
            index += [[number, offset, size, adler] for offset, size, adler in pieces]
        data += stream
    if spoil:
        spoil(index)
    raw = b"".join(struct.pack("<IIII", *r) for r in index)
    data += raw + struct.pack("<III", len(index), zlib.adler32(raw), PIECE_TAG)
    directory_offset = len(data)
    data += b"".join(records)
    data += struct.pack("<IIII", HEAD_SIZE, len(records), directory_offset, MAGIC)
    return bytes(data)


def signed(unsigned_file, table_size=64, pe32_plus=False):
    """Appends a certificate table and records it in the security directory."""
    table_at = len(unsigned_file)
    head = pe_head((table_at, table_size), pe32_plus)
    return head + unsigned_file[HEAD_SIZE:] + bytes(table_size)


def seeds():
    rng = random.Random(7)
    text = b"".join(b"line %d of the installer's readme\r\n" % i for i in range(40))
    binary = bytes(rng.getrandbits(8) for _ in range(300))
    exe = b"MZ" + bytes(200)
    three = [("readme.txt", text), ("data.bin", binary), ("Setup.exe", exe)]

    yield "valid_three", archive(three)
    yield "valid_empty", archive([])
    yield "valid_zero_size", archive([("empty.txt", b"")])
    yield "valid_signed", signed(archive(three))
    yield "valid_pe32plus_signed", signed(archive(three), pe32_plus=True)
    yield "no_head", archive(three, head=b"")
    yield "short_file", struct.pack("<III", 0, 0, MAGIC)
    yield "bare_footer", struct.pack("<IIII", 0, 0, 16, MAGIC)
    yield "wrong_magic", archive(three, magic=0x496E7343)
    yield "count_max_fit", archive(three, count=0x035E50D7)
    yield "count_overflow", archive(three, count=0x035E50D8)
    yield "count_high_bit", archive(three, count=0x80000000)
    yield "directory_at_2gib", archive([], directory=0x80000000)
    yield "directory_below_2gib", archive([], directory=0x7FFFFFFF)
    yield "directory_past_end", archive(three, directory=0xFFFFFFF0)
    offset_wrap = record(0xFFFFFF00, 0x200, 10, "wrap.bin")
    yield "offset_wraps", archive([("x", b"x")], raw_records=[offset_wrap])
    near_2gib = record(0x7FFFFFF0, 0x20, 10, "far.bin")
    yield "offset_near_2gib", archive([("x", b"x")], raw_records=[near_2gib])
    stream = zlib.compress(text, 9)
    good = archive([("readme.txt", text)])
    short_size = record(HEAD_SIZE, len(stream), len(text) - 1, "readme.txt")
    yield "size_too_small", archive([("readme.txt", text)], raw_records=[short_size])
    big_size = record(HEAD_SIZE, len(stream), len(text) + 100, "readme.txt")
    yield "size_larger", archive([("readme.txt", text)], raw_records=[big_size])
    cut = record(HEAD_SIZE, len(stream) - 3, len(text), "readme.txt")
    yield "stream_cut", archive([("readme.txt", text)], raw_records=[cut])
    yield "name_unterminated", archive([("N" * 64, text)])
    yield "name_escapes", archive([("..\\up.txt", text)])
    yield "name_drive", archive([("C:evil.txt", text)])
    yield "name_dot_dot", archive([("..", text)])
    yield "name_empty", archive([("", text)])
    yield "name_shift_jis_trail_5c", archive([(b"\x95\x5c.txt", text)])
    yield "name_lead_at_end", archive([(b"abc\x95", text)])
    flipped = bytearray(good)
    flipped[HEAD_SIZE + len(stream) - 2] ^= 0x40  # inside the Adler-32
    yield "bad_adler", bytes(flipped)
    dictionary = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY, b"dict")
    dict_stream = dictionary.compress(text) + dictionary.flush()
    dict_record = record(HEAD_SIZE, len(dict_stream), len(text), "dict.txt")
    head = pe_head()
    yield "preset_dictionary", (head + dict_stream + dict_record +
                                struct.pack("<IIII", HEAD_SIZE, 1, HEAD_SIZE + len(dict_stream), MAGIC))
    # An entry that ends where the archive does, and one a byte further.
    with_footer = len(archive([("x", b"x")], raw_records=[record(0, 0, 0, "")]))
    for name, packed in (("entry_to_the_end", 20), ("entry_one_past_the_end", 21)):
        edge = record(with_footer - 20, packed, 10, "edge.bin")
        yield name, archive([("x", b"x")], raw_records=[edge])
    plain = archive(three)
    into_table = record(len(plain) - 4, 20, 10, "table.bin")
    yield "signed_entry_into_table", signed(archive(three, raw_records=[into_table]))
    signed_bad = bytearray(signed(archive(three)))
    struct.pack_into("<I", signed_bad, 0x80 + 24 + 92 + 4 + 32 + 4, 65)  # table runs past the end
    yield "signed_table_mismatch", bytes(signed_bad)

    # The launcher's run settings, which the target reads from the same bytes.
    def run_settings(mode, template, fmt=1):
        units = template.encode("utf-16-le")
        return struct.pack("<III", fmt, mode, len(units) // 2) + units
    yield "run_settings_default", run_settings(0, '{arguments} --path="{launcher}"')
    yield "run_settings_wait_nsis", run_settings(1, '/S --path="{launcher}" {arguments} {{x}}')
    yield "run_settings_empty", run_settings(1, "")
    yield "run_settings_unclosed", run_settings(1, "{arguments")

    chunks = [text[:700], binary, text[700:]]
    yield "pieces_zlib", cut_archive([("readme.txt", chunks), ("Setup.exe", [exe])])
    yield "pieces_zstd", cut_archive([("readme.txt", chunks)], cut=zstd_pieces)
    def swap_offsets(index):
        index[1][1], index[2][1] = index[2][1], index[1][1]
    yield "pieces_out_of_order", cut_archive([("readme.txt", chunks)], spoil=swap_offsets)
    def wrong_adler(index):
        index[1][3] ^= 1
    yield "pieces_wrong_adler", cut_archive([("readme.txt", chunks)], spoil=wrong_adler)

    yield "zstd_three", archive(three, pack=zstd_frame)
    yield "zstd_empty", archive([("empty.txt", b"")], pack=zstd_frame)
    yield "zstd_two_frames", archive([("readme.txt", text)],
                                     pack=lambda c: zstd_frame(c[:500]) + zstd_frame(c[500:]))
    mixed = [(name, content) for name, content in three]
    yield "zstd_mixed", archive(mixed, pack=lambda c: zstd_frame(c) if len(c) != 300 else zlib.compress(c, 9))
    yield "zstd_no_checksum", archive([("readme.txt", text)], pack=lambda c: zstd_frame(c, "--no-check"))
    yield "zstd_cut", archive([("readme.txt", text)], pack=lambda c: zstd_frame(c)[:-5])
    yield "zstd_skippable", archive([("readme.txt", text)],
                                    pack=lambda c: struct.pack("<II", 0x184D2A50, 4) + b"skip" + zstd_frame(c))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
