#!/usr/bin/env python3
"""Writes the data of the notebook's pages that is no window script: the country map picture, the
flag, tooltip box and check-glow shaders, a portrait shader per driver of the economy and the
notebook's music.

    notebook.py economy.json ../../data          writes the files below into the data tree
    notebook.py --list economy.json ../../data   prints the paths it writes (under the data tree)

Files:
  shaders/ui/country_map.shd, .png   the routes page's map picture, 512 x 256: land and sea
  shaders/ui/flag.shd, desktop.shd, check_glow.shd   flat shaders of the flags, the tooltip box
                                     and the glow of a checked button
  shaders/ui/icons/driver/<imgs>     one flat shader per driver "imgs" of economy.json
  music/Notebook Theme.ogg           a silent stand-in track of 40 seconds
"""

import json
import os
import sys

from ui_comps import png

HEADER = "# Written by tools/datagen/notebook.py"


def flat_shader(colour, comment):
    return "\n".join([HEADER + ": " + comment, "shader {", "  texture = /shaders/ui/white.png",
                      "  normals = 0", "  width = 1", "  height = 1",
                      "  colour = %s" % colour, "}"]) + "\n"


def map_pixel(x, y):
    # An island: land inside an ellipse, sea around it.
    dx = (x - 256) / 240.0
    dy = (y - 128) / 118.0
    if dx * dx + dy * dy < 1.0:
        return (118, 150, 84, 255)
    return (58, 96, 150, 255)


def files(desc):
    out = {}
    out["shaders/ui/country_map.png"] = png(512, 256, map_pixel)
    out["shaders/ui/country_map.shd"] = "\n".join([
        HEADER + ": the country map of the routes page", "shader {",
        "  texture = /shaders/ui/country_map.png", "  normals = 0", "  width = 512",
        "  height = 256", "  colour = FFFFFFFF", "}"]) + "\n"
    out["shaders/ui/flag.shd"] = flat_shader("FFFFFFFF", "a city's flag, coloured by its markup")
    out["shaders/ui/desktop.shd"] = flat_shader("E0202830", "the box under a tooltip")
    out["shaders/ui/check_glow.shd"] = flat_shader("80FFE070", "the glow of a checked button")
    for driver in desc["drivers"].values():
        out["shaders/ui/icons/driver/%s" % driver["imgs"]] = flat_shader(
            "FFC8A080", "the portrait of %s" % driver["name"])
    out["music/Notebook Theme.ogg"] = b"SNDSTUB 40\n"
    return out


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv[1:] if a != "--list"]
    if len(args) != 2:
        sys.stderr.write("usage: notebook.py [--list] economy.json data_dir\n")
        return 2
    with open(args[0], encoding="utf-8") as f:
        desc = json.load(f)
    for path, content in sorted(files(desc).items()):
        if listing:
            print(path)
            continue
        target = os.path.join(args[1], path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
