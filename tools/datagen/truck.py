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
                cabin {front, length, width, floor, height, omit [bone names]}
                interior {offset [x, y, z]}          the cockpit model's place (driver's eye)
                pipes {z, x [left, right], height}   exhaust pipes behind the cabin
  shared      {"shaders": {file: colour}}: the make's shared shader folder acc/shared/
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
    """A text model (.qsm): parts of triangles and bones in model space."""

    def __init__(self):
        self.parts = []  # (name, vertices, triangles)
        self.bones = []  # (name, position)

    def part(self, name):
        self.parts.append((name, [], []))
        return self.parts[-1]

    def quad(self, part, corners, normal):
        _, vertices, triangles = part
        base = len(vertices)
        uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
        for c, uv in zip(corners, uvs):
            vertices.append((c, normal, uv))
        triangles.append((base, base + 1, base + 2))
        triangles.append((base, base + 2, base + 3))

    def box(self, name, lo, hi):
        """An axis-aligned box from corner lo to corner hi, faces outward."""
        part = next((p for p in self.parts if p[0] == name), None) or self.part(name)
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        faces = [
            ([(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)], (0, 0, -1)),
            ([(x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (x0, y0, z1)], (0, 0, 1)),
            ([(x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (x0, y0, z0)], (-1, 0, 0)),
            ([(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)], (1, 0, 0)),
            ([(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)], (0, 1, 0)),
            ([(x0, y0, z1), (x0, y0, z0), (x1, y0, z0), (x1, y0, z1)], (0, -1, 0)),
        ]
        for corners, normal in faces:
            self.quad(part, corners, normal)

    def cylinder(self, name, radius, width, sides):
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
            self.quad(part, corners, (0, mid[0], mid[1]))
        for side, nx in ((-half, -1), (half, 1)):
            centre = len(vertices)
            vertices.append(((side, 0, 0), (nx, 0, 0), (0.5, 0.5)))
            for c, s in ring:
                vertices.append(((side, radius * c, radius * s), (nx, 0, 0),
                                 (0.5 + c / 2, 0.5 + s / 2)))
            for k in range(sides):
                a, b = centre + 1 + k, centre + 1 + (k + 1) % sides
                triangles.append((centre, b, a) if nx < 0 else (centre, a, b))

    def bone(self, name, position):
        self.bones.append((name, position))

    def text(self, title):
        lines = [f"# {title} (written by tools/datagen/truck.py)", "qsm 1"]
        for name, vertices, triangles in self.parts:
            lines.append(f"part {name}")
            for p, n, uv in vertices:
                lines.append("v " + " ".join(fmt(x) for x in (*p, *n, *uv)))
            for t in triangles:
                lines.append("t %d %d %d" % t)
        for name, p in self.bones:
            lines.append(f"bone {name} -1 {point_text(p)}")
        return "\n".join(lines) + "\n"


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


def build_chassis(m, model):
    c = m["chassis"]
    half = c["width"] / 2.0
    rail = 18.0
    for x in (-half + 20, half - 20 - rail):
        model.box("frame", (x, c["bottom"], c["front"]), (x + rail, c["top"], c["rear"]))
    model.box("frame", (-half, c["bottom"], c["front"]), (half, c["top"], c["front"] + 25))
    r = m["wheel_radius"]
    for x, y, z in wheel_points(m):
        side = -1 if x < 0 else 1
        inner = x - side * (m["wheel_width"] / 2 + 4)
        outer = x + side * (m["wheel_width"] / 2 + 4)
        model.box("fenders", (min(inner, outer), y - WHEEL_BONE_ABOVE_HUB + r + 4, z - r - 8),
                  (max(inner, outer), y - WHEEL_BONE_ABOVE_HUB + r + 10, z + r + 8))
    for i, p in enumerate(wheel_points(m)):
        model.bone(f"wheel{i}", p)
    if c.get("box_bones", True):
        model.bone("bb0", (-half, c["bottom"], c["front"]))
        model.bone("bb1", (half, c["top"], c["rear"]))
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
    model.box("cabin", (-hw, 0, -hl), (hw, h, hl))
    model.box("dl", (-hw - 2, h * 0.1, -hl - 3), (-hw + 18, h * 0.2, -hl))
    model.box("dr", (hw - 18, h * 0.1, -hl - 3), (hw + 2, h * 0.2, -hl))
    model.box("d", (-6, h - 4, -hl + 20), (6, h + 4, -hl + 32))
    for name, p in cabin_points(m):
        model.bone(name, p)
    return {"offset": cabin_offset(m)}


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
        model.box("pipes", (x - 8, m["chassis"]["top"], -8), (x + 8, p["height"], 8))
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
        files[f"acc/shared/{shader}"] = shader_text(colour)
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
            files[f"{folder}/{shader}"] = shader_text(colour)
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
