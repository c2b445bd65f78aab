#!/usr/bin/env python3
"""Maintainer's script: writes chart/dejavu_sans.cpp, the advance widths of DejaVu Sans
(Debian's fonts-dejavu-core) for the characters a chart's labels hold, so that the chart
knows how wide a label is without a font at run time. Reads the TrueType file's cmap
(format 4), hmtx, hhea and head tables; the same font always gives the same bytes.

    tools/make-font-widths.py [/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf]
"""
import struct
import sys

path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
font = open(path, "rb").read()
count = struct.unpack(">H", font[4:6])[0]
tables = {}
for i in range(count):
    tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
    tables[tag.decode()] = font[offset:offset + length]

units = struct.unpack(">H", tables["head"][18:20])[0]
ascender, descender = struct.unpack(">hh", tables["hhea"][4:8])
metrics = struct.unpack(">H", tables["hhea"][34:36])[0]
hmtx = tables["hmtx"]
advance = [struct.unpack(">H", hmtx[4 * i:4 * i + 2])[0] for i in range(metrics)]

cmap = tables["cmap"]
glyph_of = {}
for i in range(struct.unpack(">H", cmap[2:4])[0]):
    platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
    if (platform, encoding) not in ((3, 1), (0, 3)) or struct.unpack(">H", cmap[offset:offset + 2])[0] != 4:
        continue
    sub = cmap[offset:]
    segments = struct.unpack(">H", sub[6:8])[0] // 2
    ends = struct.unpack(">%dH" % segments, sub[14:14 + 2 * segments])
    starts = struct.unpack(">%dH" % segments, sub[16 + 2 * segments:16 + 4 * segments])
    deltas = struct.unpack(">%dh" % segments, sub[16 + 4 * segments:16 + 6 * segments])
    range_at = 16 + 6 * segments
    ranges = struct.unpack(">%dH" % segments, sub[range_at:range_at + 2 * segments])
    for s in range(segments):
        for c in range(starts[s], ends[s] + 1):
            if c == 0xFFFF:
                continue
            if ranges[s] == 0:
                g = (c + deltas[s]) & 0xFFFF
            else:
                at = range_at + 2 * s + ranges[s] + 2 * (c - starts[s])
                g = struct.unpack(">H", sub[at:at + 2])[0]
                if g:
                    g = (g + deltas[s]) & 0xFFFF
            if g:
                glyph_of[c] = g
    break

# Printable ASCII, Latin-1 and Latin Extended-A: every letter of the names the tables hold.
chars = [c for c in list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) if c in glyph_of]
width = lambda c: advance[min(glyph_of[c], metrics - 1)]

out = sys.stdout
out.write("""// The advance widths of DejaVu Sans, in its units (%d to the em), by code point: written by
// tools/make-font-widths.py from the font of Debian's fonts-dejavu-core. The font's
// licence (Bitstream Vera) is in debian/copyright; the font itself is not shipped.
#include "chart/dejavu_sans.h"

#include <algorithm>
#include <iterator>

namespace puntamov::chart {

namespace {

struct Advance {
  char32_t code;
  unsigned short width;
};

// clang-format off
constexpr Advance kAdvances[] = {
""" % units)
row = []
for c in chars:
    row.append("{0x%X, %d}," % (c, width(c)))
    if len(row) == 6:
        out.write("    " + " ".join(row) + "\n")
        row = []
if row:
    out.write("    " + " ".join(row) + "\n")
out.write("""};
// clang-format on

// A character the table lacks counts as wide as the widest of the table, so that a label
// never seems shorter than it is.
constexpr unsigned short kFallback = %d;

}  // namespace

const FontMetrics kDejaVuSans = {%d, %d, %d};

double advance_units(char32_t code) {
  const auto* end = std::end(kAdvances);
  const auto* at = std::lower_bound(std::begin(kAdvances), end, code,
                                    [](const Advance& a, char32_t c) { return a.code < c; });
  return at != end && at->code == code ? at->width : kFallback;
}

}  // namespace puntamov::chart
""" % (max(width(c) for c in chars), units, ascender, -descender))
