#!/usr/bin/env python3
"""Writes the data of the game's drawn UI components: the menu background scene and the images
of the arrow, the gauge needle and the colour picker's cursors.

    ui_comps.py ../../data            writes the files below into the data tree
    ui_comps.py --list ../../data     prints the paths it writes (under the data tree)

Files:
  defs/menu.def                 the scene: its model and the model's shaders, in part order
  models/menu/scene.qsm         ground, a hall, a loading dock; bone "truck0" where the truck
                                stands (the trailer hangs behind it); part "camera" (flag 64:
                                geometry brought up to date on demand) whose vertices, in order,
                                are the camera's closed path around the origin
  models/menu/*.shd             the scene's shaders
  shaders/ui/arrow.shd, .png    the arrow head: 16 x 32, the tip at the top
  shaders/ui/needle.shd, .png   a gauge needle: 8 x 64, turning point 4 texels above its foot
  shaders/ui/needle_cruise.shd, .png   the cruise speed's needle: 6 x 64, blue, turning point
                                4 texels above its foot
  shaders/ui/needle_small.shd, .png    the needle of the small dials: 6 x 40, turning point 3
                                texels above its foot
  shaders/ui/dial.shd, .png     a dial's face, 128 x 128: a dark disc with a ring and ticks over
                                its upper half, where the needles sweep from -90 to 90 degrees
                                about its centre
  shaders/ui/cursor_hue.shd, .png, cursor_sv.shd, .png   the colour picker's cursors
  shaders/ui/star.shd, .png     a five-pointed star, 32 x 32, white: the markup's ratings
                                (prestige) draw it lit and faint
  shaders/ui/map/arrow_gps.shd, .png   the area map's arrow of the player's truck, 32 x 32,
                                pointing up (the image's top is the truck's front), amber with a
                                dark rim
"""

import math
import os
import struct
import sys
import zlib

from truck import Model, fmt


def png(width, height, pixel):
    """An RGBA PNG of pixel(x, y) -> (r, g, b, a), rows from the top."""
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def arrow_pixel(x, y):
    # A head 16 wide and 32 long pointing up: inside when |x - 7.5| <= y / 4.
    return (255, 255, 255, 255) if abs(x - 7.5) <= (y + 1) / 4.0 else (0, 0, 0, 0)


def needle_pixel(x, y):
    return (230, 40, 30, 255) if 2 <= x <= 5 else (0, 0, 0, 0)


def cruise_needle_pixel(x, y):
    return (60, 140, 255, 255) if 2 <= x <= 3 else (0, 0, 0, 0)


def small_needle_pixel(x, y):
    return (240, 120, 30, 255) if 2 <= x <= 3 else (0, 0, 0, 0)


def dial_pixel(x, y):
    # Centre (63.5, 63.5), y down: the disc is dark and faint, the upper half carries a ring and
    # a tick every 15 degrees (longer every 45 degrees).
    dx, dy = x - 63.5, 63.5 - y
    r = math.hypot(dx, dy)
    if r > 62.5:
        return (0, 0, 0, 0)
    if dy >= -2:
        if 58.5 <= r <= 61.5:
            return (230, 230, 230, 255)
        angle = math.degrees(math.atan2(dx, dy))  # 0 straight up, +90 right
        nearest = round(angle / 15.0) * 15.0
        major = int(nearest) % 45 == 0
        across = abs(math.radians(angle - nearest)) * r
        if -90 <= nearest <= 90 and across <= (1.6 if major else 1.0) and \
                (44 if major else 50) <= r <= 58.5:
            return (230, 230, 230, 255)
    return (16, 20, 28, 170)


def star_pixel(x, y):
    # A five-pointed star about the centre (15.5, 16.5), one point straight up; inside by the
    # even-odd rule over its ten corners (outer radius 15, inner 6).
    corners = []
    for k in range(10):
        r = 15.0 if k % 2 == 0 else 6.0
        a = math.radians(90 - 36 * k)
        corners.append((15.5 + r * math.cos(a), 16.5 - r * math.sin(a)))
    px, py = x + 0.5, y + 0.5
    inside = False
    for i in range(10):
        (x0, y0), (x1, y1) = corners[i - 1], corners[i]
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return (255, 255, 255, 255) if inside else (0, 0, 0, 0)


def gps_arrow_pixel(x, y):
    # An arrowhead pointing up: inside when |x - 15.5| <= (y - 1) / 2 above its notch; a dark
    # rim of two pixels round an amber body.
    px, py = x + 0.5, y + 0.5

    def inside(grow):
        if py < 2 - grow or py > 30 + grow:
            return False
        half = (py - 2) * 0.5 + grow
        notch = (py - 20) * 1.2 - grow if py > 20 else -1
        d = abs(px - 16.0)
        return d <= half and d >= notch
    if inside(0.0):
        return (255, 200, 40, 255)
    if inside(2.0):
        return (40, 30, 10, 255)
    return (0, 0, 0, 0)


def frame_pixel(width, height):
    def pixel(x, y):
        edge = x in (0, width - 1) or y in (0, height - 1)
        return (255, 255, 255, 255) if edge else (0, 0, 0, 0)
    return pixel


def shader(texture, width, height, comment):
    return (f"# {comment} (written by tools/datagen/ui_comps.py)\nshader {{\n  normals = 0\n"
            f"  texture = {texture}\n  width = {width}\n  height = {height}\n"
            f"  colour = FFFFFFFF\n}}\n")


def flat_shader(colour, comment):
    return (f"# {comment} (written by tools/datagen/ui_comps.py)\nshader {{\n  normals = 1\n"
            f"  colour = {colour}\n}}\n")


CAMERA_POINTS = 16
CAMERA_RADIUS = 1500.0
CAMERA_HEIGHT = 420.0


def scene_text():
    model = Model()
    model.box("ground", (-4000, -10, -4000), (4000, 0, 4000))
    model.box("hall", (-1800, 0, -2600), (1800, 900, -1900))
    model.box("dock", (-900, 0, -1900), (900, 120, -1500))
    part = model.part("camera")
    _, vertices, _ = part
    for k in range(CAMERA_POINTS):
        a = 2 * math.pi * k / CAMERA_POINTS
        p = (CAMERA_RADIUS * math.cos(a), CAMERA_HEIGHT, CAMERA_RADIUS * math.sin(a))
        vertices.append((p, (0, 1, 0), (0, 0)))
    model.bone("truck0", (0, 0, -300))
    text = model.text("menu background scene").replace(
        "# menu background scene (written by tools/datagen/truck.py)",
        "# menu background scene (written by tools/datagen/ui_comps.py)")
    return text.replace("part camera\n", "part camera 64\n")


def files():
    out = {}
    out["defs/menu.def"] = (
        "# The scene behind the menus (written by tools/datagen/ui_comps.py)\nmenu {\n"
        "  model = /models/menu/scene.qsm\n  shader0 = /models/menu/ground.shd\n"
        "  shader1 = /models/menu/hall.shd\n  shader2 = /models/menu/dock.shd\n}\n")
    out["models/menu/scene.qsm"] = scene_text()
    out["models/menu/ground.shd"] = flat_shader("FF5A6B4A", "menu scene ground")
    out["models/menu/hall.shd"] = flat_shader("FF8A8A96", "menu scene hall")
    out["models/menu/dock.shd"] = flat_shader("FF6A5040", "menu scene dock")
    images = {
        "arrow": (16, 32, arrow_pixel, "arrow head"),
        "needle": (8, 64, needle_pixel, "gauge needle"),
        "needle_cruise": (6, 64, cruise_needle_pixel, "cruise speed needle"),
        "needle_small": (6, 40, small_needle_pixel, "small dial needle"),
        "dial": (128, 128, dial_pixel, "gauge dial"),
        "cursor_hue": (40, 8, frame_pixel(40, 8), "colour picker hue cursor"),
        "cursor_sv": (12, 12, frame_pixel(12, 12), "colour picker field cursor"),
        "star": (32, 32, star_pixel, "rating star"),
        "map/arrow_gps": (32, 32, gps_arrow_pixel, "area map arrow of the player's truck"),
    }
    for name, (w, h, pixel, comment) in images.items():
        out[f"shaders/ui/{name}.png"] = png(w, h, pixel)
        out[f"shaders/ui/{name}.shd"] = shader(f"/shaders/ui/{name}.png", w, h, comment)
    return out


def write_tree(argv, made, usage):
    """Writes the files of `made` (path -> text or bytes) under the data tree given in argv, or
    with --list prints their paths."""
    listing = argv[1:2] == ["--list"]
    args = argv[2:] if listing else argv[1:]
    if len(args) != 1:
        sys.exit(usage)
    root = args[0]
    for path, content in sorted(made.items()):
        if listing:
            print(path)
            continue
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        data = content if isinstance(content, bytes) else content.encode("utf-8")
        with open(full, "wb") as f:
            f.write(data)


def main(argv):
    write_tree(argv, files(), __doc__)


if __name__ == "__main__":
    main(sys.argv)
