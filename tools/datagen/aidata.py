#!/usr/bin/env python3
"""Writes a map's AI data (.aid, version 2) and route table (.rte) from its JSON description.

    aidata.py maps/tavenor.json ../../data/maps/tavenor

writes tavenor.aid and tavenor.rte beside the given stem. The map description is the one mbd.py
reads; its key "forks" lists the fork prefab descriptions (prefab.py's JSON) by model index,
relative to the map description. Edge fields, lengths and kinds are taken as mbd.py stores them,
so the tables match the written map.

This writer is kept apart from the module and from the map editor. Docks are the fork edges with
a shipper whose fork has at least one spawn point ("docks" of the prefab), in ascending edge
order; the spawn point whose rotation is all zero is the dock's entry (its delivery target), the
others are its places. Routes join every pair of docks by the fewest edges, where two edges are
neighbours when a node of the first links the second; among equal counts the edge reached first
in settling order (by distance, then by the lowest index) is the predecessor. A map whose docks
are not all connected is refused: nothing is written and the exit status is 1.
"""

import json
import math
import os
import struct
import sys

import mbd

AI_VERSION = 2
ROUTE_VERSION = 1
PLACES = 8
NO_ROUTE = 0xFFFF


f32 = mbd.f32


def turn(v, o):
    """A vector turned about the vertical axis in quarter turns (y kept)."""
    x, y, z = v
    return [(x, y, z), (z, y, -x), (-x, y, -z), (-z, y, x)][o]


def quat_axis_angle(axis, degrees):
    length = math.sqrt(sum(a * a for a in axis))
    half = math.radians(degrees) * 0.5
    s = math.sin(half) / length
    return (f32(axis[0] * s), f32(axis[1] * s), f32(axis[2] * s), f32(math.cos(half)))


def quat_mul(a, b):
    """The host's quat_t product, a on the left, in single precision step by step (x, y, z, w)."""
    ax, ay, az, aw = a
    bx, by, bz, bw = b

    def terms(*products):
        total = f32(products[0][0] * products[0][1])
        for sign, (p, q) in products[1:]:
            total = f32(total + sign * f32(p * q))
        return total

    return (terms((aw, bx), (1, (ax, bw)), (1, (ay, bz)), (-1, (az, by))),
            terms((aw, by), (-1, (ax, bz)), (1, (ay, bw)), (1, (az, bx))),
            terms((aw, bz), (1, (ax, by)), (-1, (ay, bx)), (1, (az, bw))),
            terms((aw, bw), (-1, (ax, bx)), (-1, (ay, by)), (-1, (az, bz))))


TURNS = {1: 90.0, 2: 180.0, 3: -90.0}


class Map:
    def __init__(self, desc, base):
        desc = mbd.expand(desc, base)
        self.nodes = desc.get("nodes", [])
        self.edges = desc.get("edges", [])
        self.lengths = mbd.Derived(desc, base).lengths
        self.forks = []
        for path in desc.get("forks", []):
            with open(os.path.join(base, path), encoding="utf-8") as f:
                self.forks.append(json.load(f))

    def kind(self, e):
        k = e.get("kind", 1)
        return mbd.KINDS.get(k, k)

    def fields(self, e):
        return mbd.edge_fields(e)

    def length(self, index):
        """The edge's length as mbd.py writes it."""
        return self.lengths[index]

    def node_links(self, n):
        node = self.nodes[n]
        return node.get("forward_edge", -1), node.get("back_edge", -1)

    def docks(self, log):
        """(edge index, fork description) of every dock, ascending; logs as the editor does."""
        found = []
        for index, e in enumerate(self.edges):
            if self.kind(e) != 2 or self.fields(e)[6] == -1:
                continue
            model = e.get("model", 0)
            fork = self.forks[model] if 0 <= model < len(self.forks) else {}
            if fork.get("docks"):
                log("Found loading dock %d - edge_id %d" % (len(found), index))
                found.append((index, fork))
            else:
                log("No spawn points for loading dock %d" % index)
        log("This map has %d loading docks" % len(found))
        return found


def dock_record(m, index, fork):
    e = m.edges[index]
    o = e.get("flags", 0) & 3
    anchor = m.fields(e)[15]
    node = m.nodes[e["nodes"][0]]["position"]
    a = turn(fork["nodes"][anchor]["position"], o)
    origin = (node[0] - a[0], node[1] - a[1], node[2] - a[2])
    places, rotations, entry = [], [], (0.0, 0.0, 0.0)
    for spawn in fork["docks"]:
        p = turn(spawn["position"], o)
        world = (p[0] + origin[0], p[1] + origin[1], p[2] + origin[2])
        rotation = tuple(spawn.get("rotation", [0.0, 0.0, 0.0, 1.0]))
        if all(f32(r) == 0.0 for r in rotation):
            entry = world
            continue
        if o:
            rotation = quat_mul(tuple(f32(r) for r in rotation), quat_axis_angle((0, 1, 0), TURNS[o]))
        places.append(world)
        rotations.append(rotation)
    if len(places) > PLACES:
        raise SystemExit("dock of edge %d has %d places; the format holds %d" % (index, len(places), PLACES))
    out = struct.pack("<ii", index, len(places)) + b"\0" * 32
    for i in range(PLACES):
        out += struct.pack("<3f", *(places[i] if i < len(places) else (0, 0, 0)))
    for i in range(PLACES):
        out += struct.pack("<4f", *(rotations[i] if i < len(rotations) else (0, 0, 0, 0)))
    out += b"\0" * 32 + struct.pack("<3f", *entry) + struct.pack("<i", m.fields(e)[6])
    assert len(out) == 312
    return out


def search(m, source):
    """Fewest-edge predecessors from the source edge, settled as the editor settles them."""
    count = len(m.edges)
    dist = [NO_ROUTE] * count
    prev = [-1] * count
    open_list = list(range(count))

    def relax(u):
        for n in m.edges[u].get("nodes", []):
            if n < 0:
                continue
            for f in m.node_links(n):
                if f >= 0 and dist[f] > dist[u] + 1:
                    dist[f] = dist[u] + 1
                    prev[f] = u

    open_list.remove(source)
    dist[source] = 0
    settled = 1
    relax(source)
    while settled < count:
        best, at = NO_ROUTE, -1
        for position, e in enumerate(open_list):
            if dist[e] < best:
                best, at = dist[e], position
        if at < 0:
            break
        u = open_list.pop(at)
        settled += 1
        relax(u)
    return prev


def route_tables(m, docks, log):
    n = len(docks)
    blocks = {}
    longest, overall = 0, 0
    for a in range(n):
        log("Looking for route from %d to all places in map" % a)
        source = docks[a][0]
        prev = search(m, source)
        for b in range(a + 1, n):
            target = docks[b][0]
            entries = [(target, 0)]
            total = 0
            at = target
            while at != source:
                at = prev[at]
                if at == -1:
                    log("This map has 2 independent components - probably disconected!!")
                    return None
                total = int(total + m.length(at))
                entries.append((at, int(total * 0.01)))
            blocks[(a, b)] = (entries, int(total * 0.01))
            longest = max(longest, len(entries))
            overall += 4 * len(entries) + 2
    log("Max route len = %d, overall len = %f MB" % (longest, overall / 1048576.0))
    return blocks


def route_bytes(n, blocks):
    table = [0] * (n * n)
    body = b""
    at = 8 + 4 * n * n
    for a in range(n):
        for b in range(a + 1, n):
            entries, total = blocks[(a, b)]
            table[a * n + b] = at
            block = struct.pack("<hi", len(entries), total)
            block += b"".join(struct.pack("<H", e) for e, _ in entries)
            block += b"".join(struct.pack("<H", d) for _, d in entries)
            block += struct.pack("<H", NO_ROUTE)
            assert len(block) == 4 * len(entries) + 8
            body += block
            at += len(block)
    head = struct.pack("<hH", ROUTE_VERSION, n) + b"".join(struct.pack("<I", v) for v in table)
    return head + struct.pack("<HH", NO_ROUTE, NO_ROUTE) + body


def build(desc, base, log=lambda text: None):
    """(aid bytes, rte bytes), or None for a map whose docks are not all connected."""
    m = Map(desc, base)
    docks = m.docks(log)
    aid = struct.pack("<ii", AI_VERSION, len(docks)) + b"".join(dock_record(m, i, f) for i, f in docks)
    blocks = route_tables(m, docks, log)
    if blocks is None:
        return None
    return aid, route_bytes(len(docks), blocks)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: aidata.py map.json out_stem\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        desc = json.load(f)
    made = build(desc, os.path.dirname(os.path.abspath(argv[1])), lambda text: print(text))
    if made is None:
        return 1
    for data, ext in zip(made, ("aid", "rte")):
        with open("%s.%s" % (argv[2], ext), "wb") as f:
            f.write(data)
        print("%s.%s: %d bytes" % (argv[2], ext, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
