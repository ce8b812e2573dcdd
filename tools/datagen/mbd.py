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
  city_blocks       [{outline: [[x, y, z] ...], second, pairs, background, look, seed}]; second
                    (the ground's normal at each point) and pairs (its texture coordinates)
                    default to what the editor derives from the outline
  free_items        [{model, look, position, rotation, flags, bounds}]
  stamps            [{stamp, shader, x, y}]
  misc_items        [{type, points, vectors, values, speed, model, look, state, instance_word,
                      flags, bounds}]
  ground            {model, look, margin, height, rim: {model, look, model_file}}: prefab tiles
                    (prefab `model`, as wide as its first collision quad, each on a node of its
                    own) in a grid centred on the map's extent (its nodes, items and block
                    outlines) that covers it widened by margin, at the given height, after the
                    described nodes and edges; the rim model (a free item lying along x when
                    unturned) repeated along the grid's outer sides, after the described free
                    items
  dead_ends         {model, look, model_file, beyond}: a barrier beyond every node that has an
                    edge on one side and none on the other (not the node of a one-node prefab),
                    turned across the road and set `beyond` cm out; after the rim
  forks, crosses, prefabs  the junction descriptions (prefab.py's JSON) by model index, relative
                    to the map description; their curve counts size the semaphore blocks
Edge kinds may be given by name: city_road, road, fork, cross, prefab. Edge `fields` is a list
of 16 values or an object from slot name (or number) to value; floats are stored as floats.
`flags` of an edge fills slot 14. `bounds` is either an object {reserved, min, max} with five
values per side (axes x, y, z, (x+z)/2, (x-z)/2), or absent: then an edge's bounds enclose its
nodes widened by `pad` (default 800 across, 200 up and down) and, for a junction whose
description is given, every vertex of its visual and collision parts where the junction places
them (the collision of an edge is looked for only within its bounds, so a junction's yard beyond
its nodes must lie inside them); an item's bounds enclose its position(s).

What the map editor derives before it writes a map is derived here the same way unless the
description gives it, so a map that the editor opens and saves again keeps these fields:
  length            a road: 1 plus 300 chords of the curve from its first node to its second with
                    the first node's direction as both tangents (single precision); a city road
                    and a junction: the distance between its first two nodes (a one-node junction
                    keeps 0); an aux edge: the curve measure of a road over its two aux nodes
  road_number       a chain of roads and city roads gets the next number from 100000 on, in the
                    order in which the junctions (by index) and their node slots reach it; chains
                    that touch no junction and junctions keep -1
  semaphore         every junction edge (by index) takes the next block of semaphore ids: its
                    definition's curve count plus 16
  semaphore_count   the ids handed out
"""

import json
import math
import os
import struct
import sys

import prefab

VERSION = 5
EMPTY_MIN = 3.37e38
EMPTY_MAX = -3.37e38

KINDS = {"city_road": 0, "road": 1, "fork": 2, "cross": 3, "prefab": 4}
JUNCTION_LISTS = {2: "forks", 3: "crosses", 4: "prefabs"}
FIRST_ROAD_NUMBER = 100000
CURVE_STEPS = 300
SEMAPHORES_BESIDE_CURVES = 16   # the stop points of a junction's entries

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


def f32(x):
    """x rounded to single precision, as the module's float arithmetic rounds every step."""
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def edge_kind(e):
    kind = e.get("kind", 1)
    return KINDS.get(kind, kind)


def curve_length(p0, d0, p1):
    """The editor's measure of a road: 1 plus the chords of the host's smooth curve (the cubic
    through p0, p0 + d0, p1 - d0, p1) at 300 steps, every operation in single precision."""
    p0, d0, p1 = [[f32(c) for c in v] for v in (p0, d0, p1)]
    a = [f32(p + d) for p, d in zip(p0, d0)]
    b = [f32(p - d) for p, d in zip(p1, d0)]
    length, prev, t = f32(1.0), p0, f32(0.0)
    step = f32(1.0 / CURVE_STEPS)
    for _ in range(CURVE_STEPS):
        t = f32(t + step)
        s = f32(1.0 - t)
        b0 = f32(f32(s * s) * s)
        b1 = f32(f32(f32(3.0 * s) * s) * t)
        b2 = f32(f32(f32(3.0 * s) * t) * t)
        b3 = f32(f32(t * t) * t)
        q = [f32(f32(f32(f32(w * b0) + f32(x * b1)) + f32(y * b2)) + f32(z * b3))
             for w, x, y, z in zip(p0, a, b, p1)]
        d = [f32(u - v) for u, v in zip(q, prev)]
        chord = f32(math.sqrt(f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))))
        length = f32(length + chord)
        prev = q
    return length


def straight_length(p0, p1):
    d = [f32(f32(u) - f32(v)) for u, v in zip(p0, p1)]
    return f32(math.sqrt(f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))))


def edge_length(e, nodes):
    """The stored length of an edge: given, or measured as the editor measures it."""
    if "length" in e:
        return f32(e["length"])
    ends = [i for i in e.get("nodes", [])[:2] if i >= 0]
    if len(ends) < 2:
        return 0.0
    a, b = (nodes[i] for i in ends)
    if edge_kind(e) == 1:
        return curve_length(a.get("position", [0, 0, 0]), a.get("direction", [0, 0, 0]),
                            b.get("position", [0, 0, 0]))
    return straight_length(a.get("position", [0, 0, 0]), b.get("position", [0, 0, 0]))


def road_numbers(edges, nodes):
    """The editor's numbering of road chains: one number per chain of roads and city roads, in
    the order in which the junctions and their node slots reach the chains."""
    numbers = [-1] * len(edges)

    def links(n):
        node = nodes[n]
        return node.get("back_edge", -1), node.get("forward_edge", -1)

    def plain(i):
        return 0 <= i < len(edges) and edge_kind(edges[i]) in (0, 1)

    def number_chain(number, first):
        if numbers[first] != -1:
            return False
        numbers[first] = number
        work = [first]
        while work:
            current = work.pop()
            for n in edges[current].get("nodes", []):
                if n < 0:
                    continue
                for linked in links(n):
                    if linked != current and plain(linked) and numbers[linked] == -1:
                        numbers[linked] = number
                        work.append(linked)
        return True

    following = FIRST_ROAD_NUMBER
    for j, e in enumerate(edges):
        if edge_kind(e) not in JUNCTION_LISTS:
            continue
        for n in e.get("nodes", []):
            if n < 0:
                continue
            back, forward = links(n)
            linked = back if forward == j else forward
            if plain(linked) and number_chain(following, linked):
                following += 1
    return numbers


def junction_definitions(desc, base):
    """Edge kind -> the junction descriptions of that kind, by model index."""
    found = {}
    for kind, key in JUNCTION_LISTS.items():
        found[kind] = []
        for path in desc.get(key, []):
            with open(os.path.join(base, path), encoding="utf-8") as f:
                found[kind].append(json.load(f))
    return found


def semaphore_bases(edges, definitions):
    """(base per edge, total): each junction with a definition takes its curve count plus 16 ids."""
    bases, total = [-1] * len(edges), 0
    for i, e in enumerate(edges):
        models = definitions.get(edge_kind(e))
        if models is None:
            continue
        model = e.get("model", 0)
        if not 0 <= model < len(models):
            raise SystemExit("edge %d names %s model %d, of which the description lists %d" %
                             (i, JUNCTION_LISTS[edge_kind(e)], model, len(models)))
        bases[i] = total
        total += max(models[model].get("def", {}).get("curve_count", 0), 0) + SEMAPHORES_BESIDE_CURVES
    return bases, total


class Derived:
    """The fields that the editor derives before it saves, for every edge of a description."""

    def __init__(self, desc, base):
        edges, nodes = desc.get("edges", []), desc.get("nodes", [])
        self.lengths = [edge_length(e, nodes) for e in edges]
        numbers = road_numbers(edges, nodes)
        self.road_numbers = [e.get("road_number", n) for e, n in zip(edges, numbers)]
        bases, total = semaphore_bases(edges, junction_definitions(desc, base))
        self.semaphores = [e.get("semaphore", s) for e, s in zip(edges, bases)]
        self.semaphore_count = desc.get("semaphore_count", total)
        definitions = junction_definitions(desc, base)
        self.shapes = [junction_shape(e, nodes, definitions) for e in edges]


def turn(v, o):
    """A vector turned about the vertical axis in quarter turns as a junction is placed (y kept)."""
    x, y, z = v
    return [(x, y, z), (z, y, -x), (-x, y, -z), (-z, y, x)][o]


def junction_shape(e, nodes, definitions):
    """The world positions of every visual and collision vertex of a junction edge, placed as the
    junction is: its origin node on the edge's first node, turned by the edge's orientation; empty
    for other edges and junctions without a description."""
    models = definitions.get(edge_kind(e))
    ends = [i for i in e.get("nodes", []) if i >= 0]
    if not models or not ends or not 0 <= e.get("model", 0) < len(models):
        return []
    definition = models[e.get("model", 0)]
    fields = edge_fields(e)
    o, anchor = int(fields[14]) & 3, int(fields[15])
    template_nodes = definition.get("nodes", [])
    a = turn(template_nodes[anchor]["position"], o) if 0 <= anchor < len(template_nodes) else (0, 0, 0)
    at = nodes[ends[0]]["position"]
    points = []
    for part in definition.get("visual_parts", []) + definition.get("collision_parts", []):
        for v in prefab.expand_mesh(part)[0]["positions"]:
            t = turn(v, o)
            points.append((at[0] - a[0] + t[0], at[1] - a[1] + t[1], at[2] - a[2] + t[2]))
    return points



def model_vertices(path):
    """The vertex positions of every part of a text model (.qsm)."""
    found = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if words and words[0] == "v":
                found.append([float(w) for w in words[1:4]])
    if not found:
        raise SystemExit("%s has no vertices" % path)
    return found


def placed_item(spec, base, position, yaw):
    """A generated free item: the model turned by yaw degrees about y and moved to the position,
    its bounds over the placed vertices as the editor computes them when it places an item."""
    c, s = math.cos(math.radians(yaw)), math.sin(math.radians(yaw))
    corners = [(position[0] + c * x + s * z, position[1] + y, position[2] - s * x + c * z)
               for x, y, z in model_vertices(os.path.join(base, spec["model_file"]))]
    return {"model": spec["model"], "look": spec.get("look", 0), "position": list(position),
            "rotation": [0.0, yaw, 0.0], "flags": 1, "bounds": five_axes(corners)}


def map_extent(desc):
    """(least x, least z, greatest x, greatest z) over the nodes, items and city block outlines."""
    points = [n.get("position", [0, 0, 0]) for n in desc.get("nodes", [])]
    points += [f.get("position", [0, 0, 0]) for f in desc.get("free_items", [])]
    points += [p for m in desc.get("misc_items", []) for p in m.get("points", [])]
    points += [p for b in desc.get("city_blocks", []) for p in b.get("outline", [])]
    points.append(desc.get("start", [0, 0, 0]))
    return (min(p[0] for p in points), min(p[2] for p in points),
            max(p[0] for p in points), max(p[2] for p in points))


def ground_pieces(desc, base):
    """(nodes, edges, free items) of the ground: prefab tiles (as wide as the model's first
    collision quad, each on a node of its own) in a grid centred on the map's extent widened by
    the margin, then the rim along the grid's outer sides, one rim model length after another."""
    spec = desc.get("ground")
    if not spec:
        return [], [], []
    tiles = junction_definitions(desc, base)[4]
    if not 0 <= spec["model"] < len(tiles):
        raise SystemExit("the ground names prefab %d of %d" % (spec["model"], len(tiles)))
    x0, z0, x1, z1 = tiles[spec["model"]]["collision_parts"][0]["quad"][:4]
    tile, margin, height = x1 - x0, spec.get("margin", 0), spec.get("height", 0)
    if tile <= 0 or z1 - z0 != tile:
        raise SystemExit("the ground prefab's first collision part is no square")
    lo_x, lo_z, hi_x, hi_z = map_extent(desc)
    columns = max(math.ceil((hi_x - lo_x + 2 * margin) / tile), 1)
    rows = max(math.ceil((hi_z - lo_z + 2 * margin) / tile), 1)
    first_x = (lo_x + hi_x - columns * tile) / 2
    first_z = (lo_z + hi_z - rows * tile) / 2
    first_node, first_edge = len(desc.get("nodes", [])), len(desc.get("edges", []))
    nodes, edges = [], []
    for j in range(rows):
        for i in range(columns):
            x, z = first_x + (i + 0.5) * tile, first_z + (j + 0.5) * tile
            nodes.append({"position": [x, height, z], "direction": [1, 0, 0],
                          "back_edge": first_edge + len(edges), "back_kind": KINDS["prefab"]})
            corners = [(x + dx, height, z + dz) for dx in (x0, x1) for dz in (z0, z1)]
            edges.append({"kind": "prefab", "model": spec["model"], "look": spec.get("look", 0),
                          "nodes": [first_node + len(edges)], "fields": {"origin": 0},
                          "bounds": five_axes(corners)})
    items = []
    rim = spec.get("rim")
    if rim:
        xs = [v[0] for v in model_vertices(os.path.join(base, rim["model_file"]))]
        piece = max(xs) - min(xs)
        width, depth = columns * tile, rows * tile
        if piece <= 0 or width % piece or depth % piece:
            raise SystemExit("the rim's length does not divide the ground's sides")
        for i in range(int(width // piece)):
            x = first_x + (i + 0.5) * piece
            items.append(placed_item(rim, base, (x, height, first_z), 0.0))
            items.append(placed_item(rim, base, (x, height, first_z + depth), 0.0))
        for j in range(int(depth // piece)):
            z = first_z + (j + 0.5) * piece
            items.append(placed_item(rim, base, (first_x, height, z), 90.0))
            items.append(placed_item(rim, base, (first_x + width, height, z), 90.0))
    return nodes, edges, items


def dead_end_items(desc, base):
    """A barrier across the road beyond every node where a road stops."""
    spec = desc.get("dead_ends")
    if not spec:
        return []
    nodes, edges = desc.get("nodes", []), desc.get("edges", [])
    items = []
    for n, node in enumerate(nodes):
        links = [e for e in (node.get("back_edge", -1), node.get("forward_edge", -1)) if 0 <= e < len(edges)]
        if len(links) != 1:
            continue
        edge = edges[links[0]]
        ends = [i for i in edge.get("nodes", []) if i >= 0]
        if len(ends) < 2:
            continue                  # a one-node prefab stands on its own
        position = node.get("position", [0, 0, 0])
        direction = node.get("direction", [0, 0, 0])
        if edge_kind(edge) in (0, 1):
            sign = -1.0 if ends[0] == n else 1.0      # a road leaves its first node
        else:
            centre = [sum(nodes[i]["position"][k] for i in ends) / len(ends) for k in range(3)]
            away = sum((position[k] - centre[k]) * direction[k] for k in (0, 2))
            sign = 1.0 if away >= 0 else -1.0
        dx, dz = sign * direction[0], sign * direction[2]
        norm = math.hypot(dx, dz)
        if norm == 0:
            raise SystemExit("node %d ends a road but has no direction" % n)
        dx, dz = dx / norm, dz / norm
        beyond = spec.get("beyond", 0)
        place = (position[0] + dx * beyond, position[1], position[2] + dz * beyond)
        items.append(placed_item(spec, base, place, math.degrees(math.atan2(dx, dz)) + 0.0))
    return items


def expand(desc, base):
    """The description with what the generator lays added: the ground tiles' nodes and edges
    after the described ones, and after the described free items the rim and the barriers."""
    nodes, edges, rim = ground_pieces(desc, base)
    barriers = dead_end_items(desc, base)
    if not (nodes or rim or barriers):
        return desc
    out = dict(desc)
    out["nodes"] = desc.get("nodes", []) + nodes
    out["edges"] = desc.get("edges", []) + edges
    out["free_items"] = desc.get("free_items", []) + rim + barriers
    return out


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


def put_edge(out, e, nodes, derived, index):
    start = out.size()
    kind = edge_kind(e)
    ends = e.get("nodes", [])
    node_ids = list(ends) + [-1] * (4 - len(ends))
    positions = [nodes[i]["position"] for i in ends if i >= 0]
    bounds = e.get("bounds")
    if bounds is None and positions:
        pad = e.get("pad", [800.0, 200.0])
        bounds = five_axes(positions, pad[0], pad[1])
        if derived.shapes[index]:
            shape = five_axes(derived.shapes[index])
            bounds["min"] = [min(a, b) for a, b in zip(bounds["min"], shape["min"])]
            bounds["max"] = [max(a, b) for a, b in zip(bounds["max"], shape["max"])]
    out.i32(kind)                              # 0
    put_bounds(out, bounds)                    # 4
    out.i32(e.get("model", 0))                 # 52
    out.i32(e.get("look", 0))                  # 56
    for i in node_ids:                         # 60
        out.i32(i)
    for v in edge_fields(e):                   # 76
        out.word(v)
    out.f32(derived.lengths[index])            # 140
    out.i32(e.get("noise_row", 0))             # 144
    out.i32(derived.road_numbers[index])       # 148
    out.i32(e.get("first_sign", -1))           # 152
    out.i32(derived.semaphores[index])         # 156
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
    if length is None and len(positions) == 2:
        length = curve_length(positions[0], aux_nodes[ends[0]].get("direction", [0, 0, 0]), positions[1])
    put_bounds(out, bounds)                    # 0
    out.i32(e.get("model", -1))                # 48
    out.i32(e.get("shader", -1))               # 52
    out.i32(ends[0])                           # 56
    out.i32(ends[1])                           # 60
    out.i32(e.get("reserved", 0))              # 64
    out.f32(length or 0.0)                     # 68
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


def block_normals(outline):
    """The editor's normal at each outline point: across the edges to its two neighbours (so an
    outline that runs clockwise seen from above faces up)."""
    n = len(outline)
    found = []
    for j in range(n):
        a, b, c = outline[j], outline[(j - 1) % n], outline[(j + 1) % n]
        u = [f32(f32(p) - f32(q)) for p, q in zip(b, a)]
        v = [f32(f32(p) - f32(q)) for p, q in zip(c, a)]
        w = [f32(f32(u[1] * v[2]) - f32(u[2] * v[1])), f32(f32(u[2] * v[0]) - f32(u[0] * v[2])),
             f32(f32(u[0] * v[1]) - f32(u[1] * v[0]))]
        length = f32(math.sqrt(f32(f32(f32(w[0] * w[0]) + f32(w[1] * w[1])) + f32(w[2] * w[2]))))
        found.append([f32(x * f32(1.0 / length)) for x in w] if length > 0 else [0.0, 0.0, 0.0])
    return found


def block_uvs(outline):
    """The editor's texture coordinates of the outline points: x and z by 1/1000, shifted by the
    whole numbers nearest their mean; as raw words they fill the points' pairs."""
    uv = [(f32(f32(p[0]) * f32(0.001)), f32(f32(p[2]) * f32(0.001))) for p in outline]
    shift = []
    for k in (0, 1):
        mean = 0.0
        for t in uv:
            mean = f32(mean + f32(t[k] / len(uv)))
        shift.append(math.copysign(math.floor(abs(mean) + 0.5), mean))   # halves away from 0
    return [[struct.unpack("<i", struct.pack("<f", f32(u - shift[0])))[0],
             struct.unpack("<i", struct.pack("<f", f32(w - shift[1])))[0]] for u, w in uv]


def put_city_block(out, b):
    start = out.size()
    outline = b.get("outline", [])
    assert len(outline) <= 14, "a city block keeps at most 14 outline points"
    second = b.get("second", block_normals(outline))
    pairs = b.get("pairs", block_uvs(outline))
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


def build(desc, base="."):
    """The map file's bytes; `base` is the folder that junction description paths start from."""
    out = Out()
    desc = expand(desc, base)
    nodes = desc.get("nodes", [])
    aux_nodes = desc.get("aux_nodes", [])
    stamps = desc.get("stamps", [])
    assert len(stamps) % 4 == 0, "stamps come in groups of four"
    derived = Derived(desc, base)
    edges = list(enumerate(desc.get("edges", [])))
    out.i32(VERSION)
    out.i32(derived.semaphore_count)
    sections = [
        (nodes, put_node),
        (aux_nodes, put_aux_node),
        (edges, lambda o, ie: put_edge(o, ie[1], nodes, derived, ie[0])),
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
    data = build(desc, os.path.dirname(os.path.abspath(argv[1])))
    with open(argv[2], "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (argv[2], len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
