#!/usr/bin/env python3
"""Finishes a launcher image linked with launcher.ld, in place.

- Points the import directory at the import descriptors that open .rdata:
  the linker only sets it for tables in a section of their own.
- Moves the PE headers to right after the 64-byte DOS header, over the DOS
  stub's message, so that headers and section table fit in fewer sectors of
  the file; every section's data moves down with them.
- With --minor-image-version N, sets the optional header's minor image
  version, which Windows does not read: with it the zstd launcher tells the
  packer that it decodes zstd frames (ZSTD_STUB_IMAGE_VERSION in
  CMakeLists.txt). The linker's own option for it loses to the one CMake
  adds after it.

Refuses (exit 1, image untouched) anything it does not understand: a file
offset it would have to follow (symbols, debug data, a certificate table),
header room that is not empty, descriptors that do not name the import
address table."""

import struct
import sys

DOS_HEADER_SIZE = 0x40
IMPORT_DIRECTORY = 1
SECURITY_DIRECTORY = 4
DEBUG_DIRECTORY = 6
IAT_DIRECTORY = 12
DESCRIPTOR_SIZE = 20


def fail(message):
    sys.exit(f'finish_launcher_image: {message}')


class Image:
    def __init__(self, data):
        self.data = data
        self.pe = self.u32(0x3C)
        if data[:2] != b'MZ' or data[self.pe:self.pe + 4] != b'PE\0\0':
            fail('not a PE image')
        coff = self.pe + 4
        self.count_at = coff + 2
        self.symbols_at = coff + 8
        self.optional = coff + 20
        if self.u16(self.optional) != 0x10B:
            fail('not a PE32 image')
        self.table = self.optional + self.u16(coff + 16)
        self.directories = self.optional + 96

    def u16(self, at):
        return struct.unpack_from('<H', self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from('<I', self.data, at)[0]

    def put16(self, at, value):
        struct.pack_into('<H', self.data, at, value)

    def put32(self, at, value):
        struct.pack_into('<I', self.data, at, value)

    def directory(self, index):
        return struct.unpack_from('<II', self.data, self.directories + 8 * index)

    def sections(self):
        """(name, header offset, virtual address, raw size, raw offset) of each."""
        found = []
        for i in range(self.u16(self.count_at)):
            at = self.table + 40 * i
            name = bytes(self.data[at:at + 8]).rstrip(b'\0').decode()
            found.append((name, at, self.u32(at + 12), self.u32(at + 16), self.u32(at + 20)))
        return found

    def headers_end(self):
        return self.table + 40 * self.u16(self.count_at)


def set_import_directory(image):
    if image.directory(IMPORT_DIRECTORY) != (0, 0):
        return
    rdata = [s for s in image.sections() if s[0] == '.rdata']
    if not rdata:
        fail('no .rdata section')
    _, _, address, raw_size, raw_offset = rdata[0]
    iat, iat_size = image.directory(IAT_DIRECTORY)
    count = 0
    while True:
        at = raw_offset + DESCRIPTOR_SIZE * count
        if at + DESCRIPTOR_SIZE > raw_offset + raw_size:
            fail('the import descriptors run past .rdata')
        descriptor = struct.unpack_from('<5I', image.data, at)
        if descriptor == (0, 0, 0, 0, 0):
            break
        first_thunk = descriptor[4]
        if not iat <= first_thunk < iat + iat_size:
            fail('an import descriptor does not name the import address table')
        count += 1
    if count == 0:
        fail('no import descriptors at the start of .rdata')
    struct.pack_into('<II', image.data, image.directories + 8 * IMPORT_DIRECTORY, address,
                     DESCRIPTOR_SIZE * (count + 1))


def compact_headers(image):
    file_alignment = image.u32(image.optional + 36)
    size_of_headers = image.u32(image.optional + 60)
    end = image.headers_end()
    moved_end = end - (image.pe - DOS_HEADER_SIZE)
    compact_size = -(-moved_end // file_alignment) * file_alignment
    if compact_size >= size_of_headers:
        return image.data
    for index in (SECURITY_DIRECTORY, DEBUG_DIRECTORY):
        if image.directory(index) != (0, 0):
            fail('the image holds data found by file offset')
    if image.u32(image.symbols_at) != 0:
        fail('the image holds a symbol table')
    if any(image.data[end:size_of_headers]):
        fail('the header room holds something')
    shift = size_of_headers - compact_size
    headers = image.data[image.pe:end]
    data = image.data
    data[DOS_HEADER_SIZE:size_of_headers] = bytes(size_of_headers - DOS_HEADER_SIZE)
    data[DOS_HEADER_SIZE:DOS_HEADER_SIZE + len(headers)] = headers
    image.put32(0x3C, DOS_HEADER_SIZE)
    compact = Image(data)
    compact.put32(compact.optional + 60, compact_size)
    for _, header, _, raw_size, raw_offset in compact.sections():
        if raw_size != 0:
            compact.put32(header + 20, raw_offset - shift)
    return data[:compact_size] + data[size_of_headers:]


def checksum(data):
    """The PE checksum of `data`, whose checksum field holds zero."""
    total = 0
    padded = data + bytes(len(data) % 2)
    for (word,) in struct.iter_unpack('<H', padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(data)


MINOR_IMAGE_VERSION_AT = 46  # in the optional header, PE32 and PE32+ alike


def main():
    arguments = sys.argv[1:]
    minor_version = None
    if len(arguments) == 3 and arguments[0] == '--minor-image-version':
        minor_version = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 1 or not 0 <= (minor_version or 0) <= 0xFFFF:
        sys.exit('usage: finish_launcher_image.py [--minor-image-version N] IMAGE')
    path = arguments[0]
    with open(path, 'rb') as f:
        image = Image(bytearray(f.read()))
    set_import_directory(image)
    data = compact_headers(image)
    finished = Image(data)
    if minor_version is not None:
        finished.put16(finished.optional + MINOR_IMAGE_VERSION_AT, minor_version)
    checksum_at = finished.optional + 64
    if finished.u32(checksum_at) != 0:
        finished.put32(checksum_at, 0)
        finished.put32(checksum_at, checksum(bytes(data)))
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
