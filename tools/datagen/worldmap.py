#!/usr/bin/env python3
"""Writes a compiled world-map folder from a readable description (JSON).

    worldmap.py worldmaps/test.json ../../data/worldmaps/test     writes the folder
    worldmap.py --list worldmaps/test.json ../../data/worldmaps/test
                                                   prints the files it writes, writes nothing

The description is one JSON object:
  kind        "terrain" (a height grid) or "dome" (a sky dome)
  terrain:
    origin    [x, z] of the grid's first corner, cm
    cell      grid spacing, cm
    heights   rows of heights (cm), one row per z step, one value per x step
    meshes    [mx, mz]: the grid's quads split into mx x mz mesh files
    lit_rows  how many quad rows of each mesh file form its lightmapped sub-mesh (flag 2); the
              other rows form the vertex-coloured sub-mesh (flag 4, also drawn without view tree)
    sector    sector size, cm (collision grid; aabb.dat and one .btr per sector)
    leaf      most primitives per sector-tree leaf
    vtree     true: write vtree.bsp (one cell tree per mesh file under a plane tree)
  dome:
    radius, rings, segments, colour_top [r, g, b], colour_horizon [r, g, b]
  textures    shader names of the texture list
  draw_distance  of every sub-mesh (0: no limit)

Every number is little-endian; the folder's own files (vtree.bsp spheres, aabb.dat, .btr) store
z negated. Mesh files are the engine's "GEOM0006" body: positions, normals and planes in world
coordinates. Triangles are wound so that the plane through (a, c, b) faces up.
"""
import json
import math
import os
import struct
import sys


def pack_f(*values):
    return struct.pack("<%df" % len(values), *values)


class SubMesh:
    def __init__(self, flags, texture, material=0, draw_distance=0):
        self.flags, self.texture, self.material, self.draw_distance = flags, texture, material, draw_distance
        self.positions, self.normals, self.uv0, self.uv1, self.colours, self.indices = [], [], [], [], [], []

    def vertex(self, p, n, uv, colour):
        self.positions.append(p)
        self.normals.append(n)
        self.uv0.append(uv)
        self.uv1.append(uv)
        self.colours.append(colour)
        return len(self.positions) - 1

    def sphere(self):
        if not self.positions:
            return (0.0, 0.0, 0.0), 0.0
        lo = [min(p[i] for p in self.positions) for i in range(3)]
        hi = [max(p[i] for p in self.positions) for i in range(3)]
        c = tuple((a + b) / 2 for a, b in zip(lo, hi))
        r = max(math.dist(c, p) for p in self.positions)
        return c, r

    def gdt(self):
        c, r = self.sphere()
        out = struct.pack("<4I", self.draw_distance, self.texture, self.material, self.flags)
        out += pack_f(*c, r) + struct.pack("<2I", len(self.positions), len(self.indices))
        out += b"".join(struct.pack("<I", col) for col in self.colours)
        out += b"".join(pack_f(*uv) for uv in self.uv0)
        out += b"".join(pack_f(*uv) for uv in self.uv1)
        out += b"".join(pack_f(*n) for n in self.normals)
        out += b"".join(pack_f(*p) for p in self.positions)
        out += b"".join(struct.pack("<H", i) for i in self.indices)
        return out


def gdt_file(subs):
    return b"GEOM0006" + struct.pack("<I", len(subs)) + b"".join(s.gdt() for s in subs)


def lmap_entry(ref, sub):
    if sub.flags & 2:  # a 4 x 4 lightmap page
        w = h = 4
        pixels = bytes((200, 190, 170) * (w * h))
    else:  # one colour per vertex
        n = max(1, len(sub.colours))
        w, h = n, 1
        pixels = b"".join(bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) for c in sub.colours)
        pixels += bytes(3 * (w * h - len(sub.colours)))
    return struct.pack("<HH", ref, 1) + struct.pack("<HHHHi", w, h, 0, 0, -1) + pixels


def shade(height):
    g = max(60, min(220, int(120 + height / 10)))
    return 0xFF000000 | (60 << 16) | (g << 8) | 90


def terrain(desc):
    ox, oz = desc["origin"]
    cell = desc["cell"]
    heights = desc["heights"]
    nz, nx = len(heights) - 1, len(heights[0]) - 1
    mx, mz = desc["meshes"]
    lit_rows = desc.get("lit_rows", 1)
    dd = desc.get("draw_distance", 0)

    def point(i, j):
        return (ox + i * cell, float(heights[j][i]), oz + j * cell)

    def normal(i, j):
        hx = heights[j][min(i + 1, nx)] - heights[j][max(i - 1, 0)]
        hz = heights[min(j + 1, nz)][i] - heights[max(j - 1, 0)][i]
        n = (-hx, 2.0 * cell, -hz)
        length = math.sqrt(sum(v * v for v in n))
        return tuple(v / length for v in n)

    meshes, triangles = [], []  # triangles: (ref, first index position, three points)
    refs = []
    for bz in range(mz):
        for bx in range(mx):
            i0, i1 = bx * nx // mx, (bx + 1) * nx // mx
            j0, j1 = bz * nz // mz, (bz + 1) * nz // mz
            lit = SubMesh(2, 0, 1, dd)
            coloured = SubMesh(4, min(1, len(desc["textures"]) - 1), 2, dd)
            for j in range(j0, j1):
                sub = lit if j - j0 < lit_rows else coloured
                cache = {}

                def v(i, jj):
                    if (i, jj) not in cache:
                        cache[(i, jj)] = sub.vertex(point(i, jj), normal(i, jj),
                                                    ((i - i0) / 4.0, (jj - j0) / 4.0),
                                                    shade(heights[jj][i]))
                    return cache[(i, jj)]

                for i in range(i0, i1):
                    a, b, c, d = v(i, j), v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)
                    sub.indices += [a, b, c, b, d, c]
            m = len(meshes)
            subs = [s for s in (lit, coloured) if s.indices]
            for k, s in enumerate(subs):
                ref = len(refs)
                refs.append((m, k))
                for t in range(0, len(s.indices), 3):
                    pts = [s.positions[s.indices[t + q]] for q in range(3)]
                    triangles.append((ref, t, pts))
            meshes.append(subs)
    return meshes, refs, triangles


def dome(desc):
    r, rings, segs = desc["radius"], desc["rings"], desc["segments"]
    top, hor = desc["colour_top"], desc["colour_horizon"]
    sub = SubMesh(4, 0, 0, 0)
    for k in range(rings + 1):
        a = (math.pi / 2) * k / rings  # 0 at the horizon
        t = k / rings
        col = [int(hor[q] + (top[q] - hor[q]) * t) for q in range(3)]
        colour = 0xFF000000 | (col[2] << 16) | (col[1] << 8) | col[0]
        for s in range(segs + 1):
            b = 2 * math.pi * s / segs
            p = (r * math.cos(a) * math.cos(b), r * math.sin(a), r * math.cos(a) * math.sin(b))
            n = tuple(-v / r for v in p)
            sub.vertex(p, n, (s / segs, t), colour)
    for k in range(rings):
        for s in range(segs):
            a, b = k * (segs + 1) + s, k * (segs + 1) + s + 1
            c, d = a + segs + 1, b + segs + 1
            sub.indices += [a, c, b, b, c, d]
    return [[sub]], [(0, 0)], []


def sphere_of(points):
    lo = [min(p[i] for p in points) for i in range(3)]
    hi = [max(p[i] for p in points) for i in range(3)]
    c = [(a + b) / 2 for a, b in zip(lo, hi)]
    return c, max(math.dist(c, p) for p in points) + 1.0


def vtree(meshes, refs):
    out = struct.pack("<I", len(meshes))
    cells = []
    for m, subs in enumerate(meshes):
        mrefs = [i for i, (mm, _) in enumerate(refs) if mm == m]
        spheres = [sphere_of(subs[k].positions) for k in range(len(subs))]
        allc, allr = sphere_of([p for s in subs for p in s.positions])
        cells.append(allc)
        node = struct.pack("<B", 1) + pack_f(allc[0], allc[1], -allc[2], allr)
        for k, ref in enumerate(mrefs[:2]):
            c, rr = spheres[k]
            node += struct.pack("<B", 0) + pack_f(c[0], c[1], -c[2], rr)
            node += struct.pack("<HH", 1, ref)
        if len(mrefs) == 1:  # an inner node needs two children
            node += struct.pack("<B", 0) + pack_f(allc[0], allc[1], -allc[2], 0.0) + struct.pack("<H", 0)
        out += node
    # Plane tree: one plane x = the middle of the cells; each side lists every cell, nearest first.
    xs = [c[0] for c in cells]
    mid = (min(xs) + max(xs)) / 2
    order_right = sorted(range(len(cells)), key=lambda i: -cells[i][0])
    order_left = sorted(range(len(cells)), key=lambda i: cells[i][0])
    out += struct.pack("<B", 1) + pack_f(1.0, 0.0, 0.0, -mid)
    for order in (order_left, order_right):  # first child, second child (point_right)
        out += struct.pack("<BH", 0, len(order)) + b"".join(struct.pack("<H", i) for i in order)
    return out


def btr(items, leaf):
    """items: (id, lo, hi) in world coordinates."""
    if len(items) <= leaf:
        lo = [min(it[1][i] for it in items) for i in range(3)]
        hi = [max(it[2][i] for it in items) for i in range(3)]
        return (struct.pack("<B", 0) + pack_f(lo[0], lo[1], -lo[2], hi[0], hi[1], -hi[2]) +
                struct.pack("<H", len(items)) + b"".join(struct.pack("<I", it[0]) for it in items))
    lo = [min(it[1][i] for it in items) for i in range(3)]
    hi = [max(it[2][i] for it in items) for i in range(3)]
    axis = max(range(3), key=lambda i: hi[i] - lo[i])
    items = sorted(items, key=lambda it: (it[1][axis] + it[2][axis], it[0]))
    half = len(items) // 2
    return struct.pack("<B", 1) + btr(items[:half], leaf) + btr(items[half:], leaf)


def sectors(desc, triangles):
    size = float(desc["sector"])
    leaf = desc.get("leaf", 8)
    los = [min(p[i] for t in triangles for p in t[2]) for i in range(3)]
    his = [max(p[i] for t in triangles for p in t[2]) for i in range(3)]
    # Grid offset: the world point los lies in sector 1 on every axis (stored z is negated).
    offset = (size * 1.5 - los[0], size * 1.5 - los[1], size * 1.5 + his[2])
    buckets = {}
    for ref, pos, pts in triangles:
        c = [sum(p[i] for p in pts) / 3 for i in range(3)]
        key = tuple(int(math.floor((v + o) / size + 0.5)) for v, o in zip((c[0], c[1], -c[2]), offset))
        lo = [min(p[i] for p in pts) for i in range(3)]
        hi = [max(p[i] for p in pts) for i in range(3)]
        buckets.setdefault(key, []).append(((ref << 16) | pos, lo, hi))
    keys = sorted(buckets)
    head = pack_f(los[0], los[1], -his[2], his[0], his[1], -los[2])
    head += pack_f(*offset, size) + struct.pack("<I", len(keys))
    head += b"".join(struct.pack("<3H", *k) for k in keys)
    files = {"aabb.dat": head}
    for k in keys:
        files["aabb%04x%04x%04x.btr" % k] = btr(buckets[k], leaf)
    return files


def build(desc):
    if desc["kind"] == "dome":
        meshes, refs, triangles = dome(desc)
    else:
        meshes, refs, triangles = terrain(desc)
    files = {}
    files["mesh.dat"] = struct.pack("<II", len(meshes), len(refs)) + b"".join(
        struct.pack("<hh", m, k) for m, k in refs)
    for m, subs in enumerate(meshes):
        files["mesh%04x.gdt" % m] = gdt_file(subs)
        entries = b""
        for ref, (mm, k) in enumerate(refs):
            if mm == m:
                entries += lmap_entry(ref, subs[k])
        files["lmap%04x" % m] = entries
    names = desc["textures"]
    files["textures"] = struct.pack("<i", len(names)) + b"".join(
        n.encode().ljust(64, b"\0")[:63] + b"\0" + struct.pack("<I", 0) for n in names)
    if desc.get("vtree"):
        files["vtree.bsp"] = vtree(meshes, refs)
    if triangles and desc.get("sector"):
        files.update(sectors(desc, triangles))
    return files


def main(argv):
    listing = argv[1:2] == ["--list"]
    args = argv[2:] if listing else argv[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[0]) as f:
        desc = json.load(f)
    files = build(desc)
    if listing:
        for name in sorted(files):
            print(os.path.join(args[1], name))
        return
    os.makedirs(args[1], exist_ok=True)
    for name in os.listdir(args[1]):
        if name not in files:
            os.remove(os.path.join(args[1], name))
    for name, data in sorted(files.items()):
        with open(os.path.join(args[1], name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
