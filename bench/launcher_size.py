#!/usr/bin/env python3
"""Prints the launcher stub's size, its size outside the resource section,
and both against the budget. With --check, exits 1 when over budget. The
zlib launcher's budget is the default; the zstd launcher's is given with
--total-kib 112 --outside-rsrc-kib 0 (none outside the resources)."""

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
    parser.add_argument('--total-kib', type=int, default=TOTAL_BUDGET // 1024)
    parser.add_argument('--outside-rsrc-kib', type=int, default=OUTSIDE_RSRC_BUDGET // 1024,
                        help='0 for no budget outside the resources')
    args = parser.parse_args()
    with open(args.launcher, 'rb') as f:
        data = f.read()
    total = len(data)
    outside = total - section_raw_sizes(data).get('.rsrc', 0)
    rows = [('total', total, args.total_kib * 1024),
            ('outside .rsrc', outside, args.outside_rsrc_kib * 1024)]
    over = False
    for label, size, budget in rows:
        line = f'{os.path.basename(args.launcher)} {label}: {size} bytes ({size / 1024:.1f} KiB)'
        if budget:
            line += f', budget {budget // 1024} KiB, {size / budget:.2f} of budget'
            over = over or size > budget
        print(line)
    if args.check and over:
        print('over budget')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
