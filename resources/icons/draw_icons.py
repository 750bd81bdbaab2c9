#!/usr/bin/env python3
"""Draws the project's toolbar icons (32 x 32 RGBA PNG) from plain shapes; run it after changing a shape.

Standard library only: shapes are filled on a 4x grid and averaged down for smooth edges.
"""
import os
import struct
import zlib

SIZE = 32
SS = 4  # samples per pixel along each axis


def inside_polygon(x, y, pts):
    hit = False
    j = len(pts) - 1
    for i, (xi, yi) in enumerate(pts):
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def polygon(pts):
    return lambda x, y: inside_polygon(x, y, pts)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def render(layers):
    """layers: list of (shape, (r, g, b)); later layers paint over earlier ones."""
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # PNG filter type: none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                row += bytes([round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / SS / SS)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) +
                chunk(b"IEND", b""))


BLUE = (33, 118, 210)
DARK_BLUE = (20, 70, 140)
YELLOW = (240, 180, 40)
GREEN = (46, 160, 67)
WHITE = (255, 255, 255)
GREY = (90, 100, 110)
RED = (210, 45, 45)

folder = union(polygon([(2, 7), (12, 7), (15, 10), (30, 10), (30, 27), (2, 27)]))
cloud = union(circle(11, 17, 6), circle(18, 13, 7.5), circle(24, 18, 5.5), rect(11, 17, 24, 23.5))

ICONS = {
    # a paper plane flying right
    "send-plane": [(polygon([(2, 14), (30, 3), (22, 29), (15, 19)]), BLUE),
                   (polygon([(15, 19), (30, 3), (13, 27)]), DARK_BLUE)],
    # a folder with an arrow pointing up
    "folder-upload": [(folder, YELLOW),
                      (polygon([(16, 11), (23, 18), (19, 18), (19, 25), (13, 25), (13, 18), (9, 18)]), WHITE)],
    # an arrow going down into a tray
    "install": [(polygon([(13, 2), (19, 2), (19, 13), (25, 13), (16, 22), (7, 13), (13, 13)]), GREEN),
                (polygon([(2, 18), (6, 18), (6, 25), (26, 25), (26, 18), (30, 18), (30, 30), (2, 30)]), GREY)],
    # a cloud with an arrow pointing down
    "download-cloud": [(cloud, BLUE),
                       (polygon([(14, 11), (18, 11), (18, 19), (22, 19), (16, 26), (10, 19), (14, 19)]), WHITE)],
    # a folder with a small cloud on it
    "folder-cloud": [(folder, YELLOW),
                     (union(circle(12, 20, 3.5), circle(17, 17.5, 4.5), circle(21, 20.5, 3), rect(12, 20, 21, 23.5)),
                      WHITE)],
    # a passed check: a green disc with a white tick
    "normal": [(circle(16, 16, 14), GREEN),
               (polygon([(8, 16), (11, 13), (14, 17), (22, 9), (25, 12), (14, 23)]), WHITE)],
    # a fault: a red disc with a white cross
    "error": [(circle(16, 16, 14), RED),
              (union(polygon([(9, 12), (12, 9), (23, 20), (20, 23)]), polygon([(20, 9), (23, 12), (12, 23), (9, 20)])),
               WHITE)],
    # a plus sign
    "add": [(union(rect(14, 5, 18, 27), rect(5, 14, 27, 18)), GREEN)],
    # a minus sign
    "subtract": [(rect(5, 14, 27, 18), GREY)],
    # arrows up and down
    "arrow-up": [(polygon([(16, 4), (27, 16), (20, 16), (20, 28), (12, 28), (12, 16), (5, 16)]), BLUE)],
    "arrow-down": [(polygon([(16, 28), (27, 16), (20, 16), (20, 4), (12, 4), (12, 16), (5, 16)]), BLUE)],
    # a waste bin
    "delete-bin": [(union(rect(6, 6, 26, 9), rect(12, 3, 20, 6), polygon([(8, 10), (24, 10), (22, 29), (10, 29)])), GREY),
                   (union(rect(12, 13, 13.5, 26), rect(18.5, 13, 20, 26)), WHITE)],
    # play and pause
    "play": [(polygon([(8, 4), (27, 16), (8, 28)]), GREEN)],
    "pause": [(union(rect(8, 5, 13, 27), rect(19, 5, 24, 27)), YELLOW)],
    # a circular arrow
    "reset": [(lambda x, y: 64 <= (x - 16) ** 2 + (y - 17) ** 2 <= 144 and not (x > 16 and y < 17), BLUE),
              (polygon([(16, 0), (24, 5), (16, 10)]), BLUE)],
    # a cog wheel
    "settings": [(union(circle(16, 16, 9), *[rect(14, 2, 18, 30), rect(2, 14, 30, 18),
                  polygon([(6, 8), (8, 6), (26, 24), (24, 26)]), polygon([(24, 6), (26, 8), (8, 26), (6, 24)])]), GREY),
                 (circle(16, 16, 4), WHITE)],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        write_png(os.path.join(here, name + ".png"), render(layers))
