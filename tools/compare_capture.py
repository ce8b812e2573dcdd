#!/usr/bin/env python3
"""Compares a window capture (an X window dump, as xwd writes it) with frame images.

    compare_capture.py CAPTURE.xwd IMAGE.png [IMAGE.png ...]

Prints, for each image, "<image> <mean difference> <share of pixels off>": the mean absolute
difference of the red, green and blue values (0 to 255) over the image, and the share of pixels
whose largest channel difference is above 24. The capture must hold the image's size (the window
shows the frame at its own size); a capture of another size is an error.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_pixel import read_png  # noqa: E402


def read_xwd(path):
    """Width, height and rows of (r, g, b) tuples of a 24- or 32-bit TrueColor window dump."""
    data = open(path, "rb").read()
    if len(data) < 100:
        sys.exit("%s: no window dump" % path)
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, _format, _depth, width, height, _xoffset, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask,
     _bits_rgb, _entries, ncolours) = fields[:20]
    if version != 7 or bits_per_pixel not in (24, 32):
        sys.exit("%s: only version 7 dumps of 24 or 32 bits a pixel" % path)
    pos = header_size + 12 * ncolours
    step = bits_per_pixel // 8

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[pos + y * bytes_per_line:pos + y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            raw = line[x * step:(x + 1) * step]
            value = int.from_bytes(raw, "little" if byte_order == 0 else "big")
            row.append((channel(value, red_mask), channel(value, green_mask),
                        channel(value, blue_mask)))
        rows.append(row)
    return width, height, rows


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    width, height, capture = read_xwd(sys.argv[1])
    for path in sys.argv[2:]:
        w, h, step, rows = read_png(path)
        if (w, h) != (width, height):
            sys.exit("%s is %dx%d, the capture %dx%d" % (path, w, h, width, height))
        total, off = 0, 0
        for y in range(h):
            for x in range(w):
                a, b = capture[y][x], rows[y][x * step:x * step + 3]
                d = [abs(a[i] - b[i]) for i in range(3)]
                total += sum(d)
                off += max(d) > 24
        print("%s %.2f %.4f" % (path, total / (3.0 * w * h), off / float(w * h)))


if __name__ == "__main__":
    main()
