#!/usr/bin/env python3
"""Writes the career map "tavenor" with the cities of its economy from a layout description.

    career.py maps/tavenor.json ../../data
    career.py --list maps/tavenor.json ../../data

Under the data tree it writes:
  maps/tavenor.mbd, .aid, .rte      the map (mbd.py's writer), its AI data and route table
                                    (aidata.py's, the routes searched as the editor searches them)
  defs/cities/<city>.def            the six cities with their places on this map
  defs/seg_server/signs.def         the sign models and the sign texts: the names of the cities
With --list the script prints the paths it would write (relative to the data tree).

The layout (maps/tavenor.json, in metres, x east and z south) names the cities, the junctions
and the links between junctions' arms:
  cities     name -> {name, at: [x, z], start: arm, halign, valign}: a city is a crossing with
             traffic lights (the city_cross template) at `at`; each of its four arms begins with a
             city road of CITY_ROAD lined on both sides by a block of buildings; a new career in
             the city starts in the right lane of the `start` arm's city road, 150 m out from the
             crossing, heading out of town
  junctions  name -> {kind: cross (with city) | dock (at, o, trader) | fuel | dealer (at, o)}:
             a dock is the dock fork template turned by o quarter turns, its shipper the trader;
             fuel and dealer are the fuel_stop and dealer_lot prefabs, where a road ends
  sites      [{kind: scales, near: [x, z]}]: a weigh station on the road passing nearest to `near`:
             a scales point in the middle of each of its two lanes, side by side, where a rig
             stops to be weighed (the game's target model marks it)
  links      [{from: "J.arm", to: "J.arm", road: name, via: [[x, z] ...]}]: the arms are N, S, E,
             W of a crossing, a, b, c (node 0, 1, 2) of a dock and n of a prefab; a link is a road
             from the first arm to the second, through the via points, bending smoothly; its
             nodes carry the road name (road_props.def) that the road map colours it by
Every arm is joined by exactly one link and no road ends anywhere else. Roads run on flat
verges, with a hedge on both sides where the verges end (railing model 1, roadside.py), which
encloses the wall that a road's collision raises there, so that what a truck cannot pass shows.
Below the map lie ground tiles 2 km across inside a rim (mbd.py's ground).

The route table holds at most 100 docks, routes of at most 1000 edges and running lengths up to
32,767 m: the script refuses (exit status 1) a layout that breaks them, or whose docks are not all
joined by roads.
"""

import json
import math
import os
import sys

import aidata
import mbd
from economy import city_files, write_files
from largemap import bezier

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "tavenor"
M = 100.0                      # centimetres a metre

FORKS = ["../prefabs/fork.json", "../prefabs/dock.json"]
CROSSES = ["../prefabs/cross.json", "../prefabs/city_cross.json"]
PREFABS = ["../prefabs/depot.json", "../prefabs/fuel.json", "../prefabs/dealer.json",
           "../prefabs/ground.json", "../prefabs/fuel_stop.json", "../prefabs/dealer_lot.json",
           "../prefabs/ground_large.json"]
# junction kind -> (edge kind, model index in its list, arm names in template node order)
JUNCTIONS = {"cross": (3, 1, "NSEW"), "dock": (2, 1, "abc"), "fuel": (4, 4, "n"),
             "dealer": (4, 5, "n")}
GROUND = {"model": 6, "look": 1, "margin": 100000, "height": -15,
          "rim": {"model": 1, "look": 1, "model_file": "../../../data/models/free_items/rim.qsm"}}

CITY_ROAD = 30000              # each arm of a city begins with this much city road
BLOCK_NEAR, BLOCK_FAR = 1500, 5500       # a block's sides, out from the city road's middle
BLOCK_START, BLOCK_END = 4000, 29000     # along the city road from the crossing
START_ALONG, LANE = 15000, 175           # a career's start on its arm, and the right lane
EDGE_MAX = 40000               # a road edge is at most this long ...
TURN_MAX = math.radians(12.0)  # ... and bends by at most this much
EDGE_MIN = 3000
HEDGE = 1                      # the railing model of the hedges (railings.def)
FLAT = 2                       # the terrain profile without heights (road_segs.def)

ROUTE_DOCKS_MAX, ROUTE_EDGES_MAX, ROUTE_VALUE_MAX = 100, 1000, 32767

# A road's fields: hedges on both sides, flat terrain of four quads a side without noise.
ROAD_FIELDS = {"right_railing_model": HEDGE, "right_railing_shader": HEDGE, "left_profile": FLAT,
               "left_base_shader": 0, "left_quads": 4, "left_coefficient": 1.0,
               "left_vegetation": -1, "left_railing_model": HEDGE, "left_railing_shader": HEDGE,
               "right_profile": FLAT, "right_base_shader": 0, "right_quads": 4,
               "right_coefficient": 1.0, "right_vegetation": -1, "centre": 0}
ROAD_FLAGS = 0x220             # no terrain noise on either side
SITE_TYPES = {"scales": 5}      # site kind -> misc item type
CITY_ORDER = ["tavenor", "ulverton", "vellmark", "wyndham", "yarrowby", "zennick"]


def f32(x):
    return mbd.f32(x)


def turn(x, z, o):
    """Definition point (x, z) turned by o quarter turns, as a junction is placed."""
    return [(x, z), (z, -x), (-x, -z), (-z, x)][o]


def unit(v):
    length = math.hypot(v[0], v[1])
    return (v[0] / length, v[1] / length)


def template(path):
    with open(os.path.join(HERE, "maps", path), encoding="utf-8") as f:
        return json.load(f)


def hermite(p0, t0, p1, t1, s):
    h00, h10 = 2 * s ** 3 - 3 * s ** 2 + 1, s ** 3 - 2 * s ** 2 + s
    h01, h11 = -2 * s ** 3 + 3 * s ** 2, s ** 3 - s ** 2
    return tuple(h00 * p0[i] + h10 * t0[i] + h01 * p1[i] + h11 * t1[i] for i in range(2))


def hermite_d(p0, t0, p1, t1, s):
    d00, d10 = 6 * s ** 2 - 6 * s, 3 * s ** 2 - 4 * s + 1
    d01, d11 = -6 * s ** 2 + 6 * s, 3 * s ** 2 - 2 * s
    return tuple(d00 * p0[i] + d10 * t0[i] + d01 * p1[i] + d11 * t1[i] for i in range(2))


def spline(points, d_start, d_end, step=100.0):
    """Dense samples (point, unit heading) of a smooth curve through the points (x, z in cm),
    leaving the first along d_start and reaching the last along d_end (Catmull-Rom inside)."""
    n = len(points)
    tangents = []
    for i in range(n):
        if i == 0:
            tangents.append(d_start)
        elif i == n - 1:
            tangents.append(d_end)
        else:
            tangents.append(unit((points[i + 1][0] - points[i - 1][0],
                                  points[i + 1][1] - points[i - 1][1])))
    out = []
    for i in range(n - 1):
        a, b = points[i], points[i + 1]
        chord = math.hypot(b[0] - a[0], b[1] - a[1])
        ta = (tangents[i][0] * chord, tangents[i][1] * chord)
        tb = (tangents[i + 1][0] * chord, tangents[i + 1][1] * chord)
        count = max(2, int(chord / step))
        for k in range(count + (1 if i == n - 2 else 0)):
            s = k / count
            out.append((hermite(a, ta, b, tb, s), unit(hermite_d(a, ta, b, tb, s))))
    return out


def heading_change(a, b):
    return abs(math.atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]))


def node_places(samples):
    """The road's nodes along the samples: every EDGE_MAX of length or TURN_MAX of bend, the
    last place the curve's end; a short last piece is joined to the one before."""
    places = [samples[0]]
    run = 0.0
    for k in range(1, len(samples)):
        (p, d), (q, _) = samples[k], samples[k - 1]
        run += math.hypot(p[0] - q[0], p[1] - q[1])
        last = places[-1]
        if k == len(samples) - 1:
            if run < EDGE_MIN and len(places) > 1:
                places.pop()
            places.append(samples[k])
        elif run >= EDGE_MAX or heading_change(last[1], d) >= TURN_MAX:
            places.append(samples[k])
            run = 0.0
    return places


class Career:
    def __init__(self, layout):
        self.layout = layout
        self.nodes, self.edges, self.city_blocks, self.signs = [], [], [], []
        self.misc_items = []
        self.ends = {}           # "J.arm" -> (node, outward unit (x, z))
        self.used = set()
        self.noise_row = 0
        self.junction_edge = {}
        self.road_names = road_names()
        self.cities = {}         # def name -> city record values
        self.city_index = {name: i for i, name in enumerate(CITY_ORDER)}
        self.traders, self.traders_city = traders()

    # ---- records -------------------------------------------------------------------------------

    def node(self, x, z, heading, road):
        self.nodes.append({"position": [float(round(x)), 0.0, float(round(z))],
                           "direction": [f32(heading[0]), 0.0, f32(heading[1])],
                           "back_edge": -1, "forward_edge": -1, "back_kind": 1, "forward_kind": 1,
                           "flags": 0, "road_name": self.road_names.get(road, -1)})
        return len(self.nodes) - 1

    def link_node(self, n, e, kind, forward):
        side = "forward" if forward else "back"
        assert self.nodes[n][side + "_edge"] == -1, "node %d takes two edges on one side" % n
        self.nodes[n][side + "_edge"] = e
        self.nodes[n][side + "_kind"] = kind

    def plain(self, kind, a, b, fields, flags, pad_xz):
        """A road (kind 1) or city road (0) from node a to node b, bounds over its curve."""
        e = len(self.edges)
        pa, pb = self.nodes[a]["position"], self.nodes[b]["position"]
        if kind == 1:
            da, db = self.nodes[a]["direction"], self.nodes[b]["direction"]
            k = math.dist(pa, pb) * 0.33333334
            points = [bezier(pa, [c * k for c in da], pb, [c * k for c in db], t / 16.0)
                      for t in range(17)]
            noise_row = self.noise_row
            self.noise_row = (self.noise_row + 200) % 4000
        else:
            points, noise_row = [pa, pb], 0
        self.edges.append({"kind": kind, "model": 0, "look": 0, "nodes": [a, b],
                           "fields": dict(fields), "flags": flags, "noise_row": noise_row,
                           "first_sign": -1, "stamp_group": -1,
                           "bounds": mbd.five_axes(points, pad_xz, 1200.0)})
        self.link_node(a, e, kind, True)
        self.link_node(b, e, kind, False)
        return e

    def road_curve(self, e, t):
        """Point (x, z) and unit heading of road edge e's curve at parameter t."""
        a, b = self.edges[e]["nodes"]
        pa, pb = self.nodes[a]["position"], self.nodes[b]["position"]
        da, db = self.nodes[a]["direction"], self.nodes[b]["direction"]
        k = math.dist(pa, pb) * 0.33333334
        ca, cb = [c * k for c in da], [c * k for c in db]
        p = bezier(pa, ca, pb, cb, t)
        q = bezier(pa, ca, pb, cb, min(1.0, t + 0.001))
        r = bezier(pa, ca, pb, cb, max(0.0, t - 0.001))
        return (p[0], p[2]), unit((q[0] - r[0], q[2] - r[2]))

    def place_sites(self):
        """The layout's sites as misc items on the road passing nearest to each."""
        for site in self.layout.get("sites", []):
            x, z = site["near"][0] * M, site["near"][1] * M
            best = None
            for e, edge in enumerate(self.edges):
                if edge["kind"] != 1:
                    continue
                for i in range(257):
                    p, d = self.road_curve(e, i / 256.0)
                    gap = math.hypot(p[0] - x, p[1] - z)
                    if best is None or gap < best[0]:
                        best = (gap, p, d)
            _, p, d = best
            # The middle of each lane, on either side of the road's middle.
            for side in (1, -1):
                point = [float(round(p[0] - d[1] * LANE * side)), 0.0,
                         float(round(p[1] + d[0] * LANE * side))]
                self.misc_items.append({"type": SITE_TYPES[site["kind"]],
                                        "points": [point]})

    # ---- junctions -----------------------------------------------------------------------------

    def place_junctions(self):
        defs = {"cross": template(CROSSES[1]), "dock": template(FORKS[1]),
                "fuel": template(PREFABS[4]), "dealer": template(PREFABS[5])}
        for name, j in sorted(self.layout["junctions"].items()):
            kind, model, arms = JUNCTIONS[j["kind"]]
            if j["kind"] == "cross":
                at = self.layout["cities"][j["city"]]["at"]
                o = 0
            else:
                at, o = j["at"], j["o"]
            cx, cz = at[0] * M, at[1] * M
            nodes = []
            for arm, tn in zip(arms, defs[j["kind"]]["nodes"]):
                px, pz = turn(tn["position"][0], tn["position"][2], o)
                # A road leaves every arm away from the junction; the prefab's road comes in at its
                # node heading into the yard (+z before the turn).
                out = unit((px, pz)) if (px, pz) != (0, 0) else turn(0, -1, o)
                n = self.node(cx + px, cz + pz, out, None)
                nodes.append(n)
                self.ends["%s.%s" % (name, arm)] = (n, out)
            fields = {"origin": 0}
            if kind == 3:
                fields.update({"light0": 0, "light1": 0, "light2": 0, "light3": 0, "use_lights": 1})
            elif kind == 2:
                fields["shipper"] = self.traders[j["trader"]]
            elif j["kind"] == "dealer":
                fields["7"] = -1
            e = len(self.edges)
            # Bounds: mbd.py encloses the nodes and every placed vertex of the template.
            self.edges.append({"kind": kind, "model": model, "look": 0, "nodes": nodes,
                               "fields": fields, "flags": o})
            self.junction_edge[name] = e

    # ---- links ---------------------------------------------------------------------------------

    def build_links(self):
        for link in self.layout["links"]:
            self.build_link(link)
        missing = sorted(set(self.ends) - self.used)
        if missing:
            raise SystemExit("career.py: no link joins %s" % ", ".join(missing))

    def take(self, end):
        if end not in self.ends:
            raise SystemExit("career.py: no junction arm %s" % end)
        if end in self.used:
            raise SystemExit("career.py: two links join %s" % end)
        self.used.add(end)
        n, out = self.ends[end]
        junction = self.junction_edge[end.split(".")[0]]
        return n, out, junction

    def city_of(self, end):
        j = self.layout["junctions"][end.split(".")[0]]
        return j.get("city") if j["kind"] == "cross" else None

    def build_link(self, link):
        road = link["road"]
        na, ua, ja = self.take(link["from"])
        nb, ub, jb = self.take(link["to"])
        kind_a, kind_b = self.edges[ja]["kind"], self.edges[jb]["kind"]
        # The junction's own nodes: the road leaves a's (the junction is its back edge) and
        # reaches b's (the junction is its forward edge), each heading the way of travel.
        self.nodes[na]["direction"] = [f32(ua[0]), 0.0, f32(ua[1])]
        self.nodes[nb]["direction"] = [f32(-ub[0]), 0.0, f32(-ub[1])]
        self.nodes[na]["road_name"] = self.nodes[nb]["road_name"] = self.road_names.get(road, -1)
        self.link_node(na, ja, kind_a, False)
        self.link_node(nb, jb, kind_b, True)
        start, end = na, nb
        first_road = None
        if self.city_of(link["from"]):
            p = self.nodes[na]["position"]
            far = self.node(p[0] + ua[0] * CITY_ROAD, p[2] + ua[1] * CITY_ROAD, ua, road)
            self.city_road(na, far, ua)
            start = far
        tail = None
        if self.city_of(link["to"]):
            p = self.nodes[nb]["position"]
            tail = self.node(p[0] + ub[0] * CITY_ROAD, p[2] + ub[1] * CITY_ROAD, (-ub[0], -ub[1]),
                             road)
            end = tail
        ps, pe = self.nodes[start]["position"], self.nodes[end]["position"]
        points = [(ps[0], ps[2])] + [(v[0] * M, v[1] * M) for v in link.get("via", [])] + \
                 [(pe[0], pe[2])]
        places = node_places(spline(points, ua, (-ub[0], -ub[1])))
        previous = start
        made = []
        for k, (p, d) in enumerate(places[1:], 1):
            n = end if k == len(places) - 1 else self.node(p[0], p[1], d, road)
            made.append(self.plain(1, previous, n, ROAD_FIELDS, ROAD_FLAGS, 3000.0))
            previous = n
        first_road = made[0]
        # A numbered road's name shows on the map at the middle of the link.
        if road != "local":
            middle = self.edges[made[len(made) // 2]]["nodes"][0]
            self.nodes[middle]["flags"] |= 0x2
        if tail is not None:
            self.city_road(nb, tail, ub, reverse=True)
        self.sign(link, first_road)

    def city_road(self, cross_node, far_node, out, reverse=False):
        """A straight city road between a crossing's node and the node CITY_ROAD out along `out`,
        with a block of buildings on either side; `reverse`: the road runs towards the
        crossing."""
        c = self.nodes[cross_node]["position"]
        blocks = {}
        for side in (1, -1):                         # 1: right of `out`, -1: its left
            right = (-out[1], out[0])
            def at(along, across):
                return [float(c[0] + out[0] * along + right[0] * across * side), 0.0,
                        float(c[2] + out[1] * along + right[1] * across * side)]
            outline = [at(BLOCK_START, BLOCK_NEAR), at(BLOCK_END, BLOCK_NEAR),
                       at(BLOCK_END, BLOCK_FAR), at(BLOCK_START, BLOCK_FAR)]
            if area(outline) < 0:
                outline.reverse()
            # Wound so that the walls of the block's shell stand inside it (the builder puts them
            # on the left of each edge seen from above, x east and z south).
            assert area(outline) > 0
            self.city_blocks.append({"outline": outline, "background": 0, "look": 1,
                                     "seed": 1000 + len(self.city_blocks) * 7919})
            blocks[side] = len(self.city_blocks) - 1
        # The edge's own right is the right of `out`, or its left when the road runs inwards.
        right_block, left_block = (blocks[-1], blocks[1]) if reverse else (blocks[1], blocks[-1])
        fields = {"left_block": left_block, "right_block": right_block, "left_lamps": 0,
                  "right_lamps": 0, "sidewalk": 0}
        a, b = (far_node, cross_node) if reverse else (cross_node, far_node)
        return self.plain(0, a, b, fields, 0, BLOCK_FAR + 500.0)

    def sign(self, link, edge):
        """A sign on the first road out of a city naming the city the link leads to."""
        if not self.city_of(link["from"]):
            return
        target = self.city_of(link["to"])
        if target is None:
            j = self.layout["junctions"][link["to"].split(".")[0]]
            target = self.traders_city.get(j.get("trader"))
        if target is None:
            return
        a, b = (self.nodes[n]["position"] for n in self.edges[edge]["nodes"])
        dx, dz = b[0] - a[0], b[2] - a[2]
        compass = (1 if dz < 0 else 3) if abs(dz) >= abs(dx) else (2 if dx > 0 else 4)
        self.edges[edge]["first_sign"] = len(self.signs)
        self.signs.append({"model": 0, "edge": edge, "offset": 700,
                           "boards": 3 | (compass << 12),
                           "first_text": [self.city_index[target], -1, -1],
                           "second_text": [-1, -1, -1], "position": 0.5})

    # ---- cities --------------------------------------------------------------------------------

    def city_records(self, extent):
        lo_x, lo_z, hi_x, hi_z = extent
        for name, city in self.layout["cities"].items():
            arm = city["start"]
            cross = [k for k, j in self.layout["junctions"].items() if j.get("city") == name][0]
            n, out = self.ends["%s.%s" % (cross, arm)]
            p = self.nodes[n]["position"]
            right = (-out[1], out[0])
            start = [float(round(p[0] + out[0] * START_ALONG + right[0] * LANE)), 0.0,
                     float(round(p[2] + out[1] * START_ALONG + right[1] * LANE))]
            rot = round(math.degrees(math.atan2(-out[0], -out[1]))) % 360
            x, z = city["at"][0] * M, city["at"][1] * M
            self.cities[name] = {
                "name": city["name"], "start_pos": [int(c) for c in start], "start_rot": rot,
                "real_pos": [int(x), 0, int(z)], "real_width": 2 * (CITY_ROAD + 2000),
                "real_height": 2 * (CITY_ROAD + 2000), "sky_idx": 0,
                "posx": 20 + round((x - lo_x) / (hi_x - lo_x) * 471),
                "posy": 20 + round((z - lo_z) / (hi_z - lo_z) * 215),
                "halign": city["halign"], "valign": city["valign"], "hoffset": 0}
        self.start = [float(c) for c in self.cities["tavenor"]["start_pos"]]

    def description(self):
        return {"forks": FORKS, "crosses": CROSSES, "prefabs": PREFABS, "start": self.start,
                "ground": GROUND, "nodes": self.nodes, "edges": self.edges,
                "signs": self.signs, "city_blocks": self.city_blocks,
                "misc_items": self.misc_items}


def area(outline):
    """Twice the signed area of an outline in (x, z): positive when, seen from above with north
    up, it runs clockwise, so that the left of each edge (its direction turned by (-z, x)) lies
    inside."""
    return sum(a[0] * b[2] - b[0] * a[2] for a, b in zip(outline, outline[1:] + outline[:1]))


def road_names():
    """Road name -> index in road_props.def (the names that the road map colours roads by)."""
    names, index = {}, 0
    with open(os.path.join(HERE, "..", "..", "data", "defs", "seg_server", "road_props.def"),
              encoding="utf-8") as f:
        for line in f:
            words = line.split("=")
            if words[0].strip() == "name":
                names[words[1].strip()] = index
                index += 1
    return names


def traders():
    """Trader name -> its id, and trader name -> its city (economy.json)."""
    with open(os.path.join(HERE, "economy.json"), encoding="utf-8") as f:
        economy = json.load(f)
    return ({name: t["id"] for name, t in economy["traders"].items()},
            {name: t["location"] for name, t in economy["traders"].items()})


def signs_def():
    with open(os.path.join(HERE, "maps", "tavenor.json"), encoding="utf-8") as f:
        cities = json.load(f)["cities"]
    lines = ["# Written by tools/datagen/career.py: sign models, signs and their texts, the names",
             "# of the cities in the order that the maps' signs number them.",
             "signs {", "  sign_model_count = 1", "  sign_count = 1",
             "  sign_texts_count = %d" % len(CITY_ORDER),
             "  sign_model0 = 1; 1; /models/signs/board.qsm", "  sign0 = exit; 0; blue; white",
             "  sign_shaderblue = /shaders/signs/sign_blue.shd",
             "  sign_shaderwhite = /shaders/signs/sign_white.shd"]
    lines += ["  sign_text%d = %s" % (i, cities[name]["name"]) for i, name in enumerate(CITY_ORDER)]
    return "\n".join(lines + ["}"]) + "\n"


def check_routes(blocks):
    for (a, b), (entries, _) in blocks.items():
        if len(entries) > ROUTE_EDGES_MAX:
            raise SystemExit("career.py: the route from dock %d to %d has %d edges; the route "
                             "table holds %d" % (a, b, len(entries), ROUTE_EDGES_MAX))
        for edge, run in entries:
            if edge > ROUTE_VALUE_MAX or run > ROUTE_VALUE_MAX:
                raise SystemExit("career.py: the route from dock %d to %d passes edge %d at %d m; "
                                 "the route table holds %d" % (a, b, edge, run, ROUTE_VALUE_MAX))


def build(layout):
    """(map description, files, route blocks): the description mbd.py reads, (path, content) of
    every file, and the route table's routes by pair of docks."""
    career = Career(layout)
    career.place_junctions()
    career.build_links()
    career.place_sites()
    xs = [n["position"][0] for n in career.nodes]
    zs = [n["position"][2] for n in career.nodes]
    career.city_records((min(xs), min(zs), max(xs), max(zs)))
    desc = career.description()
    base = os.path.join(HERE, "maps")
    m = aidata.Map(desc, base)
    docks = m.docks(lambda text: None)
    if len(docks) > ROUTE_DOCKS_MAX:
        raise SystemExit("career.py: %d docks; the route table holds %d" % (len(docks),
                                                                           ROUTE_DOCKS_MAX))
    blocks = aidata.route_tables(m, docks, lambda text: None)
    if blocks is None:
        raise SystemExit("career.py: the docks are not all joined by roads")
    check_routes(blocks)
    aid = aidata.AI_VERSION.to_bytes(4, "little") + len(docks).to_bytes(4, "little") + b"".join(
        aidata.dock_record(m, i, f) for i, f in docks)
    files = [("maps/%s.mbd" % NAME, mbd.build(desc, base)), ("maps/%s.aid" % NAME, aid),
             ("maps/%s.rte" % NAME, aidata.route_bytes(len(docks), blocks))]
    cities = {name: career.cities[name] for name in CITY_ORDER}
    files += city_files(cities)
    files.append(("defs/seg_server/signs.def", signs_def()))
    return desc, files, blocks


def main(argv):
    return write_files(argv, lambda layout: build(layout)[1],
                       "usage: career.py [--list] maps/tavenor.json data_dir\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
