#!/usr/bin/env python3
"""Writes a truck make (definition files, text models, shaders and sound stubs) from JSON.

    truck.py trucks/basic.json ../../data            writes data/makes/truck/basic/
    truck.py --check trucks/basic.json ../../data    compares instead (exit 1 on a difference)
    truck.py --list trucks/*.json ../../data         prints the paths it writes (under the data
                                                     tree) and writes nothing

Every truck make of the data tree comes from here, so the models' bones sit where the measures
of the description say and the definition files name what the models hold. A write replaces the
make's folder: files the description no longer makes are removed.

The description is one JSON object:
  make        folder name under /makes/truck/
  truck       keys of the object "truck" in description.def besides the accessory list
              ("name", "price" for the dealers)
  defaults    the accessories a truck of the make is built from, in order: the keys "access%d"
              of description.def (default: every accessory in the order of "accessories")
  measures    centimetres, in the vehicle frame of the models: x to the right, y up from the
              ground the truck stands on, z backwards (the truck faces -z)
                wheel_radius, wheel_width
                front_axle {z, track}, rear_axles [{z, track}, ...] (one to four)
                chassis {front, rear, width, bottom, top, box_bones (default true)}
                cabin {front, length, width, floor, height, omit [bone names], shape ("cab",
                      the default: a truck's cab; "car": the whole body of a car)}
                interior {offset [x, y, z]}          the cockpit model's place (driver's eye)
                pipes {z, x [left, right], height}   exhaust pipes behind the cabin
  shared      {"shaders": {file: colour}}: the make's shared shader folder acc/shared/; a shader
              whose file begins with "flare" is a lamp's glow (added as light), any other a lit
              colour. The paint colour a truck is drawn in (its company's) tints what is not of
              a colour of its own: a paint accessory's light colour keeps the company colour.
  accessories [{name, type, model (a builder below, optional), keys {def keys}, shaders
              {file: colour}, sounds [file]}] in the make's order. A builder writes the model
              and adds the keys that depend on the measures; "keys" adds the rest (a list value
              is written as points "x y z : x y z"). Any key an accessory carries goes into
              its "!desc.def" (power, prestige, handling, maint for the dealers).
  files       {path: text}: further files of the make's folder written as they stand (a folder
              beginning with "." or a plain file among the accessories, which the parts shop
              passes over)
  Every accessory's "!desc.def" also carries the parts shop's keys, unless "keys" gives them:
  shop_type (by type, SHOP_TYPES; "none" is never sold), name (the folder name in words), imgs
  (its shop type) and price (what the part sells back for: 100 + 50 x (power + prestige +
  handling)).
  Builders: chassis (base: bones wheel0.., bb0, bb1; key wheel_size), lod (the whole truck
  as one low-detail model: parts cabin, body, wheels), wheel (wheels: parts
  low, high0, high1), cabin (bones root_deform, deform0.., bb0, bb1, d, blinker_l, blinker_r,
  sidecam, roofcam, wiper0, wiper1; parts cabin, dl, dr, d; key offset), interior (the cockpit:
  bones wiper0, wiper1, sw, h_rpm, h_mph, cc, h_brake, h_fuel, its parts; key offset), pipes
  (bones smoke0, smoke1; key offset), visor (a roof visor on the cabin's roof bone; keys
  bone_offset and offset).

How the measures meet the module: a truck rests on its springs with its body 125.5 above the
ground (contact points 50 below the body, the ground 75.5 below them) and draws its models
lowered by the ride height, wheel_size + y of wheel bone 0 + 62, and its wheels 10.5 below
their bones. So the wheel bones lie at wheel_radius + 10.5 and wheel_size is 53 - wheel_radius:
the models' ground then lies on the road and the wheels touch it.
"""

import json
import math
import os
import sys

import synth

REST_BODY_HEIGHT = 125.5
WHEEL_BONE_ABOVE_HUB = 10.5
RIDE_EXTRA = 62.0


def fmt(v):
    text = f"{float(v):.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def point_text(p):
    return " ".join(fmt(x) for x in p)


class Model:
    """A text model (.qsm): parts of triangles and bones in model space. A shape given a colour
    (six hex digits RRGGBB) keeps it: the paint a truck or car is drawn in leaves it alone, and
    the part's shader does not colour it (glass, lamps, tyres, chrome on a painted body)."""

    def __init__(self):
        self.parts = []  # (name, vertices, triangles)
        self.bones = []  # (name, position)

    def part(self, name):
        self.parts.append((name, [], []))
        return self.parts[-1]

    def part_named(self, name):
        return next((p for p in self.parts if p[0] == name), None) or self.part(name)

    def quad(self, part, corners, normal, colour=None):
        _, vertices, triangles = part
        base = len(vertices)
        uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
        for c, uv in zip(corners, uvs):
            vertices.append((c, normal, uv, colour))
        triangles.append((base, base + 1, base + 2))
        triangles.append((base, base + 2, base + 3))

    def box(self, name, lo, hi, colour=None):
        """An axis-aligned box from corner lo to corner hi, faces outward."""
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        self.hexahedron(name, [(x0, y0, z0), (x1, y0, z0), (x0, y1, z0), (x1, y1, z0),
                               (x0, y0, z1), (x1, y0, z1), (x0, y1, z1), (x1, y1, z1)], colour)

    def hexahedron(self, name, c, colour=None):
        """Six faces over eight corners indexed by bits (x, y, z as for a box: bit 0 the +x side,
        bit 1 the top, bit 2 the back), faces outward; a face's normal is that of its first
        three corners, so the shape may narrow towards the top (a car's glasshouse)."""
        part = self.part_named(name)
        faces = [(0, 2, 3, 1), (5, 7, 6, 4), (4, 6, 2, 0), (1, 3, 7, 5), (2, 6, 7, 3),
                 (4, 0, 1, 5)]
        for face in faces:
            corners = [c[i] for i in face]
            self.quad(part, corners, face_normal(corners), colour)

    def cylinder(self, name, radius, width, sides, colour=None):
        """A wheel: a cylinder about the x axis centred on the origin, with its two caps."""
        part = self.part(name)
        _, vertices, triangles = part
        half = width / 2.0
        ring = [(math.cos(2 * math.pi * k / sides), math.sin(2 * math.pi * k / sides))
                for k in range(sides)]
        for k in range(sides):
            (c0, s0), (c1, s1) = ring[k], ring[(k + 1) % sides]
            corners = [(-half, radius * c0, radius * s0), (-half, radius * c1, radius * s1),
                       (half, radius * c1, radius * s1), (half, radius * c0, radius * s0)]
            mid = ((c0 + c1) / 2, (s0 + s1) / 2)
            self.quad(part, corners, (0, mid[0], mid[1]), colour)
        for side, nx in ((-half, -1), (half, 1)):
            centre = len(vertices)
            vertices.append(((side, 0, 0), (nx, 0, 0), (0.5, 0.5), colour))
            for c, s in ring:
                vertices.append(((side, radius * c, radius * s), (nx, 0, 0),
                                 (0.5 + c / 2, 0.5 + s / 2), colour))
            for k in range(sides):
                a, b = centre + 1 + k, centre + 1 + (k + 1) % sides
                triangles.append((centre, b, a) if nx < 0 else (centre, a, b))

    def tube(self, name, centre, radii, z0, z1, sides, colour=None):
        """A closed tube along z from z0 to z1 around centre (x, y) with the radii (across,
        up): a tank or a fuel tank."""
        part = self.part_named(name)
        _, vertices, triangles = part
        cx, cy = centre
        rx, ry = radii
        ring = [(math.cos(2 * math.pi * (k + 0.5) / sides), math.sin(2 * math.pi * (k + 0.5) / sides))
                for k in range(sides)]
        for k in range(sides):
            (c0, s0), (c1, s1) = ring[k], ring[(k + 1) % sides]
            corners = [(cx + rx * c0, cy + ry * s0, z1), (cx + rx * c1, cy + ry * s1, z1),
                       (cx + rx * c1, cy + ry * s1, z0), (cx + rx * c0, cy + ry * s0, z0)]
            mid = ((c0 + c1) / 2 / rx, (s0 + s1) / 2 / ry)
            length = math.hypot(*mid)
            self.quad(part, corners, (mid[0] / length, mid[1] / length, 0), colour)
        for z, nz in ((z0, -1), (z1, 1)):
            first = len(vertices)
            vertices.append(((cx, cy, z), (0, 0, nz), (0.5, 0.5), colour))
            for c, s in ring:
                vertices.append(((cx + rx * c, cy + ry * s, z), (0, 0, nz),
                                 (0.5 + c / 2, 0.5 + s / 2), colour))
            for k in range(sides):
                a, b = first + 1 + k, first + 1 + (k + 1) % sides
                triangles.append((first, a, b) if nz < 0 else (first, b, a))

    def bone(self, name, position):
        self.bones.append((name, position))

    def text(self, title):
        lines = [f"# {title} (written by tools/datagen/truck.py)", "qsm 1"]
        for name, vertices, triangles in self.parts:
            lines.append(f"part {name}")
            for p, n, uv, *own in vertices:
                colour = own[0] if own else None
                words = [fmt(x) for x in (*p, *n, *uv)]
                if colour:
                    words.append(colour)
                lines.append("v " + " ".join(words))
            for t in triangles:
                lines.append("t %d %d %d" % t)
        for name, p in self.bones:
            lines.append(f"bone {name} -1 {point_text(p)}")
        return "\n".join(lines) + "\n"


def face_normal(corners):
    """The unit normal of a face by its first three corners (counter-clockwise seen from
    outside)."""
    (ax, ay, az), (bx, by, bz), (cx, cy, cz) = corners[:3]
    u = (bx - ax, by - ay, bz - az)
    v = (cx - ax, cy - ay, cz - az)
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    return tuple(x / length for x in n)


def wheel_bone_height(m):
    return m["wheel_radius"] + WHEEL_BONE_ABOVE_HUB


def wheel_size(m):
    return REST_BODY_HEIGHT - RIDE_EXTRA - wheel_bone_height(m)


def wheel_points(m):
    """Wheel bones 0 and 1 (left and right of the front axle), then the rear axles' pairs."""
    y = wheel_bone_height(m)
    axles = [m["front_axle"]] + m["rear_axles"]
    points = []
    for axle in axles:
        half = axle["track"] / 2.0
        points += [(-half, y, axle["z"]), (half, y, axle["z"])]
    return points


# Colours of the parts the paint leaves alone (RRGGBB).
GLASS = "1E2A36"
TRIM = "2A2C30"
FRAME = "303236"
CHROME = "C4C8CC"
TANK = "A8ACB0"
LAMP = "F2F0E0"
LAMP_RED = "C81818"
LAMP_AMBER = "F0A020"
RUBBER = "141414"


def cabin_shape(m):
    """"cab" (a truck's cab over the front axle) or "car" (the whole body of a car)."""
    return m["cabin"].get("shape", "cab")


def build_chassis(m, model):
    # The frame in dark metal: two rails with a front cross member, the mudguards over the wheels,
    # the fuel tanks and the battery box behind the cabin, the deck and the fifth wheel over the
    # truck's origin (where a trailer's hook rides), the rear cross member with the lamps and the
    # mud flaps behind the last axle.
    c = m["chassis"]
    half = c["width"] / 2.0
    for i, p in enumerate(wheel_points(m)):
        model.bone(f"wheel{i}", p)
    if c.get("box_bones", True):
        model.bone("bb0", (-half, c["bottom"], c["front"]))
        model.bone("bb1", (half, c["top"], c["rear"]))
    rail = 18.0
    for x in (-half + 20, half - 20 - rail):
        model.box("frame", (x, c["bottom"], c["front"]), (x + rail, c["top"], c["rear"]), FRAME)
    model.box("frame", (-half, c["bottom"], c["front"]), (half, c["top"], c["front"] + 25), FRAME)
    r = m["wheel_radius"]
    for x, y, z in wheel_points(m):
        side = -1 if x < 0 else 1
        inner = x - side * (m["wheel_width"] / 2 + 4)
        outer = x + side * (m["wheel_width"] / 2 + 4)
        model.box("fenders", (min(inner, outer), y - WHEEL_BONE_ABOVE_HUB + r + 4, z - r - 8),
                  (max(inner, outer), y - WHEEL_BONE_ABOVE_HUB + r + 10, z + r + 8), TRIM)
    if cabin_shape(m) != "cab":
        # A car's frame hides under its body: only the rails and the guards.
        return {"wheel_size": wheel_size(m)}
    cab_back = m["cabin"]["front"] + m["cabin"]["length"]
    first_rear = min(a["z"] for a in m["rear_axles"]) - r - 12
    tank_front, tank_back = cab_back + 10, min(first_rear, cab_back + 10 + 220)
    if tank_back - tank_front > 40 and c["top"] - c["bottom"] > 20:
        radius = min(34.0, (c["top"] - c["bottom"]) * 0.9)
        for side in (-1, 1):
            model.tube("frame", (side * (half - 8), c["top"] - radius), (24, radius),
                       tank_front, tank_back, 12, TANK)
        model.box("frame", (-half + 2, c["bottom"] - 10, tank_back - 2),
                  (-half + 40, c["top"] - 4, min(tank_back + 50, first_rear)), TRIM)
        model.box("frame", (-half + 20, c["top"], cab_back + 5),
                  (half - 20, c["top"] + 4, min(cab_back + 90, -30)), TRIM)
    if c["rear"] > 80:
        model.box("frame", (-45, c["top"] + 4, -45), (45, c["top"] + 16, 45), TRIM)
    model.box("frame", (-half, c["bottom"] - 5, c["rear"] - 12), (half, c["top"], c["rear"]), FRAME)
    for side in (-1, 1):
        x0, x1 = sorted((side * (half - 42), side * (half - 8)))
        model.box("frame", (x0, c["top"] - 20, c["rear"]), (x1, c["top"] - 4, c["rear"] + 6),
                  LAMP_RED)
    last = max(a["z"] for a in m["rear_axles"])
    for x, y, z in wheel_points(m):
        if z == last:
            w = m["wheel_width"] / 2 + 4
            model.box("frame", (x - w, 18, z + r + 14), (x + w, y - WHEEL_BONE_ABOVE_HUB + r,
                                                         z + r + 17), RUBBER)
    return {"wheel_size": wheel_size(m)}


def build_wheel(m, model):
    r, w = m["wheel_radius"], m["wheel_width"]
    model.cylinder("low", r, w, 8)
    model.cylinder("high0", r, w, 16)
    model.cylinder("high1", r * 0.55, w + 2, 12)
    return {}


def cabin_points(m):
    """Bones of the cabin model, whose origin is the middle of the cabin's floor."""
    c = m["cabin"]
    hw, h, hl = c["width"] / 2.0, c["height"], c["length"] / 2.0
    deform = [(0, h * 0.5, -hl), (-hw, h * 0.4, -hl), (hw, h * 0.4, -hl), (-hw, h * 0.5, 0),
              (hw, h * 0.5, 0), (-hw, h * 0.6, hl), (hw, h * 0.6, hl), (0, h, 0)]
    bones = [("root_deform", (0, h * 0.5, 0))]
    bones += [(f"deform{i}", p) for i, p in enumerate(deform)]
    bones += [("bb0", (-hw, 0, -hl)), ("bb1", (hw, h, hl)),
              ("d", (0, h * 0.2, -hl - 20)),
              ("blinker_l", (-hw, h * 0.15, -hl)), ("blinker_r", (hw, h * 0.15, -hl)),
              ("sidecam", (-hw - 40, h * 0.8, -hl * 0.5)), ("roofcam", (0, h + 60, hl * 0.5)),
              ("wiper0", (-hw * 0.5, h * 0.45, -hl)), ("wiper1", (hw * 0.3, h * 0.45, -hl))]
    omit = set(c.get("omit", []))
    return [(n, p) for n, p in bones if n not in omit]


def cabin_offset(m):
    c = m["cabin"]
    return (0.0, c["floor"], c["front"] + c["length"] / 2.0)


def build_cabin(m, model):
    c = m["cabin"]
    hw, h, hl = c["width"] / 2.0, c["height"], c["length"] / 2.0
    if cabin_shape(m) == "car":
        car_body(model, "cabin", hw, h, hl, police=True)
    else:
        truck_cab(model, hw, h, hl)
    model.box("dl", (-hw - 2, h * 0.1, -hl - 3), (-hw + 18, h * 0.2, -hl))
    model.box("dr", (hw - 18, h * 0.1, -hl - 3), (hw + 2, h * 0.2, -hl))
    model.box("d", (-6, h - 4, -hl + 20), (6, h + 4, -hl + 32))
    for name, p in cabin_points(m):
        model.bone(name, p)
    return {"offset": cabin_offset(m)}


def truck_cab(model, hw, h, hl):
    """A truck's cab on its floor (y = 0), its front at -hl: the painted shell (part "cabin"),
    the windscreen and side windows, the grille with its bars, the bumper under the cab, the
    headlamps, the mirrors on their arms, the steps and the marker lamps on the roof."""
    model.box("cabin", (-hw, 0, -hl), (hw, h * 0.52, hl))
    model.box("cabin", (-hw + 2, h * 0.52, -hl + 4), (hw - 2, h * 0.93, hl))
    model.box("cabin", (-hw, h * 0.93, -hl + 2), (hw, h, hl))
    model.box("cabin", (-hw + 14, h * 0.55, -hl + 3), (hw - 14, h * 0.9, -hl + 4.5), GLASS)
    for side in (-1, 1):
        x0, x1 = sorted((side * (hw - 2), side * (hw - 0.5)))
        model.box("cabin", (x0, h * 0.56, -hl + 14), (x1, h * 0.88, -hl + hl * 1.1), GLASS)
        x0, x1 = sorted((side * hw, side * (hw + 2)))
        model.box("cabin", (x0, h * 0.3, -hl + hl * 0.55), (x1, h * 0.34, -hl + hl * 0.7), TRIM)
    model.box("cabin", (-hw * 0.3, h * 0.62, hl), (hw * 0.3, h * 0.84, hl + 1.5), GLASS)
    model.box("cabin", (-hw * 0.62, h * 0.12, -hl - 2), (hw * 0.62, h * 0.46, -hl), TRIM)
    for k in range(5):
        y = h * (0.15 + 0.06 * k)
        model.box("cabin", (-hw * 0.6, y, -hl - 3), (hw * 0.6, y + h * 0.018, -hl - 2), CHROME)
    model.box("cabin", (-hw - 2, -h * 0.24, -hl - 14), (hw + 2, h * 0.05, -hl + 6), TRIM)
    for side in (-1, 1):
        x0, x1 = sorted((side * hw * 0.54, side * hw * 0.9))
        model.box("cabin", (x0, h * 0.06, -hl - 3), (x1, h * 0.13, -hl), LAMP)
        x0, x1 = sorted((side * hw, side * (hw + 20)))
        model.box("cabin", (x0, h * 0.62, -hl + 20), (x1, h * 0.64, -hl + 24), TRIM)
        x0, x1 = sorted((side * (hw + 14), side * (hw + 22)))
        model.box("cabin", (x0, h * 0.48, -hl + 14), (x1, h * 0.76, -hl + 30), TRIM)
        x0, x1 = sorted((side * (hw - 2), side * (hw + 2)))
        model.box("cabin", (x0, -h * 0.2, -hl + 24), (x1, -h * 0.16, -hl + hl * 0.8), TRIM)
    for k in range(5):
        x = -hw * 0.6 + k * hw * 0.3
        model.box("cabin", (x - 6, h, -hl + 6), (x + 6, h + 4, -hl + 12), LAMP_AMBER)


def car_body(model, part, hw, h, hl, police=False, detail=True):
    """A car on its floor (y = 0), its front at -hl: the painted lower body, the glasshouse
    narrowing to the roof (glass all round, a painted roof), dark bumpers, the headlamps and the
    tail lamps, and a police car's white body with a blue stripe and its light bar."""
    body = "F0F0F2" if police else None
    waist = h * 0.55
    model.box(part, (-hw, h * 0.12, -hl), (hw, waist, hl), body)
    glass_lo = (-hw * 0.92, waist, -hl * 0.45, hw * 0.92, hl * 0.55)
    top = (hw * 0.78, h * 0.97, -hl * 0.2, hl * 0.4)
    x0, y0, z0, x1, z1 = glass_lo
    tx, ty, tz0, tz1 = top
    model.hexahedron(part, [(x0, y0, z0), (x1, y0, z0), (-tx, ty, tz0), (tx, ty, tz0),
                            (x0, y0, z1), (x1, y0, z1), (-tx, ty, tz1), (tx, ty, tz1)], GLASS)
    model.box(part, (-tx, ty, tz0), (tx, h, tz1), body)
    if police:
        for side in (-1, 1):
            x0, x1 = sorted((side * hw, side * (hw + 1)))
            model.box(part, (x0, h * 0.3, -hl * 0.9), (x1, h * 0.42, hl * 0.9), "1838A0")
        model.box(part, (-hw * 0.55, h, -hl * 0.05), (-hw * 0.05, h + 10, hl * 0.1), "2040E0")
        model.box(part, (hw * 0.05, h, -hl * 0.05), (hw * 0.55, h + 10, hl * 0.1), "E02020")
    if not detail:
        return
    car_ends(model, part, hw, h, hl, (0.1, 0.28), (0.32, 0.44), (0.32, 0.44))
    model.box(part, (-hw * 0.42, h * 0.3, -hl - 1.5), (hw * 0.42, h * 0.46, -hl), TRIM)


def car_ends(model, part, hw, h, hl, bumper, head, tail):
    """A car's bumpers at both ends, its headlamps and its tail lamps: heights as shares of h."""
    for z0, z1 in ((-hl - 6, -hl + 8), (hl - 8, hl + 6)):
        model.box(part, (-hw - 1, h * bumper[0], z0), (hw + 1, h * bumper[1], z1), TRIM)
    for side in (-1, 1):
        x0, x1 = sorted((side * hw * 0.5, side * hw * 0.9))
        model.box(part, (x0, h * head[0], -hl - 1.5), (x1, h * head[1], -hl), LAMP)
        model.box(part, (x0, h * tail[0], hl), (x1, h * tail[1], hl + 1.5), LAMP_RED)


def build_interior(m, model):
    # The cockpit around the driver's eye at the model's origin: dashboard ahead and below,
    # gauges on it, the steering wheel before the driver, glass further ahead.
    model.box("main", (-60, -70, -90), (150, -35, -60))
    model.box("glass", (-70, -40, -110), (160, 60, -108))
    model.box("sw", (-20, -55, -62), (20, -15, -58))
    parts = {"rpm": (-45, -45), "mph": (-5, -45), "fuel": (30, -45), "brake": (60, -45),
             "cc": (90, -45)}
    for name, (x, y) in parts.items():
        model.box(name, (x, y, -62), (x + 18, y + 10, -60))
        model.box("h_" + name if name not in ("cc",) else "hcp", (x + 8, y + 2, -63),
                  (x + 10, y + 9, -62))
    for name, lo, hi in (("fabric", (-60, -90, -60), (150, -70, 40)),
                         ("nose", (-60, -80, -140), (150, -60, -110)),
                         ("plast", (-70, 60, -110), (160, 70, 40)),
                         ("mirrors1", (-10, 40, -100), (30, 50, -96)),
                         ("rj", (-80, -30, -60), (-70, 10, 20)),
                         ("wip0", (-50, -38, -109), (10, -36, -107)),
                         ("wip1", (40, -38, -109), (100, -36, -107)),
                         ("dl", (-56, -40, -61), (-50, -36, -60)),
                         ("dr", (140, -40, -61), (146, -36, -60)),
                         ("d", (120, -40, -61), (126, -36, -60)),
                         ("visor", (-70, 45, -105), (160, 55, -80)),
                         ("seat_back", (-40, -90, 10), (40, 20, 30))):
        model.box(name, lo, hi)
    for name, p in (("wiper0", (-20, -38, -108)), ("wiper1", (70, -38, -108)),
                    ("sw", (0, -35, -60)), ("h_rpm", (-36, -40, -62)),
                    ("h_mph", (4, -40, -62)), ("cc", (99, -40, -62)),
                    ("h_brake", (69, -40, -62)), ("h_fuel", (39, -40, -62))):
        model.bone(name, p)
    return {"offset": m["interior"]["offset"]}


def build_pipes(m, model):
    p = m["pipes"]
    for i, x in enumerate(p["x"]):
        model.box("pipes", (x - 8, m["chassis"]["top"], -8), (x + 8, p["height"], 8), CHROME)
        model.bone(f"smoke{i}", (x, p["height"], 0))
    return {"offset": (0.0, 0.0, p["z"])}


VISOR_DEFORM = 7  # the cabin's deformation bone on its roof


def build_visor(m, model):
    # Rides on the cabin's roof bone: its offset is from that bone.
    c = m["cabin"]
    model.box("visor", (-c["width"] / 2, 0, -15), (c["width"] / 2, 12, 15))
    return {"offset": (0.0, 0.0, -c["length"] / 2.0 + 20), "bone_offset": VISOR_DEFORM}


def build_lod(m, model):
    # The whole truck as one low-detail model for small views: the cabin (part "cabin", which
    # takes the paint), the chassis and a block per wheel, in the vehicle frame.
    c, ch = m["cabin"], m["chassis"]
    hw = c["width"] / 2.0
    model.box("cabin", (-hw, c["floor"], c["front"]),
              (hw, c["floor"] + c["height"], c["front"] + c["length"]))
    if cabin_shape(m) == "cab":
        model.box("cabin", (-hw + 12, c["floor"] + c["height"] * 0.55, c["front"] - 1.5),
                  (hw - 12, c["floor"] + c["height"] * 0.9, c["front"]), GLASS)
    model.box("body", (-ch["width"] / 2.0, ch["bottom"], ch["front"]),
              (ch["width"] / 2.0, ch["top"], ch["rear"]))
    r, w = m["wheel_radius"], m["wheel_width"]
    for x, y, z in wheel_points(m):
        hub = y - WHEEL_BONE_ABOVE_HUB
        model.box("wheels", (x - w / 2.0, hub - r, z - r), (x + w / 2.0, hub + r, z + r))
    return {}


BUILDERS = {"chassis": build_chassis, "wheel": build_wheel, "cabin": build_cabin,
            "interior": build_interior, "pipes": build_pipes, "visor": build_visor,
            "lod": build_lod}


SHOP_TYPES = {"engine": "engine", "transmission": "transmission", "brakes": "brakes",
              "wheels": "pneu", "paint": "paint", "lights": "lights", "pipes": "exterior",
              "visor": "exterior"}


def shop_keys(acc, keys):
    """The parts shop's keys of an accessory that its description leaves out."""
    shop_type = keys.get("shop_type", SHOP_TYPES.get(acc["type"], "none"))
    worth = sum(int(keys.get(k, 0)) for k in ("power", "prestige", "handling"))
    found = {"shop_type": shop_type, "name": acc["name"].replace("_", " ").title(),
             "imgs": shop_type, "price": 100 + 50 * worth}
    return {k: v for k, v in found.items() if k not in keys}


def def_value(v):
    if isinstance(v, (list, tuple)):
        if v and isinstance(v[0], (list, tuple)):
            return " : ".join(point_text(p) for p in v)
        return point_text(v)
    if isinstance(v, float):
        return fmt(v)
    return str(v)


def def_text(name, keys, title):
    lines = [f"# {title} (written by tools/datagen/truck.py)", f"{name} {{"]
    for key, value in keys.items():
        lines.append(f"  {key} = {def_value(value)}")
    lines.append("}")
    return "\n".join(lines) + "\n"


def shader_text(colour):
    return f"shader {{\n  normals = 1\n  colour = {colour}\n}}\n"


def flare_shader_text(colour):
    """A lamp's glow: the flare image (tools/datagen/effects.py) in the colour, added as light."""
    return (f"shader {{\n  texture = /shaders/effects/flare.png\n  width = 32\n  height = 32\n"
            f"  normals = 0\n  colour = {colour}\n  blend = light\n}}\n")


def make_shader_text(name, colour):
    """A shader of a make: a "flare..." one is a lamp's glow, any other a lit colour."""
    return flare_shader_text(colour) if name.startswith("flare") else shader_text(colour)


def make_files(desc):
    """{path relative to the make's folder: text} for the whole make."""
    make = desc["make"]
    m = desc["measures"]
    files = {}
    truck = dict(desc.get("truck", {}))
    names = [acc["name"] for acc in desc["accessories"]]
    for i, name in enumerate(desc.get("defaults", names)):
        if name not in names:
            raise ValueError(f"{make}: default accessory {name} is not described")
        truck[f"access{i}"] = name
    files["description.def"] = def_text("truck", truck, f"Truck make {make}")
    for shader, colour in desc.get("shared", {}).get("shaders", {}).items():
        files[f"acc/shared/{shader}"] = make_shader_text(shader, colour)
    for acc in desc["accessories"]:
        folder = f"acc/{acc['name']}"
        keys = {"type": acc["type"]}
        builder = acc.get("model")
        if builder:
            model = Model()
            keys["model"] = f"{acc['name']}.qsm"
            keys.update(BUILDERS[builder](m, model))
            files[f"{folder}/{acc['name']}.qsm"] = model.text(f"{make} {acc['name']}")
        keys.update(acc.get("keys", {}))
        keys.update(shop_keys(acc, keys))
        files[f"{folder}/!desc.def"] = def_text("accessory", keys, f"{make} accessory {acc['name']}")
        for shader, colour in acc.get("shaders", {}).items():
            files[f"{folder}/{shader}"] = make_shader_text(shader, colour)
        for sound in acc.get("sounds", []):
            # A synthesised sound where synth.py makes one, else a silent stand-in of a second.
            files[f"{folder}/{sound}"] = synth.ogg(sound) or "SNDSTUB 1\n"
    files.update(desc.get("files", {}))
    return files


def as_bytes(content):
    """A file's bytes: text is written as UTF-8, sounds are bytes already."""
    return content.encode("utf-8") if isinstance(content, str) else content


def existing_files(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return found


def main(argv):
    check = "--check" in argv
    listing = "--list" in argv
    args = [a for a in argv if a not in ("--check", "--list")]
    if len(args) < 2:
        print(__doc__)
        return 2
    data = args[-1]
    status = 0
    for path in args[:-1]:
        with open(path, encoding="utf-8") as f:
            desc = json.load(f)
        folder = os.path.join(data, "makes", "truck", desc["make"])
        files = make_files(desc)
        if listing:
            for name in files:
                print(f"makes/truck/{desc['make']}/{name}")
            continue
        if check:
            have = existing_files(folder) if os.path.isdir(folder) else {}
            for name in sorted(set(files) | set(have)):
                if as_bytes(files.get(name)) != have.get(name):
                    what = "missing" if name not in have else (
                        "not made by " + path if name not in files else "differs")
                    print(f"{desc['make']}/{name}: {what}")
                    status = 1
            continue
        for name in existing_files(folder) if os.path.isdir(folder) else {}:
            if name not in files:
                os.remove(os.path.join(folder, name))
        for name, text in files.items():
            target = os.path.join(folder, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(as_bytes(text))
    if check and status:
        print("run tools/datagen/truck.py on these descriptions to write the makes again")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
