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
    """{(type, name): data} of every resource, the first language of each;
    a name that is a string stands for itself."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            language = name_entry.directory.entries[0]
            offset, size = language.data.struct.OffsetToData, language.data.struct.Size
            name = name_entry.id if name_entry.name is None else str(name_entry.name)
            found[(type_entry.id, name)] = pe.get_data(offset, size)
    return found


def res_id(header, at):
    """The type or name at `at` of a .res header, and where the next begins."""
    if header[at:at + 2] == b'\xff\xff':
        return struct.unpack_from('<H', header, at + 2)[0], at + 4
    end = at
    while header[end:end + 2] != b'\0\0':
        end += 2
    return header[at:end].decode('utf-16-le'), end + 2


def compiled_resources(path):
    """{(type, name): data} of a .res file with numbered types."""
    data = open(path, 'rb').read()
    found = {}
    at = 0
    while at + 8 <= len(data):
        data_size, header_size = struct.unpack_from('<II', data, at)
        header = data[at + 8:at + header_size]
        kind, next_at = res_id(header, 0)
        name, _ = res_id(header, next_at)
        if data_size and isinstance(kind, int):
            found[(kind, name)] = data[at + header_size:at + header_size + data_size]
        at += header_size + data_size
        at = (at + 3) & ~3
    return found


def rc_text(pe, strings, manifest_path, records):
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
    # The packer's record of where the branding came from, as it stands.
    lines += ['%s RCDATA "%s"' % (name, path) for name, path in records]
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
        records = []
        for (kind, name), data in sorted(found.items(), key=str):
            if kind == 10 and isinstance(name, str):
                open('%s.%s' % (rc, name), 'wb').write(data)
                records.append((name, '%s.%s' % (rc, name)))
        open(rc, 'w', encoding='utf-8').write(rc_text(pe, strings, rc + '.manifest', records))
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
