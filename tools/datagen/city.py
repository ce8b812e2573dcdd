#!/usr/bin/env python3
"""Writes the models and shaders of the city blocks: a block of buildings with walls and roofs,
the buildings that line a block's edges, and the street lamp.

    city.py ../../data            writes the files below into the data tree
    city.py --list ../../data     prints the paths it writes (under the data tree)

Files:
  models/city/block.qsm         four buildings of different heights around a small yard: part 0
                                walls, part 1 roofs
  models/city/row_<n>.qsm       a building of a row along a block's edge: part 0 walls, part 1
                                roof, part 2 window bands
  models/city/lamp.qsm          a street lamp: part "post" (pole, arm and head), part "zcoll"
                                (the pole's collision box, inside the pole), bone "light0" in the
                                head
  shaders/city/roof.shd, roof_night.shd, windows.shd, windows_night.shd   by day and at night

The city look "downtown" has the block as its one model: the city-block builder stands it, unturned,
in the middle of the block (between its points 0 and 2) and builds no walls of collision around
the block. Its buildings keep 700 from the edges of a block of 4000 x 3200 (the small test map's),
leaving a front yard where the street lamps of a city road stand (1300 from the road's middle).

The look "streets" has the row buildings: the builder sets them one after another along each edge
of a block, each turned so that its -z runs along the edge and its +x into the block, stretched to
fill the edge, and closes the block with walls of collision 20 m high and 20 m deep inside each edge
(the block's outline wound so that the left of each edge, seen from above with north up, is
inside). A row building stands on z from -width to 0 (its width is its depth along z) and on x from
its front, 20 to 60 behind the edge, to 1800 in: the walls of collision stand at the edge, just in
front of every facade, and the buildings fill the 20 m behind it. Units are centimetres, y up.
"""

import sys

from truck import Model
from ui_comps import write_tree

# Buildings of the block: (x0, z0, x1, z1, height) about the block's middle.
BUILDINGS = [
    (-1300, -900, -150, -150, 2600),
    (150, -900, 1300, -150, 1300),
    (-1300, 150, -150, 900, 900),
    (150, 150, 1300, 900, 1600),
]


def block():
    model = Model()
    for x0, z0, x1, z1, height in BUILDINGS:
        model.box("walls", (x0, 0, z0), (x1, height, z1))
    # Each roof overhangs its walls by a ledge.
    for x0, z0, x1, z1, height in BUILDINGS:
        model.box("roof", (x0 - 20, height, z0 - 20), (x1 + 20, height + 60, z1 + 20))
    text = model.text("four buildings around a yard")
    return text.replace("(written by tools/datagen/truck.py)", "(written by tools/datagen/city.py)")


# Row buildings: (width along the edge, height, front setback).
ROW = [(1200, 900, 20), (1600, 1400, 40), (2000, 1800, 20), (2400, 1200, 60)]
ROW_DEPTH = 1800


def row_building(width, height, front):
    model = Model()
    model.box("walls", (front, 0, -width), (ROW_DEPTH, height, 0))
    model.box("roof", (front - 30, height, -width), (ROW_DEPTH, height + 50, 0))
    # A band of windows on each floor of the front, proud of the wall.
    for floor in range(1, int(height // 350) + 1):
        y = floor * 350 - 230
        model.box("windows", (front - 8, y, -width + 150), (front, y + 140, -150))
    text = model.text("a building of a city row, %d wide and %d high" % (width, height))
    return text.replace("(written by tools/datagen/truck.py)", "(written by tools/datagen/city.py)")


def lamp():
    model = Model()
    model.box("post", (-8, 0, -8), (8, 620, 8))        # the pole
    model.box("post", (-5, 600, 8), (5, 612, 150))     # the arm over the road
    model.box("post", (-22, 570, 125), (22, 600, 175))  # the head around the light
    # The collision box lies inside the pole: the lamp is drawn with all its parts.
    model.box("zcoll", (-7, 0, -7), (7, 615, 7))
    model.bone("light0", (0, 580, 150))
    text = model.text("a street lamp with one light and a collision post")
    return text.replace("(written by tools/datagen/truck.py)", "(written by tools/datagen/city.py)")


def shader(colour, comment):
    return (f"# {comment} (written by tools/datagen/city.py)\nshader {{\n  normals = 1\n"
            f"  colour = {colour}\n}}\n")


def files():
    out = {}
    out["models/city/block.qsm"] = block()
    for n, (width, height, front) in enumerate(ROW):
        out["models/city/row_%d.qsm" % n] = row_building(width, height, front)
    out["models/city/lamp.qsm"] = lamp()
    out["shaders/city/roof.shd"] = shader("FF6E4A3C", "city roofs by day")
    out["shaders/city/roof_night.shd"] = shader("FF372620", "city roofs at night")
    out["shaders/city/windows.shd"] = shader("FF40586E", "the window bands of city rows by day")
    out["shaders/city/windows_night.shd"] = shader("FFE8C870", "the window bands of city rows at night")
    return out


def main(argv):
    write_tree(argv, files(), __doc__)


if __name__ == "__main__":
    main(sys.argv)
