#!/usr/bin/env python3
"""Writes a road map file (.mbd, version 5) from a readable JSON description.

    mbd.py maps/tavenor.json ../../data/maps/tavenor.mbd

This writer is kept apart from the module's own: it lays the records out from the byte offsets
of the format (every value a little-endian 32-bit word), so a slip in either shows up as a
mismatch when the module reads the generated file and writes it back.

The description is one JSON object. Every record field has a default, so a description names
only what matters. Keys (all optional):
  semaphore_count   int
  start             [x, y, z]
  nodes             [{position, direction, back_edge, forward_edge, back_kind, forward_kind,
                      flags, road_name}]
  aux_nodes         [{position, direction, edges: [a, b], reserved}]
  edges             [{kind, bounds, model, look, nodes, fields, flags, length, noise_row,
                      road_number, first_sign, semaphore, stamp_group}]
  aux_edges         [{bounds, model, shader, nodes: [a, b], reserved, length}]
  signs             [{model, edge, offset, boards, first_text, second_text, position}]
  city_blocks       [{outline: [[x, y, z] ...], second (normals), pairs (texture coordinates),
                      background, look, seed}]
  free_items        [{model, look, position, rotation, flags, bounds}]
  stamps            [{stamp, shader, x, y}]
  misc_items        [{type, points, vectors, values, speed, model, look, state, instance_word,
                      flags, bounds}]
Edge kinds may be given by name: city_road, road, fork, cross, prefab. Edge `fields` is a list
of 16 values or an object from slot name (or number) to value; floats are stored as floats.
`flags` of an edge fills slot 14. `bounds` is either an object {reserved, min, max} with five
values per side (axes x, y, z, (x+z)/2, (x-z)/2), or absent: then an edge's bounds enclose its
nodes widened by `pad` (default 800 across, 200 up and down), an item's its position(s).
An edge's `length` defaults to the distance between its first two nodes (0 for junctions).
"""

import json
import math
import struct
import sys

VERSION = 5
EMPTY_MIN = 3.37e38
EMPTY_MAX = -3.37e38

KINDS = {"city_road": 0, "road": 1, "fork": 2, "cross": 3, "prefab": 4}

FIELD_SLOTS = {
    "right_railing_model": 0, "right_railing_shader": 1, "left_profile": 2, "left_base_shader": 3,
    "left_quads": 4, "left_coefficient": 5, "left_vegetation": 6, "left_railing_model": 7,
    "left_railing_shader": 8, "right_profile": 9, "right_base_shader": 10, "right_quads": 11,
    "right_coefficient": 12, "right_vegetation": 13, "flags": 14, "centre": 15,
    "left_block": 2, "left_lamps": 6, "right_block": 9, "right_lamps": 13, "sidewalk": 15,
    "shipper": 6, "light0": 0, "light1": 1, "light2": 2, "light3": 3, "use_lights": 4,
    "origin": 15,
}


class Out:
    def __init__(self):
        self.parts = []

    def i32(self, v):
        self.parts.append(struct.pack("<i", int(v)))

    def u32(self, v):
        self.parts.append(struct.pack("<I", int(v) & 0xFFFFFFFF))

    def f32(self, v):
        self.parts.append(struct.pack("<f", float(v)))

    def word(self, v):
        """A slot that holds either an integer or a float."""
        if isinstance(v, float):
            self.f32(v)
        else:
            self.i32(v)

    def vec(self, v):
        for c in v:
            self.f32(c)

    def zero(self, n):
        self.parts.append(b"\0" * n)

    def size(self):
        return sum(len(p) for p in self.parts)

    def data(self):
        return b"".join(self.parts)


def five_axes(points, pad_xz=0.0, pad_y=0.0):
    """Minima and maxima on x, y, z, (x+z)/2, (x-z)/2 of the points widened by the pads."""
    lo = [math.inf] * 5
    hi = [-math.inf] * 5
    for x, y, z in points:
        for dx in (-pad_xz, pad_xz):
            for dz in (-pad_xz, pad_xz):
                for dy in (-pad_y, pad_y):
                    px, py, pz = x + dx, y + dy, z + dz
                    vals = (px, py, pz, (px + pz) / 2, (px - pz) / 2)
                    lo = [min(a, b) for a, b in zip(lo, vals)]
                    hi = [max(a, b) for a, b in zip(hi, vals)]
    return {"reserved": [0, 0], "min": lo, "max": hi}


def put_bounds(out, b):
    start = out.size()
    if b is None:
        b = {"min": [EMPTY_MIN] * 5, "max": [EMPTY_MAX] * 5}
    reserved = b.get("reserved", [0, 0])
    out.u32(reserved[0])                       # 0
    out.u32(reserved[1])                       # 4
    for v in b["min"]:                         # 8: x, y, z, (x+z)/2, (x-z)/2
        out.f32(v)
    for v in b["max"]:                         # 28
        out.f32(v)
    assert out.size() - start == 48


def put_node(out, n):
    start = out.size()
    out.vec(n.get("position", [0, 0, 0]))      # 0
    out.vec(n.get("direction", [0, 0, 0]))     # 12
    out.i32(n.get("back_edge", -1))            # 24
    out.i32(n.get("forward_edge", -1))         # 28
    out.i32(n.get("back_kind", 1))             # 32
    out.i32(n.get("forward_kind", 1))          # 36
    out.u32(n.get("flags", 0))                 # 40
    out.i32(n.get("road_name", -1))            # 44
    assert out.size() - start == 48


def put_aux_node(out, n):
    start = out.size()
    out.vec(n.get("position", [0, 0, 0]))      # 0
    out.vec(n.get("direction", [0, 0, 0]))     # 12
    edges = n.get("edges", [-1, -1])
    out.i32(edges[0])                          # 24
    out.i32(edges[1])                          # 28
    out.i32(n.get("reserved", 0))              # 32
    assert out.size() - start == 36


def edge_fields(e):
    fields = [0] * 16
    given = e.get("fields", [])
    if isinstance(given, list):
        fields[:len(given)] = given
    else:
        for key, value in given.items():
            slot = FIELD_SLOTS[key] if key in FIELD_SLOTS else int(key)
            fields[slot] = value
    if "flags" in e:
        fields[14] = e["flags"]
    return fields


def put_edge(out, e, nodes):
    start = out.size()
    kind = e.get("kind", 1)
    kind = KINDS.get(kind, kind)
    ends = e.get("nodes", [])
    node_ids = list(ends) + [-1] * (4 - len(ends))
    positions = [nodes[i]["position"] for i in ends if i >= 0]
    bounds = e.get("bounds")
    if bounds is None and positions:
        pad = e.get("pad", [800.0, 200.0])
        bounds = five_axes(positions, pad[0], pad[1])
    length = e.get("length")
    if length is None:
        length = math.dist(positions[0], positions[1]) if kind in (0, 1) and len(positions) >= 2 else 0.0
    out.i32(kind)                              # 0
    put_bounds(out, bounds)                    # 4
    out.i32(e.get("model", 0))                 # 52
    out.i32(e.get("look", 0))                  # 56
    for i in node_ids:                         # 60
        out.i32(i)
    for v in edge_fields(e):                   # 76
        out.word(v)
    out.f32(length)                            # 140
    out.i32(e.get("noise_row", 0))             # 144
    out.i32(e.get("road_number", -1))          # 148
    out.i32(e.get("first_sign", -1))           # 152
    out.i32(e.get("semaphore", -1))            # 156
    out.i32(e.get("stamp_group", -1))          # 160
    assert out.size() - start == 164


def put_aux_edge(out, e, aux_nodes):
    start = out.size()
    ends = e.get("nodes", [-1, -1])
    positions = [aux_nodes[i]["position"] for i in ends if i >= 0]
    bounds = e.get("bounds")
    if bounds is None and positions:
        bounds = five_axes(positions, 50.0, 600.0)
    length = e.get("length")
    if length is None:
        length = math.dist(positions[0], positions[1]) if len(positions) == 2 else 0.0
    put_bounds(out, bounds)                    # 0
    out.i32(e.get("model", -1))                # 48
    out.i32(e.get("shader", -1))               # 52
    out.i32(ends[0])                           # 56
    out.i32(ends[1])                           # 60
    out.i32(e.get("reserved", 0))              # 64
    out.f32(length)                            # 68
    assert out.size() - start == 72


def put_sign(out, s):
    start = out.size()
    out.i32(s.get("model", 0))                 # 0
    out.i32(s.get("edge", -1))                 # 4
    out.i32(s.get("offset", 0))                # 8
    out.u32(s.get("boards", 0))                # 12: the packed board word comes fourth
    for v in s.get("first_text", [-1, -1, -1]):    # 16
        out.i32(v)
    for v in s.get("second_text", [-1, -1, -1]):   # 28
        out.i32(v)
    out.f32(s.get("position", 0.0))            # 40
    assert out.size() - start == 44


def put_city_block(out, b):
    start = out.size()
    outline = b.get("outline", [])
    assert len(outline) <= 14, "a city block keeps at most 14 outline points"
    second = b.get("second", [])
    pairs = b.get("pairs", [])
    out.i32(b.get("point_count", len(outline)))       # 0
    for i in range(16):                               # 4: 16 points, the last two reserved zero
        out.vec(outline[i] if i < len(outline) else [0, 0, 0])
    for i in range(16):                               # 196
        out.vec(second[i] if i < len(second) else [0, 0, 0])
    for i in range(16):                               # 388: texture coordinates as floats
        pair = pairs[i] if i < len(pairs) else [0, 0]
        out.word(pair[0])
        out.word(pair[1])
    out.i32(b.get("background", -1))                  # 516
    out.i32(b.get("look", 0))                         # 520
    out.i32(b.get("seed", 0))                         # 524
    assert out.size() - start == 528


def put_free_item(out, f):
    start = out.size()
    position = f.get("position", [0, 0, 0])
    bounds = f.get("bounds") or five_axes([position], 200.0, 200.0)
    out.i32(f.get("model", 0))                 # 0
    out.i32(f.get("look", 0))                  # 4
    out.vec(position)                          # 8
    out.vec(f.get("rotation", [0, 0, 0]))      # 20
    out.u32(f.get("flags", 0))                 # 32
    put_bounds(out, bounds)                    # 36
    assert out.size() - start == 84


def put_stamp(out, s):
    start = out.size()
    out.i32(s.get("stamp", -1))                # 0
    out.i32(s.get("shader", -1))               # 4
    out.i32(s.get("x", 0))                     # 8
    out.i32(s.get("y", 0))                     # 12
    assert out.size() - start == 16


def put_misc_item(out, m):
    start = out.size()
    points = m.get("points", [])
    vectors = m.get("vectors", [])
    values = m.get("values", [])
    bounds = m.get("bounds")
    if bounds is None and points:
        bounds = five_axes(points, 0.0, 300.0)
    out.i32(m.get("type", 0))                  # 0
    for i in range(4):                         # 4
        out.vec(points[i] if i < len(points) else [0, 0, 0])
    for i in range(4):                         # 52
        out.vec(vectors[i] if i < len(vectors) else [0, 0, 0])
    for i in range(3):                         # 100
        out.i32(values[i] if i < len(values) else 0)
    out.u32(m.get("speed", 0))                 # 112
    out.i32(m.get("model", 0))                 # 116
    out.i32(m.get("look", 0))                  # 120
    out.u32(m.get("state", 0))                 # 124
    out.u32(m.get("instance_word", 0))         # 128
    out.u32(m.get("flags", 0))                 # 132
    put_bounds(out, bounds)                    # 136
    assert out.size() - start == 184


def build(desc):
    out = Out()
    nodes = desc.get("nodes", [])
    aux_nodes = desc.get("aux_nodes", [])
    stamps = desc.get("stamps", [])
    assert len(stamps) % 4 == 0, "stamps come in groups of four"
    out.i32(VERSION)
    out.i32(desc.get("semaphore_count", 0))
    sections = [
        (nodes, put_node),
        (aux_nodes, put_aux_node),
        (desc.get("edges", []), lambda o, e: put_edge(o, e, nodes)),
        (desc.get("aux_edges", []), lambda o, e: put_aux_edge(o, e, aux_nodes)),
        (desc.get("signs", []), put_sign),
        (desc.get("city_blocks", []), put_city_block),
        (desc.get("free_items", []), put_free_item),
        (stamps, put_stamp),
        (desc.get("misc_items", []), put_misc_item),
    ]
    for records, put in sections:
        out.i32(len(records))
        for record in records:
            put(out, record)
    out.vec(desc.get("start", [0, 0, 0]))
    return out.data()


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: mbd.py description.json out.mbd\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        desc = json.load(f)
    data = build(desc)
    with open(argv[2], "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (argv[2], len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
