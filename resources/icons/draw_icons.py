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


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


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
    # two chain links joined: open the device
    "link": [(union(ring(11, 16, 8, 5), ring(21, 16, 8, 5)), BLUE)],
    # two chain links apart with a red break between them: close the device
    "unlink": [(union(ring(8, 16, 6.5, 3.5), ring(24, 16, 6.5, 3.5)), GREY),
               (union(polygon([(14, 5), (16, 5), (18, 11), (16, 11)]), polygon([(14, 21), (16, 21), (18, 27), (16, 27)])),
                RED)],
    # a door frame with an arrow leaving it to the right
    "logout": [(minus(rect(3, 3, 19, 29), rect(7, 7, 19, 25)), GREY),
               (polygon([(10, 14), (21, 14), (21, 9), (29, 16), (21, 23), (21, 18), (10, 18)]), RED)],
    # an adapter box with an empty slot: no adapter configured
    "deviceEmpty": [(minus(rect(3, 8, 29, 24), rect(6, 11, 26, 21)), GREY),
                    (union(rect(9, 24, 12, 28), rect(20, 24, 23, 28)), GREY)],
    # the same adapter box with its slot filled: the adapter is configured
    "deviceFull": [(minus(rect(3, 8, 29, 24), rect(6, 11, 26, 21)), GREY),
                   (union(rect(9, 24, 12, 28), rect(20, 24, 23, 28)), GREY),
                   (rect(8, 13, 24, 19), GREEN)],
    # a record dot in a ring: start capturing
    "start_cap": [(ring(16, 16, 14, 11), GREY), (circle(16, 16, 8), RED)],
    # a target with cross hairs: calibrate the encoder
    "calibration": [(union(ring(16, 16, 13, 10), ring(16, 16, 6, 4)), BLUE),
                    (union(rect(15, 1, 17, 31), rect(1, 15, 31, 17)), DARK_BLUE)],
    # three sliders: device configuration
    "config": [(union(rect(4, 7, 28, 9), rect(4, 15, 28, 17), rect(4, 23, 28, 25)), GREY),
               (union(circle(10, 8, 3.5), circle(21, 16, 3.5), circle(13, 24, 3.5)), BLUE)],
    # a list with a small cog: the data-list sender
    "list-settings": [(union(rect(3, 6, 22, 9), rect(3, 13, 22, 16), rect(3, 20, 14, 23)), GREY),
                      (union(circle(23, 23, 5), rect(22, 15, 24, 31), rect(15, 22, 31, 24)), BLUE),
                      (circle(23, 23, 2), WHITE)],
    # a sheet with an arrow leaving it to the right: export
    "export": [(minus(rect(4, 3, 20, 29), rect(7, 6, 17, 26)), GREY),
               (polygon([(11, 14), (22, 14), (22, 9), (30, 16), (22, 23), (22, 18), (11, 18)]), GREEN)],
    # a sheet with an arrow coming into it from the right: import
    "import": [(minus(rect(4, 3, 20, 29), rect(7, 6, 17, 26)), GREY),
               (polygon([(30, 14), (19, 14), (19, 9), (11, 16), (19, 23), (19, 18), (30, 18)]), BLUE)],
    # a gauge with its needle to the right: channel occupancy
    "speed-up": [(minus(circle(16, 20, 14), union(circle(16, 20, 11), rect(0, 21, 32, 32))), GREY),
                 (polygon([(15, 21), (24, 10), (26, 12), (17, 23)]), RED), (circle(16, 22, 3), DARK_BLUE)],
    # a paper plane in a blue disc: the window's icon
    "send": [(circle(16, 16, 15), BLUE), (polygon([(7, 15), (25, 8), (20, 25), (15, 18)]), WHITE)],
    # nothing at all: a picture label's blank picture
    "transparent": [],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        write_png(os.path.join(here, name + ".png"), render(layers))
