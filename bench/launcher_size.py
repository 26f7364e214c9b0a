#!/usr/bin/env python3
"""Prints the launcher stub's size, its size outside the resource section,
and both against the budget. With --check, exits 1 when over budget."""

import argparse
import os
import struct
import sys

TOTAL_BUDGET = 56 * 1024
OUTSIDE_RSRC_BUDGET = 24 * 1024


def section_raw_sizes(data):
    """{section name: raw size in the file} of a PE image."""
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        sys.exit('not a PE image')
    count = struct.unpack_from('<H', data, pe + 6)[0]
    optional_size = struct.unpack_from('<H', data, pe + 20)[0]
    table = pe + 24 + optional_size
    sizes = {}
    for i in range(count):
        name, _, _, raw_size = struct.unpack_from('<8sIII', data, table + 40 * i)
        sizes[name.rstrip(b'\0').decode()] = raw_size
    return sizes


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('launcher')
    parser.add_argument('--check', action='store_true', help='fail when over budget')
    args = parser.parse_args()
    with open(args.launcher, 'rb') as f:
        data = f.read()
    total = len(data)
    outside = total - section_raw_sizes(data).get('.rsrc', 0)
    rows = [('total', total, TOTAL_BUDGET), ('outside .rsrc', outside, OUTSIDE_RSRC_BUDGET)]
    over = False
    for label, size, budget in rows:
        print(f'{os.path.basename(args.launcher)} {label}: {size} bytes '
              f'({size / 1024:.1f} KiB), budget {budget // 1024} KiB, '
              f'{size / budget:.2f} of budget')
        over = over or size > budget
    if args.check and over:
        print('over budget')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
