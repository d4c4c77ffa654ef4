#!/usr/bin/env python3
"""Draws the program icon and writes it as a Windows .ico file.

The picture, an open yellow box with a zip fastener down its front and a green
arrow rising out of it, is described once on a 32-unit grid and rasterised at
32x32 and 16x16. Both images use the 16 standard VGA colours, 4 bits a pixel,
with an AND mask for the transparent background: what every Windows since 3.0
shows without conversion.

    make_icon.py OUT.ico            write the icon
    make_icon.py --preview OUT.ppm  write both images, enlarged, for a look
"""
import struct
import sys

# The standard 16-colour palette, in index order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREEN, OLIVE, NAVY, SILVER, GREY, LIME, YELLOW, WHITE = 0, 2, 3, 4, 7, 8, 10, 11, 15
CLEAR = None

# Shapes painted in order: (polygon on the 32-unit grid, fill, outline).
SHAPES = [
    # The inside of the box, seen through its open top.
    ([(6, 10), (26, 10), (28, 15), (4, 15)], OLIVE, BLACK),
    # The open flaps.
    ([(0, 9), (9, 8), (13, 15), (3, 15)], YELLOW, BLACK),
    ([(32, 9), (23, 8), (19, 15), (29, 15)], YELLOW, BLACK),
    # The arrow leaving the box.
    ([(16, 0), (25, 9), (20, 9), (20, 18), (12, 18), (12, 9), (7, 9)], LIME, DARK_GREEN),
    # The front.
    ([(3, 14), (29, 14), (29, 31), (3, 31)], YELLOW, BLACK),
    # Its shaded side.
    ([(24, 15), (28, 15), (28, 30), (24, 30)], OLIVE, None),
]


def inside(polygon, x, y):
    """Even-odd test of the point against the polygon."""
    hit = False
    n = len(polygon)
    for i in range(n):
        (x1, y1), (x2, y2) = polygon[i], polygon[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def render(size):
    scale = 32.0 / size
    pixels = [[CLEAR] * size for _ in range(size)]
    for polygon, fill, outline in SHAPES:
        mask = [[inside(polygon, (x + 0.5) * scale, (y + 0.5) * scale) for x in range(size)]
                for y in range(size)]
        for y in range(size):
            for x in range(size):
                if not mask[y][x]:
                    continue
                edge = any(not (0 <= x + dx < size and 0 <= y + dy < size and mask[y + dy][x + dx])
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                pixels[y][x] = outline if edge and outline is not None else fill
    # The zip fastener down the middle of the front, its teeth alternating,
    # and its pull near the top.
    top, bottom = int(17 / scale), int(30 / scale)
    middle = size // 2
    for y in range(top, bottom):
        left = (y - top) % 2 == 0
        pixels[y][middle - 1] = GREY if left else SILVER
        pixels[y][middle] = SILVER if left else GREY
    pull = max(1, size // 16)
    for y in range(top, top + 2 * pull):
        for x in range(middle - pull, middle + pull):
            pixels[y][x] = NAVY
    return pixels


def bitmap(pixels):
    """One icon image: header, palette, 4-bit colour rows, then the AND mask;
    rows bottom-up and padded to four bytes."""
    size = len(pixels)
    colour_rows, mask_rows = [], []
    for row in reversed(pixels):
        nibbles = [0 if p is CLEAR else p for p in row]
        data = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour_rows.append(data + b"\0" * (-len(data) % 4))
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is CLEAR else 0)
        data = bits.to_bytes(size // 8, "big")
        mask_rows.append(data + b"\0" * (-len(data) % 4))
    colour, mask = b"".join(colour_rows), b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + colour + mask


def icon_file(sizes=(32, 16)):
    images = [bitmap(render(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def preview(path, zoom=8):
    """Both images side by side on a checked background, as a binary PPM."""
    images = [render(32), render(16)]
    width = (32 + 16 + 3) * zoom
    height = 34 * zoom
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            x, y = px // zoom, py // zoom
            colour = None
            if 1 <= y < 33 and 1 <= x < 33:
                colour = images[0][y - 1][x - 1]
            elif 1 <= y < 17 and 34 <= x < 50:
                colour = images[1][y - 1][x - 34]
            if colour is None:
                shade = 0xE0 if (x + y) % 2 else 0xF8
                row += bytes((shade, shade, shade))
            else:
                row += bytes(PALETTE[colour])
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height) + b"".join(rows))


def main(argv):
    if len(argv) == 3 and argv[1] == "--preview":
        preview(argv[2])
    elif len(argv) == 2:
        with open(argv[1], "wb") as f:
            f.write(icon_file())
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
