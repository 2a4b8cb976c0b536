#!/usr/bin/env python3
"""Parses app/resources/vindrel.ico back and checks its structure:

- ICONDIR: reserved 0, type 1 (icon), five entries;
- entries for 256, 48, 32, 24 and 16 pixels, in that order, one plane, 32 bits,
  each image inside the file and none overlapping;
- the 256 image is a PNG (signature, valid chunk CRCs, 256x256 8-bit RGBA) and
  is the same file as app/resources/vindrel.png;
- the other images are 32-bit BI_RGB DIBs (BITMAPINFOHEADER with doubled height)
  followed by a 1-bit AND mask whose set bits are exactly the fully transparent
  pixels.

Usage: python3 tools/check_ico.py [ICO [PNG]]. Prints one line per image and
exits non-zero on the first problem.
"""

import os
import struct
import sys
import zlib

EXPECTED_SIZES = (256, 48, 32, 24, 16)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Bad(Exception):
    pass


def need(cond, message):
    if not cond:
        raise Bad(message)


def check_png(blob, size):
    need(blob.startswith(PNG_SIGNATURE), "256 image does not start with the PNG signature")
    pos = len(PNG_SIGNATURE)
    kinds = []
    idat = b""
    while pos < len(blob):
        need(pos + 12 <= len(blob), "truncated PNG chunk")
        (length,) = struct.unpack_from(">I", blob, pos)
        kind = blob[pos + 4:pos + 8]
        data = blob[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", blob, pos + 8 + length)
        need(zlib.crc32(kind + data) & 0xFFFFFFFF == crc, "bad CRC in PNG chunk %r" % kind)
        kinds.append(kind)
        if kind == b"IHDR":
            w, h, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", data)
            need((w, h) == (size, size), "PNG is %dx%d" % (w, h))
            need((depth, colour) == (8, 6), "PNG is not 8-bit RGBA")
            need((comp, filt, interlace) == (0, 0, 0), "unexpected PNG compression/filter/interlace")
        elif kind == b"IDAT":
            idat += data
        pos += 12 + length
    need(kinds[0] == b"IHDR" and kinds[-1] == b"IEND", "PNG chunk order is wrong")
    raw = zlib.decompress(idat)
    need(len(raw) == size * (1 + 4 * size), "PNG pixel data has the wrong length")


def check_dib(blob, size):
    need(len(blob) >= 40, "DIB shorter than its header")
    (bi_size, width, height, planes, bits, compression, image_size) = struct.unpack_from(
        "<IiiHHII", blob, 0)
    need(bi_size == 40, "header is not a BITMAPINFOHEADER (%d)" % bi_size)
    need(width == size and height == 2 * size, "DIB is %dx%d, want %dx%d"
         % (width, height, size, 2 * size))
    need(planes == 1 and bits == 32 and compression == 0, "DIB is not 32-bit BI_RGB")
    stride = ((size + 31) // 32) * 4
    xor_len, and_len = size * size * 4, stride * size
    need(len(blob) == 40 + xor_len + and_len, "DIB has %d bytes, want %d"
         % (len(blob), 40 + xor_len + and_len))
    need(image_size in (0, xor_len + and_len), "biSizeImage is %d" % image_size)
    xor = blob[40:40 + xor_len]
    mask = blob[40 + xor_len:]
    opaque = 0
    for row in range(size):
        for col in range(size):
            alpha = xor[(row * size + col) * 4 + 3]
            bit = (mask[row * stride + col // 8] >> (7 - col % 8)) & 1
            need(bit == (1 if alpha == 0 else 0),
                 "AND mask disagrees with alpha at row %d column %d" % (row, col))
            opaque += alpha == 255
    need(opaque > 0, "image has no opaque pixel")


def check(ico_path, png_path):
    with open(ico_path, "rb") as f:
        data = f.read()
    need(len(data) >= 6, "file shorter than ICONDIR")
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    need(reserved == 0 and kind == 1, "not an icon file (reserved %d, type %d)" % (reserved, kind))
    need(count == len(EXPECTED_SIZES), "%d images, want %d" % (count, len(EXPECTED_SIZES)))
    need(len(data) >= 6 + 16 * count, "directory is truncated")
    spans = []
    for n, size in enumerate(EXPECTED_SIZES):
        w, h, colours, res, planes, bits, length, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * n)
        w, h = w or 256, h or 256
        need((w, h) == (size, size), "entry %d is %dx%d, want %dx%d" % (n, w, h, size, size))
        need(colours == 0 and res == 0, "entry %d: colour count/reserved not 0" % n)
        need(planes == 1 and bits == 32, "entry %d: %d planes, %d bits" % (n, planes, bits))
        need(offset >= 6 + 16 * count and offset + length <= len(data),
             "entry %d lies outside the file" % n)
        blob = data[offset:offset + length]
        if size == 256:
            check_png(blob, size)
            with open(png_path, "rb") as f:
                need(f.read() == blob, "256 image differs from %s" % png_path)
            form = "PNG"
        else:
            check_dib(blob, size)
            form = "DIB + AND mask"
        spans.append((offset, offset + length))
        print("%3d x %-3d 32-bit %-14s offset %6d, %6d bytes" % (size, size, form, offset, length))
    spans.sort()
    for (_, end), (start, _) in zip(spans, spans[1:]):
        need(end <= start, "images overlap")
    print("OK: %s (%d bytes)" % (ico_path, len(data)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    res = os.path.join(here, "..", "app", "resources")
    ico = sys.argv[1] if len(sys.argv) > 1 else os.path.join(res, "vindrel.ico")
    png = sys.argv[2] if len(sys.argv) > 2 else os.path.join(res, "vindrel.png")
    try:
        check(ico, png)
    except Bad as e:
        print("FAIL: %s: %s" % (ico, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
