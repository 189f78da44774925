#!/usr/bin/env python3
"""Opens a BMP with Pillow and compares its pixels with a rectangle of a
screen image file (the graphics stand-in's format: "TSCR", width, height,
stride, pixel format, then rows of stride RGBA pixels).

    bmp_check.py SCREEN BMP UPPER_X UPPER_Y LOWER_X LOWER_Y

Exits 0 when the decoded image has the rectangle's size and every pixel's
red, green and blue equal the screen's; prints the first difference and
exits 1 otherwise.
"""
import struct
import sys

from PIL import Image


def main():
    screen_path, bmp_path = sys.argv[1], sys.argv[2]
    ux, uy, lx, ly = (int(a) for a in sys.argv[3:7])
    with open(screen_path, "rb") as f:
        magic, width, height, stride, fmt = struct.unpack("<4sIIIi", f.read(20))
        pixels = f.read()
    if magic != b"TSCR" or fmt != 1:
        sys.exit(f"{screen_path}: not an RGBA screen image")

    with Image.open(bmp_path) as img:
        img.load()
        if img.format != "BMP":
            sys.exit(f"{bmp_path}: decoded as {img.format}")
        want = (lx - ux + 1, ly - uy + 1)
        if img.size != want:
            sys.exit(f"{bmp_path}: size {img.size}, rectangle {want}")
        rgb = img.convert("RGB")
        for y in range(want[1]):
            for x in range(want[0]):
                at = ((uy + y) * stride + ux + x) * 4
                expected = tuple(pixels[at:at + 3])
                got = rgb.getpixel((x, y))
                if got != expected:
                    sys.exit(f"{bmp_path}: pixel ({x}, {y}) is {got}, screen ({ux + x}, {uy + y}) "
                             f"is {expected}")
    print(f"{bmp_path}: {want[0]} x {want[1]} pixels match the screen")


if __name__ == "__main__":
    main()
