#!/usr/bin/env python3
"""Generates a large map with a matching economy from a seed and a size, as a whole data tree.

    largemap.py [--preset large|small] [--seed N] [--name NAME] out_dir

writes out_dir as a data tree: every entry of the repository's data/ is linked in (symbolic
links), except what the map replaces, which is written as files:
  maps/<name>.mbd, .aid, .rte        the road map, its AI data (loading docks) and route table
  defs/cities, traders, drivers, cargos, scenarios   the economy of the map
  defs/seg_server/signs.def          the sign texts: the names of the map's cities
  makes/truck/highway                the hauler with a stronger engine, which keeps 90 km/h on
                                     the level (the money race's truck)
The tree is complete: a session mounts it alone (gamehost --data out_dir).

The map is a lattice of roads. Columns and rows are laid at an outer spacing over the whole
extent and, more closely, in a core at its centre; every line runs across the whole map, and
where two lines meet stands a cross (four ways), a fork (three ways, at the map's border) or a
bend (at its corners). Cities sit at the core's crossings and at the outer lattice's; their
arms begin with city roads lined by blocks of buildings, and each core city has a trader's
loading dock (a fork with a shipper) on each of its four arms. Between two crossings a line
meanders sideways and climbs or falls between their heights, split into road edges of about the
preset's edge length, or into fewer and longer ones where a chain of edges between two junctions
would outgrow the 32 segments that the traffic lists of one road. Beside the cities stand depots, fuel stations and truck dealers (prefabs)
with their station areas; barrels, fences, stamps, signs and movers are strewn along the roads.

Every trader has a dock, and the docks all lie in the core: the route table that the economy
reads holds at most 100 docks, routes of at most 1000 edges and running lengths up to 32767 m
(its 16-bit fields), so every two docks must be joined within about 32 km. The generator checks
these limits, and the traffic's 32 edges a road number, and refuses a map that breaks them (exit
status 1).

The map bytes come from mbd.py's writer, the dock records and route blocks from aidata.py's; the
routes are searched as the editor searches them (fewest edges, ties to the lowest edge index),
breadth first. Road numbers and semaphore bases are those that the editor's save assigns, so an
editor that opens the map and saves it writes the same map, AI data and route table again.
"""

import argparse
import heapq
import json
import math
import os
import random
import shutil
import struct
import sys

import aidata
import mbd
from economy import def_text

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "..", "data"))

PRESETS = {
    # 100 km x 100 km, 40 cities, 100 traders (the route table's maximum of docks).
    "large": dict(extent=10_000_000, outer=4, core_columns=7, core_rows=6, core_spacing=250_000,
                  cities=40, traders=100, edge_length=40_000, drivers=500, cargos=24, seed=58),
    # Half the large map's extent, for the memory's growth with the map.
    "medium": dict(extent=5_000_000, outer=3, core_columns=5, core_rows=5, core_spacing=250_000,
                   cities=20, traders=50, edge_length=40_000, drivers=250, cargos=20, seed=58),
    # A small map with every kind of record, for checks that run in the sanitizer build.
    "small": dict(extent=2_000_000, outer=2, core_columns=3, core_rows=2, core_spacing=250_000,
                  cities=6, traders=14, edge_length=40_000, drivers=40, cargos=16, seed=58),
}

# Prefab geometry of the data tree's segment server (tools/datagen/prefabs/*.json).
FORK_NODES = [(0, -1000), (0, 1000), (1000, 0)]


def template_nodes(name):
    """The (x, z) of each node of a junction template, in the template's node order."""
    with open(os.path.join(HERE, "prefabs", name), encoding="utf-8") as f:
        return [(n["position"][0], n["position"][2]) for n in json.load(f)["nodes"]]


# The cross's node order decides which arms share a green phase (0 with 1, 2 with 3): the map's
# cross edges list their nodes in that order.
CROSS_NODES = template_nodes("cross.json")
CURVES = {"fork": 11, "cross": 8, "depot": 3, "fuel": 0, "dealer": 0}
PREFAB_MODELS = {"depot": 0, "fuel": 1, "dealer": 2}
SEMAPHORE_EXTRA = 16            # the editor's stop points beside a junction's curves
FIRST_ROAD_NUMBER = 100000

CITY_ROAD = 30_000              # length of the city road that begins each arm of a city
DOCK_GAP = 20_000               # road between a city road and the trader's fork
BLOCK_NEAR, BLOCK_FAR = 800, 4000        # a city block's sides, out from the road's centre
BLOCK_START, BLOCK_END = 5_000, 29_000   # along the city road
ROUTE_DOCKS_MAX, ROUTE_EDGES_MAX, ROUTE_VALUE_MAX = 100, 1000, 32767
# The traffic lists at most 32 segments of one road (one road number) and relies on the map never
# building more of them at once; the game builds a road's edges as they come into view and keeps
# up to 80 built, so a chain of plain edges between two junctions must have at most 32 edges. A
# chain runs through at most one bend, over two links, and each link adds up to two city roads to
# its free stretch: a stretch has at most (32 - 4) / 2 edges, longer than the preset's edge length
# where the crossings lie far apart.
ROAD_SEGMENTS_MAX = 32
STRETCH_EDGES_MAX = (ROAD_SEGMENTS_MAX - 4) // 2

NORTH, EAST, SOUTH, WEST = (0, -1), (1, 0), (0, 1), (-1, 0)
DIRECTIONS = [NORTH, EAST, SOUTH, WEST]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def turn(x, z, o):
    """Definition point (x, z) turned by the orientation o (quarter turns), as the map places it."""
    return [(x, z), (z, -x), (-x, -z), (-z, x)][o]


def normalise(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v] if length > 0 else [0.0, 0.0, 0.0]


# Roads of three looks: plain, hilly with trees and a right railing, and mixed.
ROAD_FIELDS = [
    {"right_railing_model": -1, "right_railing_shader": -1, "left_profile": 0, "left_base_shader": 0,
     "left_quads": 4, "left_coefficient": 1.0, "left_vegetation": -1, "left_railing_model": -1,
     "left_railing_shader": -1, "right_profile": 0, "right_base_shader": 0, "right_quads": 4,
     "right_coefficient": 1.0, "right_vegetation": -1, "centre": 0},
    {"right_railing_model": 0, "right_railing_shader": 0, "left_profile": 1, "left_base_shader": 0,
     "left_quads": 6, "left_coefficient": 0.75, "left_vegetation": 0, "left_railing_model": -1,
     "left_railing_shader": -1, "right_profile": 1, "right_base_shader": 0, "right_quads": 6,
     "right_coefficient": 0.75, "right_vegetation": 0, "centre": 0},
    {"right_railing_model": -1, "right_railing_shader": -1, "left_profile": 0, "left_base_shader": 1,
     "left_quads": 4, "left_coefficient": 1.5, "left_vegetation": 0, "left_railing_model": 0,
     "left_railing_shader": 0, "right_profile": 1, "right_base_shader": 0, "right_quads": 5,
     "right_coefficient": 1.0, "right_vegetation": -1, "centre": 0},
]
ROAD_FLAGS = [0, 4112, 0x0110]

SYLLABLES = ["ar", "bel", "cor", "dun", "el", "fen", "gar", "hal", "ist", "jor", "kel", "lin",
             "mor", "nor", "ost", "pel", "quin", "ros", "sal", "tor", "ul", "ven", "wen", "yar"]
ENDINGS = ["by", "ton", "ham", "ford", "mark", "wick", "stead", "dale"]
TRADER_KINDS = ["sawmill", "quarry", "steelworks", "farm", "refinery", "papermill", "warehouse"]
FIRST_NAMES = ["Ada", "Ben", "Cora", "Dan", "Eva", "Finn", "Gail", "Hugo", "Iris", "Jon", "Kay",
               "Leo", "Mia", "Ned", "Ona", "Pat", "Rita", "Sam", "Tess", "Uri", "Vera", "Walt"]
LAST_NAMES = ["Ashby", "Brook", "Cole", "Drake", "Ellis", "Frost", "Grant", "Hale", "Irving",
              "Jory", "Knox", "Lowe", "Marsh", "Noble", "Oakes", "Pike", "Quill", "Reed", "Stone",
              "Tate", "Vance", "Wade", "York"]
EXTRA_CARGOS = ["bricks", "cement", "glass", "timber", "coal", "salt", "fertiliser", "textiles",
                "tyres", "cables", "pipes", "medicine", "plastics", "sugar", "wool", "ore",
                "copper", "lime", "resin", "tiles", "engines", "rails", "tools", "wire"]


class MapBuilder:
    """The map's records as mbd.py's description, with the graph links kept consistent."""

    def __init__(self):
        self.nodes = []
        self.edges = []
        self.aux_nodes = []
        self.aux_edges = []
        self.signs = []
        self.city_blocks = []
        self.free_items = []
        self.stamps = []
        self.misc_items = []

    def node(self, position, direction):
        self.nodes.append({"position": [float(round(c)) for c in position],
                           "direction": [f32(c) for c in direction],
                           "back_edge": -1, "forward_edge": -1, "back_kind": 1, "forward_kind": 1,
                           "flags": 0, "road_name": -1})
        return len(self.nodes) - 1

    def link(self, n, e, kind, forward):
        side = "forward" if forward else "back"
        assert self.nodes[n][side + "_edge"] == -1, "node %d links two edges on one side" % n
        self.nodes[n][side + "_edge"] = e
        self.nodes[n][side + "_kind"] = kind

    def plain(self, kind, a, b, fields, flags, noise_row, pad_xz, pad_y, curve=True):
        """A road (kind 1) or city road (0) from node a to node b; bounds over its curve."""
        e = len(self.edges)
        pa, pb = self.nodes[a]["position"], self.nodes[b]["position"]
        length = f32(math.dist(pa, pb))
        if curve:
            da, db = self.nodes[a]["direction"], self.nodes[b]["direction"]
            k = length * 0.33333334
            points = [bezier(pa, [c * k for c in da], pb, [c * k for c in db], t / 16.0)
                      for t in range(17)]
        else:
            points = [pa, pb]
        self.edges.append({"kind": kind, "model": 0, "look": 0, "nodes": [a, b], "fields": fields,
                           "flags": flags, "length": length, "noise_row": noise_row,
                           "road_number": -1, "first_sign": -1, "semaphore": -1,
                           "stamp_group": -1,
                           "bounds": mbd.five_axes(points, pad_xz, pad_y)})
        self.link(a, e, kind, True)
        self.link(b, e, kind, False)
        return e

    def junction(self, kind, model, nodes, fields, flags, pad_xz):
        e = len(self.edges)
        positions = [self.nodes[n]["position"] for n in nodes]
        self.edges.append({"kind": kind, "model": model, "look": 0, "nodes": list(nodes),
                           "fields": fields, "flags": flags, "length": 0.0, "noise_row": 0,
                           "road_number": -1, "first_sign": -1, "semaphore": -1,
                           "stamp_group": -1,
                           "bounds": mbd.five_axes(positions, pad_xz, 400.0)})
        return e

    def description(self, start, forks):
        return {"forks": forks, "crosses": ["../prefabs/cross.json"],
                "prefabs": ["../prefabs/depot.json", "../prefabs/fuel.json",
                            "../prefabs/dealer.json", "../prefabs/ground.json"],
                "semaphore_count": 0, "start": start, "nodes": self.nodes,
                "aux_nodes": self.aux_nodes, "edges": self.edges, "aux_edges": self.aux_edges,
                "signs": self.signs, "city_blocks": self.city_blocks,
                "free_items": self.free_items, "stamps": self.stamps,
                "misc_items": self.misc_items}


class SizedOut(mbd.Out):
    """mbd.py's writer with its size kept as it grows: a map of thousands of records asks for the
    size of everything written before each record."""

    def __init__(self):
        super().__init__()
        self.length = 0
        self.parts = _CountingList(self)

    def size(self):
        return self.length


class _CountingList(list):
    def __init__(self, out):
        super().__init__()
        self.out = out

    def append(self, part):
        self.out.length += len(part)
        super().append(part)


def bezier(pa, ca, pb, cb, t):
    """The host's smooth_curve: the cubic Bezier pa, pa + ca, pb - cb, pb."""
    s = 1.0 - t
    return [s * s * s * pa[i] + 3 * s * s * t * (pa[i] + ca[i]) + 3 * s * t * t * (pb[i] - cb[i])
            + t * t * t * pb[i] for i in range(3)]


class Generator:
    def __init__(self, preset, seed):
        self.p = dict(PRESETS[preset])
        self.rng = random.Random(seed)
        self.m = MapBuilder()
        self.cities = []          # {name, def, x, z, y, core}
        self.traders = []         # {id, city, kind}
        self.arm_nodes = {}       # (site, direction) -> (node, role) of the site's arm
        self.noise_row = 0

    # ---- lattice ---------------------------------------------------------------------------

    def lines(self):
        p = self.p
        extent = p["extent"]
        outer = [extent * (k + 0.5) / p["outer"] for k in range(p["outer"])]
        centre = extent / 2.0

        def core(n):
            return [round(centre + p["core_spacing"] * (k - (n - 1) / 2.0)) for k in range(n)]
        columns, rows = core(p["core_columns"]), core(p["core_rows"])
        outer = [round(v) for v in outer]
        self.core_columns, self.core_rows = set(columns), set(rows)
        self.outer_lines = set(outer)
        lines = sorted(set(outer + columns)), sorted(set(outer + rows))
        for values in lines:
            for a, b in zip(values, values[1:]):
                assert b - a >= 4 * (CITY_ROAD + DOCK_GAP + 2000), "lines too close: %d, %d" % (a, b)
        return lines  # columns (x) and rows (-z)

    def height(self, x, z):
        return round(1500.0 + 1200.0 * math.sin(x / 1_300_000.0) * math.cos(z / 1_700_000.0))

    def generate(self):
        xs, rows = self.lines()
        self.xs = xs
        self.zs = sorted(-r for r in rows)  # row 0 the northernmost (north is -z)
        # The start: on the core's middle column, on the straight road that leads north from the
        # first crossing south of the core, 2 km before that crossing.
        mid = len(xs) // 2
        core_south = max(j for j, z in enumerate(self.zs) if -z in self.core_rows)
        if core_south + 2 < len(self.zs):
            self.start_link = ((mid, core_south + 2), (mid, core_south + 1))
        else:
            self.start_link = ((mid, core_south + 1), (mid, core_south))
        self.sites = {}
        for i, x in enumerate(xs):
            for j, z in enumerate(self.zs):
                self.sites[(i, j)] = {"x": x, "z": z, "y": self.height(x, z), "city": None}
        self.place_cities()
        self.place_traders()
        self.build_sites()
        self.build_links()
        self.place_start()
        self.place_motorway()
        self.place_prefabs()
        self.place_items()
        self.number_roads()
        self.semaphore_bases()

    def place_cities(self):
        p = self.p
        core_sites = sorted((i, j) for i, x in enumerate(self.xs) for j, z in enumerate(self.zs)
                            if x in self.core_columns and -z in self.core_rows)
        assert p["cities"] <= len(core_sites), "%d cities on %d sites" % (p["cities"], len(core_sites))
        # Every city has a trader, so every city lies in the core; the sites left out are spread.
        spare = len(core_sites) - p["cities"]
        drop = set(core_sites[(k * len(core_sites)) // spare + len(core_sites) // (2 * spare)]
                   for k in range(spare)) if spare else set()
        chosen = [s for s in core_sites if s not in drop]
        names = set()
        for k, site in enumerate(chosen):
            while True:
                name = (self.rng.choice(SYLLABLES) + self.rng.choice(SYLLABLES)
                        + self.rng.choice(ENDINGS))
                if name not in names:
                    break
            names.add(name)
            s = self.sites[site]
            city = {"index": k, "def": name, "name": name.capitalize(), "site": site,
                    "x": s["x"], "z": s["z"], "y": s["y"], "core": True}
            s["city"] = city
            self.cities.append(city)

    def place_traders(self):
        """Traders spread over the cities (at most four a city, one on each arm)."""
        n, cities = self.p["traders"], len(self.cities)
        assert cities <= n <= 4 * cities, "%d traders for %d cities" % (n, cities)
        for city in self.cities:
            count = n // cities + (1 if city["index"] < n % cities else 0)
            arms = DIRECTIONS[:]
            self.rng.shuffle(arms)
            for arm in arms[:count]:
                tid = len(self.traders)
                kind = TRADER_KINDS[(tid + city["index"]) % len(TRADER_KINDS)]
                self.traders.append({"id": tid, "city": city, "kind": kind, "arm": arm,
                                     "def": "%s_%s" % (city["def"], kind)})
        assert len(self.traders) <= ROUTE_DOCKS_MAX, "%d traders' docks; the route table holds %d" % (
            len(self.traders), ROUTE_DOCKS_MAX)

    def arms(self, site):
        i, j = site
        have = []
        if j > 0:
            have.append(NORTH)
        if i < len(self.xs) - 1:
            have.append(EAST)
        if j < len(self.zs) - 1:
            have.append(SOUTH)
        if i > 0:
            have.append(WEST)
        return have

    def link_travel(self, a, b):
        """Direction of travel of the link from site a to site b (a west of b or south of b, apart
        from the links at two corners, turned so that a bend's roads run on through it)."""
        (ia, ja), (ib, jb) = a, b
        last_i, last_j = len(self.xs) - 1, len(self.zs) - 1
        if ja == jb:  # east-west, a west of b (row indices grow southwards)
            if ja == last_j and ia == 0:
                return WEST  # into the south-west bend from the east
            return EAST
        # north-south, a south of b
        if ia == last_i and jb == 0:
            return SOUTH  # out of the north-east bend to the south
        return NORTH

    # ---- crossings ------------------------------------------------------------------------

    def build_sites(self):
        """Each crossing's junction, with its arm nodes; a bend is one plain node."""
        self.travel = {}
        for (i, j) in self.sites:
            if i + 1 < len(self.xs):
                self.travel[((i, j), (i + 1, j))] = self.link_travel((i, j), (i + 1, j))
            if j + 1 < len(self.zs):
                self.travel[((i, j + 1), (i, j))] = self.link_travel((i, j + 1), (i, j))
        for site in sorted(self.sites):
            s = self.sites[site]
            arms = self.arms(site)
            roles = {}
            for arm in arms:
                link = self.link_of(site, arm)
                travel = self.travel[link]
                roles[arm] = ("out" if travel == arm else "in", travel)
            if len(arms) == 2:
                (ra, ta), (rb, tb) = roles[arms[0]], roles[arms[1]]
                assert {ra, rb} == {"in", "out"}, "bend %s with %s and %s" % (site, ra, rb)
                n = self.m.node((s["x"], s["y"], s["z"]),
                                normalise((ta[0] + tb[0], 0.0, ta[1] + tb[1])))
                for arm in arms:
                    self.arm_nodes[(site, arm)] = (n, roles[arm][0])
                continue
            if len(arms) == 4:
                kind, model, points, o = 3, 0, CROSS_NODES, 0
                fields = {"light0": 0, "light1": 0, "light2": 0, "light3": 0,
                          "use_lights": 1 if self.rng.random() < 0.6 else 0, "origin": 0}
            else:
                missing = [d for d in DIRECTIONS if d not in arms][0]
                # The branch points away from the missing arm.
                branch = (-missing[0], -missing[1])
                o = [k for k in range(4) if turn(1000, 0, k) == (branch[0] * 1000, branch[1] * 1000)][0]
                kind, model, points = 2, 0, FORK_NODES
                fields = {"shipper": -1, "origin": 0}
            centre = (s["x"], s["y"], s["z"])
            nodes = []
            for (px, pz) in points:
                dx, dz = turn(px, pz, o)
                arm = (int(math.copysign(1, dx)) if dx else 0, int(math.copysign(1, dz)) if dz else 0)
                role, travel = roles[arm]
                n = self.m.node((centre[0] + dx, centre[1], centre[2] + dz),
                                (travel[0], 0.0, travel[1]))
                nodes.append(n)
                self.arm_nodes[(site, arm)] = (n, role)
            e = self.m.junction(kind, model, nodes, fields, o, 1600.0)
            for n in nodes:
                role = [r for (k, a), (nn, r) in self.arm_nodes.items() if k == site and nn == n][0]
                # A road arrives at an "in" node: the junction is the node's forward edge.
                self.m.link(n, e, kind, role == "in")
            if kind == 2:
                self.m.edges[e]["fields"] = fields

    def link_of(self, site, arm):
        i, j = site
        other = (i + arm[0], j + arm[1])
        return (site, other) if (site, other) in self.travel else (other, site)

    # ---- links ----------------------------------------------------------------------------

    def road_fields(self):
        k = self.rng.randrange(len(ROAD_FIELDS))
        return dict(ROAD_FIELDS[k]), ROAD_FLAGS[k]

    def next_noise_row(self):
        row = self.noise_row
        self.noise_row = (self.noise_row + 200) % 4000
        return row

    def road(self, a, b):
        fields, flags = self.road_fields()
        return self.m.plain(1, a, b, fields, flags, self.next_noise_row(), 2500.0, 1200.0)

    def city_road(self, a, b, travel):
        """A straight city road from a to b with a block of buildings on either side."""
        pa = self.m.nodes[a]["position"]
        side = (-travel[1], travel[0])  # right of the travel direction
        blocks = []
        for right in (False, True):
            s = 1 if right else -1
            near = [pa[0] + travel[0] * d + side[0] * s * BLOCK_NEAR for d in (BLOCK_START, BLOCK_END)]
            far = [pa[0] + travel[0] * d + side[0] * s * BLOCK_FAR for d in (BLOCK_START, BLOCK_END)]
            nz = [pa[2] + travel[1] * d + side[1] * s * BLOCK_NEAR for d in (BLOCK_START, BLOCK_END)]
            fz = [pa[2] + travel[1] * d + side[1] * s * BLOCK_FAR for d in (BLOCK_START, BLOCK_END)]
            y = pa[1]
            if right:  # mirrored, so that both blocks wind alike
                outline = [[near[1], y, nz[1]], [near[0], y, nz[0]], [far[0], y, fz[0]],
                           [far[1], y, fz[1]]]
            else:
                outline = [[near[0], y, nz[0]], [near[1], y, nz[1]], [far[1], y, fz[1]],
                           [far[0], y, fz[0]]]
            self.m.city_blocks.append({"outline": [[float(c) for c in p] for p in outline],
                                       "background": 0, "look": 0,
                                       "seed": self.rng.randrange(1, 1 << 30)})
            blocks.append(len(self.m.city_blocks) - 1)
        fields = {"left_block": blocks[0], "right_block": blocks[1], "left_lamps": 0,
                  "right_lamps": 0, "sidewalk": 0}
        return self.m.plain(0, a, b, fields, 0, 0, BLOCK_FAR + 500.0, 4000.0, curve=False)

    def trader_fork(self, at, travel, trader, y):
        """A trader's fork with its entry node at `at` (already made, role in), main axis along
        the travel direction; answers its far node (role out)."""
        # Orientations whose main axis (node 0 to node 1) runs along the travel, one way or back.
        options = [o for o in range(4) if abs(turn(0, 1000, o)[0]) == abs(travel[0] * 1000)
                   and abs(turn(0, 1000, o)[1]) == abs(travel[1] * 1000)]
        o = self.rng.choice(options)
        entry = self.m.nodes[at]["position"]
        centre = (entry[0] + travel[0] * 1000, y, entry[2] + travel[1] * 1000)
        nodes = []
        far = None
        for k, (px, pz) in enumerate(FORK_NODES):
            dx, dz = turn(px, pz, o)
            pos = (centre[0] + dx, y, centre[2] + dz)
            if k < 2 and round(pos[0]) == round(entry[0]) and round(pos[2]) == round(entry[2]):
                nodes.append(at)
                continue
            if k < 2:
                far = self.m.node(pos, (travel[0], 0.0, travel[1]))
                nodes.append(far)
            else:
                nodes.append(self.m.node(pos, normalise((dx, 0.0, dz))))
        e = self.m.junction(2, 0, nodes, {"shipper": trader["id"], "origin": 0}, o, 2000.0)
        self.m.link(at, e, 2, True)
        self.m.link(far, e, 2, False)
        self.m.link(nodes[2], e, 2, False)
        trader["edge"] = e
        return far

    def arm_run(self, site, arm, travel):
        """The pieces of a city's arm, as a list of ('city_road'|'gap'|'fork', length)."""
        city = self.sites[site]["city"]
        if not city:
            return []
        run = [("city_road", CITY_ROAD)]
        traders = [t for t in self.traders if t["city"] is city and t["arm"] == arm]
        if traders:
            run += [("gap", DOCK_GAP), ("fork", 2000, traders[0])]
        return run

    def build_links(self):
        for (a, b), travel in sorted(self.travel.items()):
            arm_a = (b[0] - a[0], b[1] - a[1])
            arm_b = (-arm_a[0], -arm_a[1])
            first, last = (a, arm_a), (b, arm_b)
            if travel != arm_a:
                first, last = last, first  # travel runs from b to a
            self.build_link(first, last, travel)

    def build_link(self, start, end, travel):
        (site_s, arm_s), (site_e, arm_e) = start, end
        n0, role0 = self.arm_nodes[(site_s, arm_s)]
        n1, role1 = self.arm_nodes[(site_e, arm_e)]
        assert role0 == "out" and role1 == "in", (start, end, role0, role1)
        ys, ye = self.sites[site_s]["y"], self.sites[site_e]["y"]
        # From the start: its arm's pieces outward.
        at = n0
        for piece in self.arm_run(site_s, arm_s, travel):
            at = self.piece(at, piece, travel, ys)
        head = at
        # The end's arm pieces, listed from the end's node outward, are laid forward from the
        # point that their lengths reach back to; the free stretch fills the gap.
        pieces = self.arm_run(site_e, arm_e, travel)
        back = sum(piece[1] for piece in pieces)
        p1 = self.m.nodes[n1]["position"]
        tail = n1
        if pieces:
            tail = self.m.node((p1[0] - travel[0] * back, ye, p1[2] - travel[1] * back),
                               (travel[0], 0.0, travel[1]))
        self.stretch(head, tail, travel, straight=(site_s, site_e) == self.start_link)
        at = tail
        for k, piece in enumerate(reversed(pieces)):
            at = self.piece(at, piece, travel, ye, target=n1 if k == len(pieces) - 1 else None)
        assert at == n1

    def piece(self, at, piece, travel, y, target=None):
        pos = self.m.nodes[at]["position"]
        length = piece[1]
        if piece[0] == "fork":
            assert target is None, "a trader's fork never ends an arm"
            return self.trader_fork(at, travel, piece[2], y)
        if target is None:
            target = self.m.node((pos[0] + travel[0] * length, y, pos[2] + travel[1] * length),
                                 (travel[0], 0.0, travel[1]))
        if piece[0] == "city_road":
            self.city_road(at, target, travel)
        else:
            self.road(at, target)
        return target

    def stretch(self, a, b, travel, straight=False):
        """Roads from node a to node b along the travel direction, meandering sideways (unless
        straight)."""
        pa, pb = self.m.nodes[a]["position"], self.m.nodes[b]["position"]
        along = (pb[0] - pa[0]) * travel[0] + (pb[2] - pa[2]) * travel[1]
        assert along > 0, "stretch of %d cm" % along
        side = (-travel[1], travel[0])
        n = min(max(1, round(along / self.p["edge_length"])), STRETCH_EDGES_MAX)
        bump = self.rng.uniform(-0.06, 0.06) * min(along, 1_500_000)
        if straight:
            bump = 0.0
        rise = pb[1] - pa[1]
        previous = a
        for k in range(1, n + 1):
            u = k / n
            if k == n:
                node = b
            else:
                lateral = bump * math.sin(math.pi * u) ** 2
                s = u * u * (3 - 2 * u)
                pos = (pa[0] + travel[0] * along * u + side[0] * lateral,
                       pa[1] + rise * s,
                       pa[2] + travel[1] * along * u + side[1] * lateral)
                d_lat = bump * math.pi * math.sin(2 * math.pi * u)
                d = normalise((travel[0] * along + side[0] * d_lat, rise * 6 * u * (1 - u),
                               travel[1] * along + side[1] * d_lat))
                node = self.m.node(pos, d)
            self.road(previous, node)
            previous = node

    def place_start(self):
        """The start: 2 km south of the start link's northern crossing, in the right lane,
        heading north; the link runs straight, so the road's node there lies on its line."""
        (i, j), (_, jn) = self.start_link
        x, z = self.xs[i], self.zs[jn] + 200_000
        best = min((n for n in self.m.nodes if round(n["position"][0]) == x and
                    self.zs[jn] < n["position"][2] < self.zs[j]),
                   key=lambda n: abs(n["position"][2] - z))
        self.start = [float(x + 175), best["position"][1], best["position"][2]]

    def place_motorway(self):
        """A motorway beside the start link: one chain of four-lane roads (two lanes each way)
        running north and south six times, 60 m apart, 8 km long, joined by half circles, with
        dead ends at both ends. It meets no junction (the junctions' curves serve one lane a way), so its
        number stays -1; its long edges keep the chain within the traffic's 32 segments a road:
        a carriageway has at most three edges (with the five half circles of two edges, 28).
        A single-lane road spaces its cars 250 m apart in a lane, a lane of a multi-lane road
        50 m: within the traffic's reach of the start the motorway holds every car the traffic
        has."""
        (i, j), (_, jn) = self.start_link
        x0 = self.xs[i]
        north = self.zs[jn] + MOTORWAY_MARGIN
        south = min(self.zs[j] - MOTORWAY_MARGIN, north + MOTORWAY_LENGTH)
        y = self.start[1]
        length = south - north
        turns = 2 * (MOTORWAY_CARRIAGEWAYS - 1)
        pieces = max(1, min(round(length / MOTORWAY_EDGE),
                            (ROAD_SEGMENTS_MAX - turns) // MOTORWAY_CARRIAGEWAYS))
        fields = dict(ROAD_FIELDS[0])
        fields.update({"left_quads": 2, "right_quads": 2})

        def motorway_road(a, b):
            e = self.m.plain(1, a, b, fields, 0, self.next_noise_row(), 2500.0, 1200.0)
            self.m.edges[e]["model"] = 1  # the four-lane road
            return e

        previous = None
        for k in range(MOTORWAY_CARRIAGEWAYS):
            x = x0 + MOTORWAY_OFFSET + k * MOTORWAY_GAP
            heading = -1 if k % 2 == 0 else 1  # north (-z) first
            zs = [south - length * u / pieces for u in range(pieces + 1)]
            if heading > 0:
                zs.reverse()
            for z in zs:
                node = self.m.node((x, y, z), (0.0, 0.0, heading))
                if previous is not None:
                    if z == zs[0] and k > 0:
                        # The half circle from the last carriageway's end: through its top (or
                        # bottom) point, heading east there.
                        turn = previous
                        pt = self.m.nodes[turn]["position"]
                        mid = self.m.node((pt[0] + MOTORWAY_GAP / 2.0, y,
                                           pt[2] - heading * MOTORWAY_GAP / 2.0),
                                          (1.0, 0.0, 0.0))
                        motorway_road(turn, mid)
                        motorway_road(mid, node)
                    else:
                        motorway_road(previous, node)
                previous = node

    # ---- prefabs and items ----------------------------------------------------------------

    def place_prefabs(self):
        kinds = ["fuel", "dealer", "depot"]
        for city in self.cities:
            kind = kinds[city["index"] % 3]
            pos = (city["x"] - 12_000, city["y"], city["z"] + 12_000)
            n = self.m.node(pos, (1.0, 0.0, 0.0))
            fields = {"origin": 0}
            if kind == "dealer":
                fields["7"] = -1
            e = self.m.junction(4, PREFAB_MODELS[kind], [n], fields, 0, 3500.0)
            self.m.link(n, e, 4, False)
            area = [[pos[0] - 2500, pos[1], pos[2] - 500], [pos[0] + 2500, pos[1], pos[2] - 500],
                    [pos[0] + 2500, pos[1], pos[2] + 3000], [pos[0] - 2500, pos[1], pos[2] + 3000]]
            station = {"fuel": 2, "dealer": 4, "depot": 3}[kind]
            self.m.misc_items.append({"type": station, "points": [[float(c) for c in p] for p in area]})
            if city["index"] % 5 == 0:
                # Scales beside the city's south arm.
                x, z = city["x"] + 1500, city["z"] + 15_000
                self.m.misc_items.append({"type": 5, "points": [[x, city["y"], z - 1000.0],
                                                                [x + 2000, city["y"], z - 1000.0],
                                                                [x + 2000, city["y"], z + 1000.0],
                                                                [x, city["y"], z + 1000.0]]})
            if city["index"] % 8 == 3:
                # A mover: a barrel going to and fro above the city's north-west corner.
                x, y, z = city["x"] - 6_000, city["y"] + 500.0, city["z"] - 6_000
                self.m.misc_items.append({"type": 7, "points": [[x, y, z], [x + 3000.0, y, z]],
                                          "vectors": [[1000, 0, 0], [1000, 0, 0]],
                                          "values": [100000], "speed": 131072, "model": 0,
                                          "look": 0, "flags": 9})

    def place_items(self):
        roads = [i for i, e in enumerate(self.m.edges) if e["kind"] == 1]
        for count, i in enumerate(roads):
            e = self.m.edges[i]
            a, b = (self.m.nodes[n] for n in e["nodes"])
            d = a["direction"]
            side = normalise((-d[2], 0.0, d[0]))
            if count % 9 == 4:
                pos = [round(a["position"][0] + side[0] * 1200), a["position"][1],
                       round(a["position"][2] + side[2] * 1200)]
                self.m.free_items.append({"model": 0, "look": 0, "position": [float(c) for c in pos],
                                          "rotation": [0, float(self.rng.randrange(0, 360, 15)), 0],
                                          "flags": 1})
            if count % 10 == 7:
                e["stamp_group"] = len(self.m.stamps)
                self.m.stamps += [{"stamp": 0, "shader": 1, "x": 5, "y": 2}] + [
                    {"stamp": -1, "shader": -1}] * 3
            if count % 23 == 11:
                # A fence beside the road: one aux edge between two aux nodes.
                ends = []
                for node in (a, b):
                    p = node["position"]
                    ends.append([float(round(p[0] - side[0] * 1800)), float(p[1]),
                                 float(round(p[2] - side[2] * 1800))])
                first = len(self.m.aux_nodes)
                aux = len(self.m.aux_edges)
                for p in ends:
                    self.m.aux_nodes.append({"position": p, "direction": [f32(c) for c in d],
                                             "edges": [aux, -1]})
                self.m.aux_edges.append({"model": 0, "shader": 0, "nodes": [first, first + 1],
                                         "length": f32(math.dist(*ends))})
        # Signs: on the first road out of each city, the name of the city it leads to.
        for city in self.cities:
            for arm in self.arms(city["site"]):
                n, role = self.arm_nodes[(city["site"], arm)]
                if role != "out":
                    continue
                e = self.m.nodes[n]["forward_edge"]
                if e < 0 or self.m.edges[e]["kind"] != 0:
                    continue
                # The city road's end node leads on to the next edge, a road or a fork.
                far = self.m.edges[e]["nodes"][1]
                nxt = self.m.nodes[far]["forward_edge"]
                if nxt < 0 or self.m.edges[nxt]["kind"] != 1:
                    continue
                target = self.city_along(city["site"], arm)
                if target is None or self.m.edges[nxt]["first_sign"] != -1:
                    continue
                compass = {NORTH: 1, EAST: 2, SOUTH: 3, WEST: 4}[arm]
                self.m.edges[nxt]["first_sign"] = len(self.m.signs)
                self.m.signs.append({"model": 0, "edge": nxt, "offset": 600,
                                     "boards": 3 | (compass << 12), "first_text": [target["index"], -1, -1],
                                     "second_text": [-1, -1, -1], "position": 0.8})
        # Road names shown on the map: the outgoing north and east arms of the core's cities.
        for city in self.cities:
            for arm, flags, name in ((NORTH, 0x12, 2), (EAST, 0x22, 3)):
                if (city["site"], arm) in self.arm_nodes:
                    n, role = self.arm_nodes[(city["site"], arm)]
                    if self.m.nodes[n]["back_kind"] in (2, 3) or self.m.nodes[n]["forward_kind"] in (2, 3):
                        self.m.nodes[n]["flags"] = flags
                        self.m.nodes[n]["road_name"] = name

    def city_along(self, site, arm):
        i, j = site
        while True:
            i, j = i + arm[0], j + arm[1]
            if (i, j) not in self.sites:
                return None
            if self.sites[(i, j)]["city"]:
                return self.sites[(i, j)]["city"]

    # ---- the editor's save passes -----------------------------------------------------------

    def number_roads(self):
        edges, nodes = self.m.edges, self.m.nodes
        for e in edges:
            e["road_number"] = -1
        number = FIRST_ROAD_NUMBER
        for j, junction in enumerate(edges):
            if junction["kind"] < 2:
                continue
            for n in junction["nodes"]:
                if n < 0:
                    continue
                e = nodes[n]["forward_edge"]
                if e == j:
                    e = nodes[n]["back_edge"]
                if e >= 0 and edges[e]["kind"] < 2 and edges[e]["road_number"] == -1:
                    self.number_chain(number, j, e)
                    number += 1

    def number_chain(self, number, previous, edge):
        edges, nodes = self.m.edges, self.m.nodes
        edges[edge]["road_number"] = number
        work = [(edge, previous)]
        while work:
            current, before = work.pop()
            for n in edges[current]["nodes"]:
                if n < 0:
                    continue
                for linked in (nodes[n]["back_edge"], nodes[n]["forward_edge"]):
                    if linked < 0 or linked == current or linked == before:
                        continue
                    e = edges[linked]
                    if e["kind"] >= 2 or e["road_number"] != -1:
                        continue
                    e["road_number"] = number
                    work.append((linked, current))

    def semaphore_bases(self):
        total = 0
        models = {2: ["fork"], 3: ["cross"], 4: ["depot", "fuel", "dealer"]}
        for e in self.m.edges:
            if e["kind"] < 2:
                continue
            e["semaphore"] = total
            total += CURVES[models[e["kind"]][e["model"]]] + SEMAPHORE_EXTRA
        self.semaphores = total


def route_search(edges, nodes, source):
    """Fewest-edge predecessors from the source edge, settled as the editor settles them: the
    nearest open edge first, ties to the lowest index."""
    count = len(edges)
    dist = [0xFFFF] * count
    prev = [-1] * count
    dist[source] = 0
    heap = [(0, source)]
    done = [False] * count
    while heap:
        d, u = heapq.heappop(heap)
        if done[u] or d != dist[u]:
            continue
        done[u] = True
        for n in edges[u]["nodes"]:
            if n < 0:
                continue
            for f in (nodes[n]["forward_edge"], nodes[n]["back_edge"]):
                if f >= 0 and dist[f] > d + 1:
                    dist[f] = d + 1
                    prev[f] = u
                    heapq.heappush(heap, (d + 1, f))
    return prev


def road_lengths(edges):
    """Refuses (by SystemExit) a road number shared by more plain edges than the traffic lists of
    one road; the game registers unnumbered plain edges under -1, as one road."""
    counts = {}
    for e in edges:
        if e["kind"] < 2:
            counts[e["road_number"]] = counts.get(e["road_number"], 0) + 1
    for number, count in sorted(counts.items()):
        if count > ROAD_SEGMENTS_MAX:
            raise SystemExit("road %d has %d edges; the traffic lists %d segments of a road"
                             % (number, count, ROAD_SEGMENTS_MAX))


def routes(m, docks):
    """The route blocks of aidata.py, its search replaced by the breadth-first one; refuses (by
    SystemExit) what the route table cannot hold."""
    aidata.search = lambda amap, source: route_search(amap.edges, amap.nodes, source)
    blocks = aidata.route_tables(m, docks, lambda text: None)
    if blocks is None:
        raise SystemExit("the docks are not all connected")
    for (a, b), (entries, _) in blocks.items():
        if len(entries) > ROUTE_EDGES_MAX:
            raise SystemExit("the route from dock %d to %d has %d edges; the route table holds %d"
                             % (a, b, len(entries), ROUTE_EDGES_MAX))
        for edge, run in entries:
            if edge > ROUTE_VALUE_MAX or run > ROUTE_VALUE_MAX:
                raise SystemExit("the route from dock %d to %d passes edge %d at %d m; the route "
                                 "table holds %d" % (a, b, edge, run, ROUTE_VALUE_MAX))
    return blocks


# ---- economy ----------------------------------------------------------------------------------

def economy_files(g, base_economy):
    p = g.p
    rng = random.Random(p["seed"] * 7919 + 1)
    files = []
    extent = p["extent"]
    for city in g.cities:
        # The start: 250 m out on an arm's city road, in the right lane, facing the centre.
        arm = [a for a in (SOUTH, NORTH, EAST, WEST) if a in g.arms(city["site"])][0]
        facing = (-arm[0], -arm[1])
        right = (-facing[1], facing[0])
        start = [city["x"] + arm[0] * 25_000 + right[0] * 175, city["y"],
                 city["z"] + arm[1] * 25_000 + right[1] * 175]
        rot = {NORTH: 0, WEST: 90, SOUTH: 180, EAST: 270}[facing]
        values = {"name": city["name"], "start_pos": start,
                  "start_rot": rot, "real_pos": [city["x"], city["y"], city["z"]],
                  "real_width": 2 * CITY_ROAD, "real_height": 2 * CITY_ROAD, "sky_idx": 0,
                  "posx": 5 + round(city["x"] / extent * 500), "posy": 5 + round(-city["z"] / extent * 245),
                  "halign": "center", "valign": "bottom", "hoffset": 0}
        files.append(("defs/cities/%s.def" % city["def"], def_text("city", values)))
    # Cargos: the data tree's and more of the same trailers, up to the preset's count.
    cargos = dict(base_economy["cargos"])
    regular = [c for c, v in cargos.items() if not v.get("special")]
    for name in EXTRA_CARGOS:
        if len(cargos) >= p["cargos"]:
            break
        cargos[name] = {"trailer": "box" if len(cargos) % 3 else "tanker",
                        "variant": len(cargos) % 2 if len(cargos) % 3 else 0,
                        "income": 100 + rng.randrange(0, 200, 10), "can_overweight": rng.randrange(2),
                        "weight": rng.randrange(4000, 24000, 1000),
                        "fragility": round(rng.random() * 0.6, 2)}
        regular.append(name)
    for name, cargo in cargos.items():
        values = {"name": "@@cargo_%s@@" % name,
                  "type": "@@ct_specials@@" if cargo.get("special") else "@@ct_general@@"}
        values.update({k: v for k, v in cargo.items() if k != "special"})
        files.append(("defs/cargos/%s.def" % name, def_text("cargo", values)))
    for t in g.traders:
        produce = rng.sample(regular, 2)
        accept = rng.sample([c for c in regular if c not in produce], 3)
        values = {"id": t["id"], "location": t["city"]["def"], "accept": accept, "produce": produce,
                  "ico_shd": "/shaders/traders/ico_%s.shd" % t["kind"],
                  "label_shd": "/shaders/traders/label.shd"}
        files.append(("defs/traders/%s.def" % t["def"], def_text("trader", values)))
    faces = sorted(set(d["imgs"] for d in base_economy["drivers"].values()))
    voices = sorted(set(d["voice"] for d in base_economy["drivers"].values()))
    names = set()
    for k in range(p["drivers"]):
        while True:
            name = "%s %s" % (rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES))
            if name not in names or len(names) >= len(FIRST_NAMES) * len(LAST_NAMES):
                break
        if name in names:
            name = "%s %d" % (name, k)
        names.add(name)
        low = rng.randrange(600, 1400, 50)
        values = {"name": name, "imgs": rng.choice(faces), "salary_min": low,
                  "salary_max": low + rng.randrange(200, 800, 50),
                  "pref_city": [c["def"] for c in rng.sample(g.cities, rng.randrange(0, 3))],
                  "pref_cargo": rng.sample(regular, rng.randrange(0, 2)),
                  "voice": rng.choice(voices), "prestige": rng.randrange(0, 40)}
        files.append(("defs/drivers/driver%03d.def" % k, def_text("driver", values)))
    # Scenarios: the data tree's, with its cities replaced by cities of the core; the money race
    # drives the highway truck.
    core = [c["def"] for c in g.cities if c["core"]]
    swap = {"tavenor": core[0], "ulverton": core[1], "zennick": core[-1]}
    for name, scenario in base_economy["scenarios"].items():
        values = {}
        for key, value in scenario.items():
            if isinstance(value, str):
                for old, new in swap.items():
                    value = value.replace(old, new)
            values[key] = value
        if name == "money_race":
            values["truck"] = HIGHWAY_TRUCK
        files.append(("defs/scenarios/%s.def" % name, def_text("scenario", values)))
    return files


MOTORWAY_OFFSET = 8_000         # the first carriageway east of the start link, cm
MOTORWAY_GAP = 6_000
MOTORWAY_CARRIAGEWAYS = 6
MOTORWAY_MARGIN = 50_000        # from the crossings at the link's ends
MOTORWAY_EDGE = 150_000
MOTORWAY_LENGTH = 800_000

HIGHWAY_TRUCK = "highway"
HIGHWAY_POWER = 100


def truck_files():
    """A truck make that keeps 90 km/h on the level: the data tree's hauler with a stronger engine
    (its other accessories are linked in by link_highway_truck)."""
    hauler = os.path.join(DATA, "makes", "truck", "hauler")
    with open(os.path.join(hauler, "description.def"), encoding="utf-8") as f:
        description = f.read()
    with open(os.path.join(hauler, "acc", "engine_v8", "!desc.def"), encoding="utf-8") as f:
        engine = f.read()
    assert "engine_v8" in description and "power = 60" in engine
    header = "# Written by tools/datagen/largemap.py from the hauler of the data tree"
    description = description.replace("name = Hauler", "name = Highway").replace(
        "engine_v8", "engine_v12")
    engine = engine.replace("power = 60", "power = %d" % HIGHWAY_POWER).replace(
        "name = Engine V8", "name = Engine V12")
    base = "makes/truck/%s" % HIGHWAY_TRUCK
    return [(base + "/description.def", header + "\n" + description),
            (base + "/acc/engine_v12/!desc.def", header + "\n" + engine)]


def link_highway_truck(out):
    hauler = os.path.join(DATA, "makes", "truck", "hauler", "acc")
    acc = os.path.join(out, "makes", "truck", HIGHWAY_TRUCK, "acc")
    for name in sorted(os.listdir(hauler)):
        if name != "engine_v8":
            os.symlink(os.path.join(hauler, name), os.path.join(acc, name))


def signs_def(g):
    lines = ["# Written by tools/datagen/largemap.py: sign models, signs and the city names.",
             "signs {", "  sign_model_count = 1", "  sign_count = 1",
             "  sign_texts_count = %d" % len(g.cities),
             "  sign_model0 = 1; 1; /models/signs/board.qsm", "  sign0 = exit; 0; blue; white",
             "  sign_shaderblue = /shaders/signs/sign_blue.shd",
             "  sign_shaderwhite = /shaders/signs/sign_white.shd"]
    lines += ["  sign_text%d = %s" % (c["index"], c["name"]) for c in g.cities]
    return "\n".join(lines + ["}"]) + "\n"


# ---- the tree ---------------------------------------------------------------------------------

MARK = ".largemap"


def link_tree(out, replaced):
    """Makes out anew (a folder this script made before, or none) and links every entry of data/
    into it, descending into the folders that hold a replaced path so that only the replaced
    entries are real."""
    if os.path.lexists(out):
        # Folders alone (a build makes the output's folders first) are no one's data.
        holds_files = any(files for _, _, files in os.walk(out))
        if holds_files and not os.path.exists(os.path.join(out, MARK)):
            raise SystemExit("%s is not a tree that largemap.py made; nothing is written" % out)
        shutil.rmtree(out)
    os.makedirs(out)
    with open(os.path.join(out, MARK), "w", encoding="utf-8") as f:
        f.write("made by tools/datagen/largemap.py; removed when it runs again\n")
    def fill(src, dst, rel):
        os.makedirs(dst, exist_ok=True)
        for name in sorted(os.listdir(src)):
            path = os.path.join(rel, name) if rel else name
            target = os.path.join(dst, name)
            if any(r == path for r in replaced):
                continue
            if any(r.startswith(path + "/") for r in replaced) and os.path.isdir(os.path.join(src, name)):
                fill(os.path.join(src, name), target, path)
                continue
            if os.path.lexists(target):
                os.remove(target)
            os.symlink(os.path.join(src, name), target)
    fill(DATA, out, "")


def generate(preset, seed, name):
    g = Generator(preset, seed)
    g.generate()
    desc = g.m.description(g.start, ["../prefabs/fork.json"])
    desc["semaphore_count"] = g.semaphores
    return g, desc


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--preset", default="large", choices=sorted(PRESETS))
    parser.add_argument("--seed", type=int)
    parser.add_argument("--name", help="map name (default: the preset's)")
    parser.add_argument("--json", help="also write the map description to this file")
    args = parser.parse_args(argv[1:])
    seed = args.seed if args.seed is not None else PRESETS[args.preset]["seed"]
    name = args.name or args.preset
    g, desc = generate(args.preset, seed, name)

    m = aidata.Map(desc, os.path.join(HERE, "maps"))
    docks = m.docks(lambda text: None)
    if len(docks) > ROUTE_DOCKS_MAX:
        sys.stderr.write("%d docks; the route table holds %d\n" % (len(docks), ROUTE_DOCKS_MAX))
        return 1
    try:
        road_lengths(g.m.edges)
        blocks = routes(m, docks)
    except SystemExit as refusal:
        sys.stderr.write("largemap.py: %s\n" % refusal)
        return 1
    aid = struct.pack("<ii", aidata.AI_VERSION, len(docks)) + b"".join(
        aidata.dock_record(m, i, f) for i, f in docks)
    rte = aidata.route_bytes(len(docks), blocks)
    mbd.Out = SizedOut
    mbd_bytes = mbd.build(desc, os.path.join(HERE, "maps"))

    with open(os.path.join(HERE, "economy.json"), encoding="utf-8") as f:
        base_economy = json.load(f)
    files = economy_files(g, base_economy)
    files.append(("defs/seg_server/signs.def", signs_def(g)))
    files += truck_files()
    replaced = ["maps", "defs/cities", "defs/traders", "defs/drivers", "defs/cargos",
                "defs/scenarios", "defs/seg_server/signs.def", "makes/truck/" + HIGHWAY_TRUCK]
    out = os.path.abspath(args.out_dir)
    link_tree(out, replaced)
    os.makedirs(os.path.join(out, "maps"), exist_ok=True)
    for path, text in files:
        target = os.path.join(out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)
    link_highway_truck(out)
    for data, ext in ((mbd_bytes, "mbd"), (aid, "aid"), (rte, "rte")):
        with open(os.path.join(out, "maps", "%s.%s" % (name, ext)), "wb") as f:
            f.write(data)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(desc, f)
    kinds = [0] * 5
    for e in g.m.edges:
        kinds[e["kind"]] += 1
    road_cm = sum(e["length"] for e in g.m.edges if e["kind"] < 2)
    print("%s: %d edges (city roads %d, roads %d, forks %d, crosses %d, prefabs %d), %d nodes, "
          "%.0f km of road over %.0f km x %.0f km; %d cities, %d traders, %d drivers; start %s; "
          "map %d bytes, %d docks, route table %d bytes" % (
              name, len(g.m.edges), *kinds, len(g.m.nodes), road_cm / 1e5, g.p["extent"] / 1e5,
              g.p["extent"] / 1e5, len(g.cities), len(g.traders), g.p["drivers"],
              [round(c) for c in g.start], len(mbd_bytes), len(docks), len(rte)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
