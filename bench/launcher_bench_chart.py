#!/usr/bin/env python3
"""Draws the launcher benchmark's summary as a small SVG chart.

usage: launcher_bench_chart.py SUMMARY_TSV OUTPUT_SVG CAPTION

SUMMARY_TSV holds lines "set, variant, median, minimum, maximum" (ms) and
further columns, as launcher_bench_driver writes them. One group of bars per set: each bar is a
variant's median relative to NSIS with zlib on that set (1.0), its whisker
the variant's minimum to maximum on the same scale, its label the median in
milliseconds.
"""
import sys
from xml.sax.saxutils import escape

SHOWN = [  # variant, colour
    ("launcher", "#1f77b4"),
    ("lower bound", "#9ecae1"),
    ("I/O floor", "#dadaeb"),
    ("zlib -Os", "#ff7f0e"),
    ("libdeflate dispatch", "#2ca02c"),
    ("zstd launcher", "#9467bd"),
    ("NSIS zlib", "#7f7f7f"),
    ("NSIS LZMA", "#c7c7c7"),
]
SET_TITLES = {"startup": "start-up", "a": "set a (~5 MB)", "b": "set b (~60 MB)",
              "c": "set c (~400 MB)", "many": "1,000 × 4 KiB"}
BAR, GAP, GROUP_GAP, TITLE = 14, 3, 12, 18
LEFT, PLOT, RIGHT = 130, 440, 110


def main():
    summary, output, caption = sys.argv[1:4]
    rows = {}
    order = []
    for line in open(summary):
        name, variant, median, low, high = line.rstrip("\n").split("\t")[:5]
        if name not in rows:
            rows[name] = {}
            order.append(name)
        rows[name][variant] = (float(median), float(low), float(high))
    scale_max = 1.0
    for name in order:
        base = rows[name]["NSIS zlib"][0]
        for variant, _ in SHOWN:
            if variant in rows[name]:
                scale_max = max(scale_max, rows[name][variant][2] / base)
    scale_max = min(scale_max, 3.0)
    x = lambda ratio: LEFT + PLOT * min(ratio, scale_max) / scale_max

    group_height = TITLE + len(SHOWN) * (BAR + GAP) + GROUP_GAP
    top = 46
    height = top + len(order) * group_height + 40
    width = LEFT + PLOT + RIGHT
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="11">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="8" y="16" font-size="12" font-weight="bold">Start to installer start, relative to '
           f'NSIS with zlib (bar: median; line: min to max)</text>',
           f'<text x="8" y="32" fill="#555">{escape(caption)}</text>']
    for tick in [t / 2 for t in range(0, int(scale_max * 2) + 1)]:
        out.append(f'<line x1="{x(tick):.1f}" y1="{top - 4}" x2="{x(tick):.1f}" '
                   f'y2="{height - 34}" stroke="#ddd"/>')
        out.append(f'<text x="{x(tick):.1f}" y="{height - 22}" text-anchor="middle">{tick:g}</text>')
    y = top
    for name in order:
        base = rows[name]["NSIS zlib"][0]
        out.append(f'<text x="8" y="{y + TITLE - 6}" font-weight="bold">'
                   f'{escape(SET_TITLES.get(name, name))}</text>')
        y += TITLE
        for variant, colour in SHOWN:
            if variant not in rows[name]:
                continue
            median, low, high = rows[name][variant]
            out.append(f'<text x="{LEFT - 6}" y="{y + BAR - 3}" text-anchor="end" fill="#333" '
                       f'font-size="10">{escape(variant)}</text>')
            out.append(f'<rect x="{LEFT}" y="{y}" width="{x(median / base) - LEFT:.1f}" height="{BAR}" '
                       f'fill="{colour}"/>')
            mid = y + BAR / 2
            out.append(f'<line x1="{x(low / base):.1f}" y1="{mid}" x2="{x(high / base):.1f}" y2="{mid}" '
                       f'stroke="black" stroke-width="1"/>')
            label_x = max(x(median / base), x(high / base)) + 4
            out.append(f'<text x="{label_x:.1f}" y="{y + BAR - 3}" font-size="10">'
                       f'{median:,.0f} ms ({median / base:.2f})</text>')
            y += BAR + GAP
        y += GROUP_GAP
    out.append('</svg>')
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
