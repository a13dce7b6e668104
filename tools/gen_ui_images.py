#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes app/ui_image_data.cpp: the program's small pictures as complete 4-bit BMP files.

Usage: tools/gen_ui_images.py [output.cpp]     (default: app/ui_image_data.cpp)

The pictures are drawn here from rectangles: the program's 32 x 32 window icon (a PC/XT with
its monitor showing the A> prompt) and the three toolbar buttons (Start, Pause, Stop) on magenta,
and three sets of twelve drive indicators (floppy drive, hard disk, cartridge) on the light grey
that the indicators draw transparent. An indicator's index chooses its lever, lamp and fill:

    index  lever  lamp    body            index  lever  lamp    body
    0      down   green   plain           6      down   white   filled white
    1      aside  red     plain           7      aside  white   filled white
    2      down   white   plain           8      down   red     plain
    3      aside  white   plain           9      down   yellow  plain
    4      down   green   filled green    10     down   red     filled red
    5      aside  red     filled red      11     down   yellow  filled yellow

The floppy drive shows a diskette in its slot for the indices with an image open (all but 2, 3,
6 and 7).
"""
import os
import struct
import sys

# Colours as 0xRRGGBB.
BLACK = 0x040204
DARK_GREY = 0x444644
MID_GREY = 0x646664
GREY = 0x848684
LIGHT_GREY = 0xA4A2A4
BACKGROUND = 0xC4C6C4
WHITE = 0xFCFEFC
GREEN = 0x04FE04
RED = 0xFC0204
YELLOW = 0xFCFE04
MAGENTA = 0xFC02FC
ARROW_GREEN = 0x04AA54
PAUSE_BLUE = 0x0402FC
STOP_RED = 0x9C0204
CASE = 0xD4CCAC
CASE_SHADOW = 0x9C9474
SCREEN = 0x042C14

INDICATOR_WIDTH = 47
INDICATOR_HEIGHT = 16
INDICATOR_COUNT = 12


class Picture:
    """A width x height picture of colours, (0, 0) at the top left."""

    def __init__(self, width, height, background):
        self.width = width
        self.height = height
        self.pixels = [[background] * width for _ in range(height)]

    def fill(self, x0, y0, x1, y1, colour):
        """Fills the rectangle with both corners included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.pixels[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.fill(x0, y0, x1, y0, colour)
        self.fill(x0, y1, x1, y1, colour)
        self.fill(x0, y0, x0, y1, colour)
        self.fill(x1, y0, x1, y1, colour)

    def replace_inside(self, x0, y0, x1, y1, old, new):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if self.pixels[y][x] == old:
                    self.pixels[y][x] = new

    def bmp(self, palette):
        """The picture as a BMP file of 4 bits per pixel with a 16-entry palette."""
        assert len(palette) <= 16
        palette = list(palette) + [BLACK] * (16 - len(palette))
        index = {}
        for i, colour in enumerate(palette):
            index.setdefault(colour, i)
        row_bytes = ((self.width * 4 + 31) // 32) * 4
        rows = bytearray()
        for y in reversed(range(self.height)):
            row = bytearray(row_bytes)
            for x in range(self.width):
                value = index[self.pixels[y][x]]
                row[x // 2] |= value << 4 if x % 2 == 0 else value
            rows += row
        offset = 14 + 40 + 16 * 4
        size = offset + len(rows)
        header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 4, 0, 0, 0, 0, 16, 16)
        colours = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                           for c in palette)
        return header + info + colours + bytes(rows)


BUTTON_PALETTE = [MAGENTA, BLACK, ARROW_GREEN, PAUSE_BLUE, GREY, STOP_RED]


def start_picture():
    """A green block arrow pointing right, its head the right half, shadowed lower right."""
    picture = Picture(15, 14, MAGENTA)

    def arrow(dx, dy, colour):
        picture.fill(0 + dx, 4 + dy, 5 + dx, 8 + dy, colour)
        for d in range(7):
            picture.fill(6 + d + dx, d + dy, 6 + d + dx, 12 - d + dy, colour)

    arrow(1, 1, BLACK)
    arrow(0, 0, ARROW_GREEN)
    return picture


def pause_picture():
    """Two blue bars, each with a grey shadow to its right and below."""
    picture = Picture(13, 15, MAGENTA)
    for x in (1, 7):
        picture.fill(x + 1, 2, x + 4, 13, GREY)
        picture.fill(x, 1, x + 3, 12, PAUSE_BLUE)
    return picture


def stop_picture():
    """A dark red square with a black shadow along its right and bottom edges."""
    picture = Picture(14, 13, MAGENTA)
    picture.fill(2, 1, 12, 11, BLACK)
    picture.fill(1, 0, 11, 10, STOP_RED)
    return picture


ICON_SIZE = 32
ICON_PALETTE = [MAGENTA, BLACK, CASE, CASE_SHADOW, SCREEN, GREEN, DARK_GREY, GREY, RED]

# The prompt's characters, 3 x 5 pixels each.
GLYPHS = {
    "A": [".#.", "#.#", "###", "#.#", "#.#"],
    ">": ["#..", ".#.", "..#", ".#.", "#.."],
}


def icon_picture():
    """A PC/XT: the monitor with the green A> prompt and its cursor on the system unit, whose
    front holds two floppy drives and a red power lamp."""
    picture = Picture(ICON_SIZE, ICON_SIZE, MAGENTA)

    def case(x0, y0, x1, y1):
        picture.fill(x0, y0, x1, y1, CASE)
        picture.fill(x0 + 1, y1 - 1, x1 - 1, y1 - 1, CASE_SHADOW)
        picture.fill(x1 - 1, y0 + 1, x1 - 1, y1 - 1, CASE_SHADOW)
        picture.frame(x0, y0, x1, y1, BLACK)

    # The monitor, its screen in a dark bezel, and the prompt.
    case(4, 1, 27, 19)
    picture.frame(7, 3, 24, 16, DARK_GREY)
    picture.fill(8, 4, 23, 15, SCREEN)
    x = 10
    for char in "A>":
        for dy, row in enumerate(GLYPHS[char]):
            for dx, mark in enumerate(row):
                if mark == "#":
                    picture.fill(x + dx, 7 + dy, x + dx, 7 + dy, GREEN)
        x += 4
    picture.fill(18, 11, 20, 11, GREEN)
    # The stand, then the system unit with its two drives and the lamp.
    picture.fill(12, 20, 19, 20, CASE_SHADOW)
    case(1, 21, 30, 30)
    for y in (23, 26):
        picture.fill(15, y, 27, y + 1, GREY)
        picture.fill(16, y, 26, y, BLACK)
    picture.fill(4, 27, 5, 27, RED)
    return picture


INDICATOR_PALETTE = [BACKGROUND, BLACK, DARK_GREY, MID_GREY, GREY, LIGHT_GREY, WHITE, GREEN, RED,
                     YELLOW]

LAMPS = [GREEN, RED, WHITE, WHITE, GREEN, RED, WHITE, WHITE, RED, YELLOW, RED, YELLOW]
LEVER_DOWN = [True, False, True, False, True, False, True, False, True, True, True, True]
FILLED = [False, False, False, False, True, True, True, True, False, False, True, True]
IMAGE_OPEN = [True, True, False, False, True, True, False, False, True, True, True, True]

# Where every set puts its lamp (inside a black frame) and its lever's pivot.
LAMP = (4, 4, 7, 6)
PIVOT_X = 30
PIVOT_Y = 3


def lamp(picture, colour):
    x0, y0, x1, y1 = LAMP
    picture.frame(x0 - 1, y0 - 1, x1 + 1, y1 + 1, BLACK)
    picture.fill(x0, y0, x1, y1, colour)


def lever(picture, down):
    """Turned down across the front, or turned aside to the right and lying flat."""
    if down:
        picture.fill(PIVOT_X, PIVOT_Y, PIVOT_X + 2, PIVOT_Y + 10, MID_GREY)
        picture.fill(PIVOT_X, PIVOT_Y, PIVOT_X, PIVOT_Y + 10, LIGHT_GREY)
        picture.fill(PIVOT_X + 3, PIVOT_Y + 1, PIVOT_X + 3, PIVOT_Y + 11, BLACK)
    else:
        picture.fill(PIVOT_X, PIVOT_Y, PIVOT_X + 12, PIVOT_Y + 2, MID_GREY)
        picture.fill(PIVOT_X, PIVOT_Y, PIVOT_X + 12, PIVOT_Y, LIGHT_GREY)
        picture.fill(PIVOT_X + 1, PIVOT_Y + 3, PIVOT_X + 13, PIVOT_Y + 3, BLACK)
    picture.fill(PIVOT_X + 1, PIVOT_Y + 1, PIVOT_X + 1, PIVOT_Y + 1, BLACK)


def indicator(body, outline, index):
    """One picture of a set: the body, then the fill, the lamp and the lever over it."""
    picture = Picture(INDICATOR_WIDTH, INDICATOR_HEIGHT, BACKGROUND)
    body(picture, index)
    if FILLED[index]:
        x0, y0, x1, y1 = outline
        picture.replace_inside(x0 + 1, y0 + 1, x1 - 1, y1 - 1, BACKGROUND, LAMPS[index])
    lamp(picture, LAMPS[index])
    lever(picture, LEVER_DOWN[index])
    return picture


FLOPPY_OUTLINE = (0, 1, 46, 14)


def floppy_body(picture, index):
    """A 5.25-inch drive front: black frame, a dark slot with the diskette while one is in."""
    picture.frame(*FLOPPY_OUTLINE, BLACK)
    picture.fill(1, 13, 45, 13, GREY)
    picture.fill(10, 7, 40, 10, DARK_GREY)
    picture.fill(10, 7, 40, 7, BLACK)
    if IMAGE_OPEN[index]:
        picture.fill(12, 8, 38, 9, BLACK)
        picture.fill(13, 9, 37, 9, MID_GREY)


HARD_DISK_OUTLINE = (0, 1, 46, 14)


def hard_disk_body(picture, index):
    """A panel with a line across it and rows of ventilation dots below the line."""
    picture.frame(*HARD_DISK_OUTLINE, DARK_GREY)
    picture.fill(1, 14, 46, 14, BLACK)
    picture.fill(46, 1, 46, 14, BLACK)
    picture.fill(10, 7, 44, 7, GREY)
    picture.fill(10, 8, 44, 8, WHITE)
    for y in (10, 12):
        for x in range(11, 28, 3):
            picture.fill(x, y, x, y, BLACK)


CARTRIDGE_OUTLINE = (1, 3, 45, 12)


def cartridge_body(picture, index):
    """A chip: a body with pins along its top and bottom and three rows of markings."""
    for x in range(3, 45, 4):
        picture.fill(x, 1, x + 1, 2, GREY)
        picture.fill(x, 13, x + 1, 14, GREY)
    picture.frame(*CARTRIDGE_OUTLINE, BLACK)
    for y in (5, 7, 9):
        for x in range(11, 27, 5):
            picture.fill(x, y, x + 3, y, MID_GREY)


def indicator_set(body, outline):
    return [indicator(body, outline, i).bmp(INDICATOR_PALETTE) for i in range(INDICATOR_COUNT)]


HEADER = """\
// SPDX-License-Identifier: GPL-2.0-or-later
// Generated by tools/gen_ui_images.py; do not edit by hand.
#include "app/ui_image_data.h"

namespace app::image_data {
"""

FOOTER = """
}  // namespace app::image_data
"""


def array_text(data, indent):
    lines = []
    for start in range(0, len(data), 16):
        chunk = data[start:start + 16]
        lines.append(indent + ", ".join(f"0x{b:02X}" for b in chunk) + ",")
    return "\n".join(lines)


def single(name, data):
    return (f"\nconst uint8_t {name}[{len(data)}] = {{\n" + array_text(data, "    ") + "\n};\n")


def sets(name, pictures):
    body = []
    for i, data in enumerate(pictures):
        body.append(f"    {{  // {i}\n" + array_text(data, "        ") + "\n    },")
    return (f"\nconst uint8_t {name}[kIndicatorImageCount][kIndicatorImageBytes] = {{\n" +
            "\n".join(body) + "\n};\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app", "ui_image_data.cpp")
    icon = icon_picture().bmp(ICON_PALETTE)
    assert len(icon) == 630
    start = start_picture().bmp(BUTTON_PALETTE)
    pause = pause_picture().bmp(BUTTON_PALETTE)
    stop = stop_picture().bmp(BUTTON_PALETTE)
    assert (len(start), len(pause), len(stop)) == (230, 238, 222)
    floppy = indicator_set(floppy_body, FLOPPY_OUTLINE)
    hard_disk = indicator_set(hard_disk_body, HARD_DISK_OUTLINE)
    cartridge = indicator_set(cartridge_body, CARTRIDGE_OUTLINE)
    assert all(len(p) == 502 for p in floppy + hard_disk + cartridge)
    text = (HEADER + single("kIconBmp", icon) + single("kStartBmp", start) + single("kPauseBmp", pause) +
            single("kStopBmp", stop) + sets("kFloppyIndicatorBmp", floppy) +
            sets("kHardDiskIndicatorBmp", hard_disk) +
            sets("kCartridgeIndicatorBmp", cartridge) + FOOTER)
    with open(output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
