#!/usr/bin/env python3
"""Writes a prefab template (binary prefab file, version 3, and its text def file) from JSON.

    prefab.py prefabs/cross.json ../../data/prefabs/cross.pfb

The def file goes beside the output with the extension "def" (cross.pfb -> cross.def). This
writer is kept apart from the module's reader: it lays the records out from the byte offsets of
the format (little-endian, no padding), so a slip in either shows up when the module loads the
generated file.

The description is one JSON object; every key is optional:
  version          int (default 3; other values make a file the module must refuse)
  visual_parts     [{name, shader, positions, normals, uvs, indices} | {name, shader, quad}]
                   quad: [x0, z0, x1, z1, y] makes a flat rectangle facing up (4 vertices, 6
                   indices, texture coordinates by 1/1000 of x and z)
  collision_parts  [{type (1-4), reserved, positions, indices} | {type, quad}]
  nodes            [{position, profiles: [[heights], [heights]]}]; a profile shorter than 32
                   heights repeats its last value (empty: zeros)
  curves           [{name, starts, start_tangents, ends, end_tangents, lengths} |
                    {name, line: [[x, y, z], [x, y, z]], pieces} |
                    {name, path: [[x, y, z] ...], directions: [[x, y, z] ...]}]
                   line: straight pieces from the first to the second point, unit tangents;
                   path: one piece between each two points, bending from the direction at
                   one point to the direction at the next (unit tangents, lengths measured
                   along the bend as the module draws it)
  signs            [{name, position, rotation}]
  points           [[x, y, z]]
  docks, lights    [{position, rotation}]
  def              object written as the def file: plain keys become "key = value" lines (lists
                   are joined with ';', points with blanks), "curves" and "signs" become
                   `curve` and `sign` children with their own keys; a curve's "outN" type
                   puts the leaving car into lane N + 1 of the next road, while its "output"
                   list picks the node it leaves through, so on the one-lane roads of our maps
                   every leaving curve is "out0"
"""

import json
import math
import os
import struct
import sys

HEIGHTS = 32


class Out:
    def __init__(self):
        self.parts = []

    def i32(self, v):
        self.parts.append(struct.pack("<i", int(v)))

    def u16(self, v):
        self.parts.append(struct.pack("<H", int(v)))

    def f32(self, v):
        self.parts.append(struct.pack("<f", float(v)))

    def vec(self, v, n=3):
        if len(v) != n:
            raise ValueError(f"expected {n} values, got {v}")
        for x in v:
            self.f32(x)

    def name(self, text, size):
        raw = text.encode("ascii")
        if len(raw) >= size:
            raise ValueError(f"name {text!r} does not fit {size} bytes")
        self.parts.append(raw + b"\0" * (size - len(raw)))

    def bytes(self):
        return b"".join(self.parts)


def quad(x0, z0, x1, z1, y=0.0):
    positions = [[x0, y, z0], [x1, y, z0], [x1, y, z1], [x0, y, z1]]
    return {
        "positions": positions,
        "normals": [[0.0, 1.0, 0.0]] * 4,
        "uvs": [[p[0] / 1000.0, p[2] / 1000.0] for p in positions],
        "indices": [0, 2, 1, 0, 3, 2],
    }


def line_curve(a, b, pieces):
    d = [b[i] - a[i] for i in range(3)]
    total = math.sqrt(sum(x * x for x in d))
    unit = [x / total for x in d] if total > 0 else [0.0, 0.0, 0.0]
    starts, ends = [], []
    for k in range(pieces):
        starts.append([a[i] + d[i] * k / pieces for i in range(3)])
        ends.append([a[i] + d[i] * (k + 1) / pieces for i in range(3)])
    return {
        "starts": starts,
        "start_tangents": [unit] * pieces,
        "ends": ends,
        "end_tangents": [unit] * pieces,
        "lengths": [total / pieces] * pieces,
    }


def path_curve(points, directions):
    if len(points) < 2 or len(directions) != len(points):
        raise ValueError("a path needs two points or more and a direction at each")
    units = []
    for d in directions:
        length = math.sqrt(sum(x * x for x in d))
        if length == 0:
            raise ValueError("a path direction has no length")
        units.append([x / length for x in d])
    lengths = []
    for a, b, ta, tb in zip(points, points[1:], units, units[1:]):
        # The module bends a piece as smooth_curve(a, ta x L/3, b, tb x L/3) with L the stored
        # length: measure that bend, the chord first, until L settles.
        length = math.sqrt(sum((y - x) ** 2 for x, y in zip(a, b)))
        for _ in range(8):
            c1 = [x + t * length / 3 for x, t in zip(a, ta)]
            c2 = [x - t * length / 3 for x, t in zip(b, tb)]
            previous, measured = a, 0.0
            for k in range(1, 65):
                u = k / 64
                w = 1 - u
                q = [w * w * w * p0 + 3 * w * w * u * p1 + 3 * w * u * u * p2 + u * u * u * p3
                     for p0, p1, p2, p3 in zip(a, c1, c2, b)]
                measured += math.sqrt(sum((y - x) ** 2 for x, y in zip(previous, q)))
                previous = q
            length = measured
        lengths.append(length)
    return {
        "starts": points[:-1],
        "start_tangents": units[:-1],
        "ends": points[1:],
        "end_tangents": units[1:],
        "lengths": lengths,
    }


def expand_mesh(part):
    if "quad" in part:
        part = {**quad(*part["quad"]), **{k: v for k, v in part.items() if k != "quad"}}
    n = len(part["positions"])
    for i in part["indices"]:
        if not 0 <= i < n:
            raise ValueError(f"index {i} beyond {n} vertices")
    return part, n


def write_visual(out, part):
    part, n = expand_mesh(part)
    out.name(part.get("name", ""), 16)
    out.name(part.get("shader", ""), 16)
    out.i32(n)
    out.i32(len(part["indices"]))
    for p in part["positions"]:
        out.vec(p)
    for p in part.get("normals", [[0.0, 1.0, 0.0]] * n):
        out.vec(p)
    for uv in part.get("uvs", [[0.0, 0.0]] * n):
        out.vec(uv, 2)
    for i in part["indices"]:
        out.u16(i)


def write_collision(out, part):
    part, n = expand_mesh(part)
    out.i32(n)
    out.i32(len(part["indices"]))
    out.i32(part.get("type", 1))
    out.i32(part.get("reserved", 0))
    for p in part["positions"]:
        out.vec(p)
    for i in part["indices"]:
        out.u16(i)


def profile(values):
    values = list(values)
    if not values:
        return [0.0] * HEIGHTS
    if len(values) > HEIGHTS:
        raise ValueError("a profile holds at most 32 heights")
    return values + [values[-1]] * (HEIGHTS - len(values))


def write_curve(out, curve):
    if "line" in curve:
        curve = {**line_curve(curve["line"][0], curve["line"][1], curve.get("pieces", 1)), **curve}
    if "path" in curve:
        curve = {**path_curve(curve["path"], curve.get("directions", [])), **curve}
    n = len(curve["starts"])
    out.name(curve["name"], 16)
    out.i32(n)
    for key in ("starts", "start_tangents", "ends", "end_tangents"):
        if len(curve[key]) != n:
            raise ValueError(f"curve {curve['name']}: {key} needs {n} points")
        for p in curve[key]:
            out.vec(p)
    if len(curve["lengths"]) != n:
        raise ValueError(f"curve {curve['name']}: lengths needs {n} values")
    for v in curve["lengths"]:
        out.f32(v)


def write_locator(out, loc):
    out.vec(loc["position"])
    out.vec(loc.get("rotation", [0.0, 0.0, 0.0, 1.0]), 4)


def prefab_bytes(desc):
    out = Out()
    visuals = desc.get("visual_parts", [])
    colls = desc.get("collision_parts", [])
    nodes = desc.get("nodes", [])
    curves = desc.get("curves", [])
    signs = desc.get("signs", [])
    points = desc.get("points", [])
    docks = desc.get("docks", [])
    lights = desc.get("lights", [])
    out.i32(desc.get("version", 3))
    for n in (nodes, visuals, colls, curves, signs, points, docks, lights):
        out.i32(len(n))
    for part in visuals:
        write_visual(out, part)
    for part in colls:
        write_collision(out, part)
    for node in nodes:
        out.vec(node["position"])
        profiles = node.get("profiles", [[], []])
        for p in profiles:
            for h in profile(p):
                out.f32(h)
    for curve in curves:
        write_curve(out, curve)
    for sign in signs:
        out.name(sign["name"], 8)
        write_locator(out, sign)
    for p in points:
        out.vec(p)
    for loc in docks + lights:
        write_locator(out, loc)
    return out.bytes()


POINT_KEYS = ("gas_station", "service_station", "truck_stop", "weigh_station", "truck_dealer", "noweather")


def def_value(key, value):
    """A def line's value: points (service and no-weather keys) with blanks, other lists with ';'."""
    if isinstance(value, list):
        return (" " if key.startswith(POINT_KEYS) else ";").join(str(v) for v in value)
    return str(value)


def def_text(name, desc):
    lines = ["# Written by tools/datagen/prefab.py", f"{name} {{"]
    for key, value in desc.items():
        if key in ("curves", "signs"):
            continue
        lines.append(f"  {key} = {def_value(key, value)}")
    for child_key, child_name in (("curves", "curve"), ("signs", "sign")):
        for child in desc.get(child_key, []):
            lines.append(f"  {child_name} {{")
            for key, value in child.items():
                lines.append(f"    {key} = {def_value(key, value)}")
            lines.append("  }")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    with open(argv[1]) as f:
        desc = json.load(f)
    target = argv[2]
    with open(target, "wb") as f:
        f.write(prefab_bytes(desc))
    if "def" in desc:
        base = os.path.basename(target)[:-4]
        with open(target[:-3] + "def", "w") as f:
            f.write(def_text(base, desc["def"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
