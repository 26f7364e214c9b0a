#!/usr/bin/python3
"""pe_check.py LAUNCHER KEY=VALUE... [--file-version V] [--product-version V] [--level L]

Reads a launcher with Python's PE library, which this project did not
write: no parser warnings, a correct checksum, the version strings and
numbers given, the manifest's requested execution level. With --rc FILE it
also writes a resource script of what it read, for windres to compile the
reference resources from; with --compare RES it compares each resource of
the launcher with the one of the same type and name in the compiled .res."""

import re
import struct
import sys

import pefile


def fail(message):
    sys.exit('FAIL: ' + message)


def resources(pe):
    """{(type, name): data} of every resource, the first language of each."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            language = name_entry.directory.entries[0]
            offset, size = language.data.struct.OffsetToData, language.data.struct.Size
            found[(type_entry.id, name_entry.id)] = pe.get_data(offset, size)
    return found


def compiled_resources(path):
    """{(type, name): data} of a .res file with numbered types and names."""
    data = open(path, 'rb').read()
    found = {}
    at = 0
    while at + 8 <= len(data):
        data_size, header_size = struct.unpack_from('<II', data, at)
        header = data[at + 8:at + header_size]
        if header[:2] == b'\xff\xff' and header[4:6] == b'\xff\xff':
            kind, name = struct.unpack_from('<H', header, 2)[0], struct.unpack_from('<H', header, 6)[0]
            if data_size:
                found[(kind, name)] = data[at + header_size:at + header_size + data_size]
        at += header_size + data_size
        at = (at + 3) & ~3
    return found


def rc_text(pe, strings, manifest_path):
    fixed = pe.VS_FIXEDFILEINFO[0]
    def dotted(ms, ls):
        return '%d,%d,%d,%d' % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    lines = ['1 ICON "icon.ico"',
             '1 VERSIONINFO',
             'FILEVERSION ' + dotted(fixed.FileVersionMS, fixed.FileVersionLS),
             'PRODUCTVERSION ' + dotted(fixed.ProductVersionMS, fixed.ProductVersionLS),
             'FILEFLAGSMASK 0x%x' % fixed.FileFlagsMask, 'FILEFLAGS 0x%x' % fixed.FileFlags,
             'FILEOS 0x%x' % fixed.FileOS, 'FILETYPE 0x%x' % fixed.FileType, 'FILESUBTYPE 0x%x' % fixed.FileSubtype,
             'BEGIN', 'BLOCK "StringFileInfo"', 'BEGIN', 'BLOCK "040904B0"', 'BEGIN']
    for key, value in strings:
        lines.append('VALUE "%s", "%s"' % (key, value.replace('"', '""')))
    lines += ['END', 'END', 'BLOCK "VarFileInfo"', 'BEGIN', 'VALUE "Translation", 0x409, 1200', 'END', 'END',
              '1 24 "%s"' % manifest_path]
    return '\n'.join(lines) + '\n'


def main():
    args = sys.argv[1:]
    path = args.pop(0)
    expected, numbers, level, rc, compare = {}, {}, None, None, None
    while args:
        arg = args.pop(0)
        if arg in ('--file-version', '--product-version'):
            numbers[arg] = args.pop(0)
        elif arg == '--level':
            level = args.pop(0)
        elif arg == '--rc':
            rc = args.pop(0)
        elif arg == '--compare':
            compare = args.pop(0)
        else:
            key, value = arg.split('=', 1)
            expected[key] = value
    pe = pefile.PE(path)
    if pe.get_warnings():
        fail('%s: warnings: %s' % (path, pe.get_warnings()))
    if not pe.verify_checksum():
        fail('%s: checksum %08x, the file sums to %08x' % (path, pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
    strings = []
    for info in pe.FileInfo[0]:
        if hasattr(info, 'StringTable'):
            for table in info.StringTable:
                strings += [(k.decode('utf-8'), v.decode('utf-8')) for k, v in table.entries.items()]
    got = dict(strings)
    for key, value in expected.items():
        if got.get(key) != value:
            fail('%s: %s is %r, expected %r' % (path, key, got.get(key), value))
    fixed = pe.VS_FIXEDFILEINFO[0]
    for option, (ms, ls) in (('--file-version', (fixed.FileVersionMS, fixed.FileVersionLS)),
                             ('--product-version', (fixed.ProductVersionMS, fixed.ProductVersionLS))):
        if option in numbers:
            parts = [int(p) for p in numbers[option].split('.')] + [0, 0, 0]
            want = (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
            if (ms, ls) != want:
                fail('%s: %s is %08x.%08x, expected %08x.%08x' % (path, option, ms, ls, want[0], want[1]))
    found = resources(pe)
    manifest = found.get((24, 1), b'').decode('utf-8')
    match = re.search(r'<requestedExecutionLevel\s+level="(\w+)"', manifest)
    if level and (not match or match.group(1) != level):
        fail('%s: the manifest requests %s, expected %s' % (path, match and match.group(1), level))
    if rc:
        open(rc + '.manifest', 'w', encoding='utf-8').write(manifest)
        open(rc, 'w', encoding='utf-8').write(rc_text(pe, strings, rc + '.manifest'))
    if compare:
        reference = compiled_resources(compare)
        if set(reference) != set(found):
            fail('%s: resources %s, windres made %s' % (path, sorted(found), sorted(reference)))
        for key in sorted(reference):
            if reference[key] != found[key]:
                fail('%s: resource %s differs from windres\'s (%d bytes, windres %d)'
                     % (path, key, len(found[key]), len(reference[key])))
        print('%s: %d resources identical to windres\'s' % (path, len(reference)))


main()
