#!/usr/bin/env python3
"""Writes the hedge that stands beside the maps' roads where their verges end.

    roadside.py ../../data            writes the files below into the data tree
    roadside.py --list ../../data     prints the paths it writes (under the data tree)

Files:
  models/railings/hedge.qsm         the repeated piece: a hedge 130 high, part "hedge" drawn and
                                    part "coll" its collision, both one box open at its ends (so
                                    that each piece's start is the piece before's end)
  models/railings/hedge_end.qsm     the first and the last piece: the same box closed at its ends
  shaders/railings/hedge.shd        its colour

A railing's pieces are laid along a road with their x outward from the road's edge (a road
template's outermost vertex), each as long as a section of the road template. The hedge stands
from 740 to 1000 out of the edge (11.9 m to 14.5 m from the middle of a two-lane road) and so
encloses the wall that the road's collision raises where its terrain ends (900 out at its foot,
800 at its top): a truck meets the hedge it sees, from the road and from the open ground beyond.
Units are centimetres, y up.
"""

import sys

from truck import Model
from ui_comps import write_tree

INNER, OUTER, HEIGHT, LENGTH = 740, 1000, 130, 1000


def panel(model, name):
    """The hedge's face towards the road, its back and its top, open at both ends. A piece's
    start is the piece before's end: the loader pairs each vertex at the start with the vertex at
    the end that has its x, y and a texture coordinate, so every long side of every face carries
    its own first coordinate (the second is 0 at the start and 1 at the end) and no vertex pairs
    with another face's."""
    part = next((p for p in model.parts if p[0] == name), None) or model.part(name)
    _, vertices, triangles = part
    faces = [((INNER, 0), (INNER, HEIGHT), (-1, 0, 0)),   # the face towards the road
             ((OUTER, HEIGHT), (OUTER, 0), (1, 0, 0)),    # the back
             ((INNER, HEIGHT), (OUTER, HEIGHT), (0, 1, 0))]  # the top
    for k, (p0, p1, normal) in enumerate(faces):
        base = len(vertices)
        u0, u1 = 0.1 * (2 * k + 1), 0.1 * (2 * k + 2)
        for (x, y), z, uv in ((p0, 0, (u0, 0)), (p1, 0, (u1, 0)), (p1, LENGTH, (u1, 1)),
                              (p0, LENGTH, (u0, 1))):
            vertices.append(((x, y, z), normal, uv))
        # Wound to face the way of the normal, as Model.box lays its faces.
        triangles.append((base, base + 2, base + 1))
        triangles.append((base, base + 3, base + 2))


def hedge(closed):
    model = Model()
    for name in ("hedge", "coll"):
        if closed:
            model.box(name, (INNER, 0, 0), (OUTER, HEIGHT, LENGTH))
        else:
            panel(model, name)
    title = "a hedge beside a road" + (", closed at its ends" if closed else "")
    return model.text(title).replace("(written by tools/datagen/truck.py)",
                                     "(written by tools/datagen/roadside.py)")


def files():
    return {
        "models/railings/hedge.qsm": hedge(False),
        "models/railings/hedge_end.qsm": hedge(True),
        "shaders/railings/hedge.shd": ("# a hedge beside a road (written by "
                                       "tools/datagen/roadside.py)\nshader {\n  normals = 1\n"
                                       "  colour = FF2F5A28\n}\n"),
    }


def main(argv):
    write_tree(argv, files(), __doc__)


if __name__ == "__main__":
    main(sys.argv)
