#!/usr/bin/env python3
"""Writes the economy's definition files from one readable JSON description.

    economy.py economy.json ../../data

Under the data tree it writes (the truck makes come from truck.py and trucks/*.json; the cities,
whose places belong to a map, come from the map's generator through city_files: career.py for
the career map, smallmap.py for the small test map):
  /defs/traders/<trader>.def       trader { id, location, accept, produce, ico_shd, label_shd }
  /shaders/traders/ico_<trader>.shd, .png the trader's picture (its kind's buildings and name,
                                   trader_pictures.py) unless "ico_shd" names one
  /defs/cargos/<cargo>.def         cargo { name, type, imgs, trailer, variant, income,
                                   can_overweight, weight, fragility } (imgs: the picture
                                   notebook.py makes of the cargo); "special": true makes the type
                                   "@@ct_specials@@"; weight is the cargo's mass in empty
                                   trucks (the towing truck's body weighs 3000 in the physics
                                   and a coupled trailer adds weight x 3000 to it)
  /defs/drivers/<driver>.def       driver { name, imgs, salary_min, salary_max, pref_city,
                                   pref_cargo, voice, prestige }
  /defs/dealers/<dealer>.def       dealer { name, makes, offer }
  /defs/scenarios/<name>.def       scenario { name, location (optional), money, prestige, loan,
                                   time_limit, win, instructions, truck }
  /makes/trailer/<make>/description.def trailer { access0 ... } (in "order")
  /makes/trailer/<make>/acc/<a>/!desc.def accessory { type, shader, shader0 ... }; a base's
                                   "shaders" are its shader%d lists, joined with ':'
  /makes/trailer/<make>/<file>     the shader files named in "shader_files" (path: colour; a
                                   "flare..." file is a lamp's glow added as light)
  /sounds/ui/cash.ogg              the payment sound (a silent stand-in)
  /makes/trailer/<make>/acc/<a>/<model>.qsm  an accessory's text model when it names a "builder":
                                   "trailer_base" (bones wheel0..wheel5, hook, bb0, bb1; parts
                                   body, frame, feet; from the make's "measures") or
                                   "trailer_wheel" (parts low, high0, high1); "keys" adds any
                                   other key of its !desc.def (lamps: flare_offset, ...)

Lists of names are joined with ';', points with blanks; an empty text is written quoted. With
--list the script prints the paths it would write (relative to the data tree) and writes nothing.
"""

import json
import os
import sys

import synth
import trader_pictures
from truck import (FRAME, LAMP_AMBER, LAMP_RED, Model, WHEEL_BONE_ABOVE_HUB,
                   flare_shader_text)

RAIL = "B8BCC0"

HEADER = "# Written by tools/datagen/economy.py"


def value_text(key, value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, list):
        numbers = value and all(isinstance(v, (int, float)) for v in value)
        text = (" " if numbers else ";").join(str(v) for v in value)
    else:
        text = str(value)
    return text if text else '""'


def def_text(obj, values):
    lines = [HEADER, "%s {" % obj]
    for key, value in values.items():
        lines.append("  %s = %s" % (key, value_text(key, value)))
    lines.append("}")
    return "\n".join(lines) + "\n"


def shader_text(colour):
    return "\n".join([HEADER, "shader {", "  texture = /specials/notfound.png", "  normals = 1",
                      "  colour = %s" % colour, "}"]) + "\n"


def trailer_base_model(m):
    """The trailer's base: wheel bones 0 and 1 at the support legs, then the rear axles' pairs;
    the hook, the body box corners, the body above the frame and the feet. The body ("body",
    in the accessory's body shader) is a box van with aluminium rails, corner posts and rear
    doors with their lock bars, or with measures "body": "tank" a tank on saddles; the frame
    under it carries the king pin, the side guards, the mudguards, the rear bar with its lamps
    and the side marker lamps."""
    y = m["wheel_radius"] + WHEEL_BONE_ABOVE_HUB
    model = Model()
    half = m["width"] / 2.0
    floor, top, front, rear = m["floor"], m["floor"] + m["height"], m["front"], m["rear"]
    if m.get("body", "box") == "tank":
        radius_x, radius_y = half - 5, m["height"] / 2.0 - 10
        model.tube("body", (0, floor + 10 + radius_y), (radius_x, radius_y), front + 40, rear - 10,
                   16)
        for z in (front + 120, (front + rear) / 2.0, rear - 120):
            model.box("body", (-half + 25, floor, z - 15), (half - 25, floor + 40, z + 15), FRAME)
        model.box("body", (-30, top - 20, front + 200), (30, top - 8, rear - 200), RAIL)
    else:
        model.box("body", (-half, floor, front), (half, top, rear))
        for sx in (-1, 1):
            x0, x1 = sorted((sx * half, sx * (half + 1.5)))
            for y0, y1 in ((top - 14, top), (floor, floor + 14)):
                model.box("body", (x0, y0, front), (x1, y1, rear), RAIL)
            model.box("body", (x0, floor, rear - 12), (x1, top, rear), RAIL)
            model.box("body", (x0, floor, front), (x1, top, front + 12), RAIL)
        model.box("body", (-half, top, front), (half, top + 1.5, rear), RAIL)
        model.box("body", (-half, floor, rear), (half, floor + 10, rear + 2), RAIL)
        model.box("body", (-half, top - 10, rear), (half, top, rear + 2), RAIL)
        model.box("body", (-1.5, floor + 10, rear), (1.5, top - 10, rear + 2.5), FRAME)
        for x in (-half * 0.75, -half * 0.3, half * 0.3, half * 0.75):
            model.box("body", (x - 2, floor + 12, rear + 2), (x + 2, top - 12, rear + 5), RAIL)
    model.box("frame", (-half + 20, floor - 30, front), (half - 20, floor, rear))
    model.box("frame", (-8, floor - 45, m["hook"]["z"] + 60), (8, floor - 30, m["hook"]["z"] + 76),
              FRAME)
    axles = [a["z"] for a in m["rear_axles"]]
    r = m["wheel_radius"]
    guard_front, guard_back = m["legs"]["z"] + 40, min(axles) - r - 20
    for sx in (-1, 1):
        x0, x1 = sorted((sx * (half - 2), sx * (half - 5)))
        if guard_back > guard_front:
            for yy in (floor - 28, floor - 55):
                model.box("frame", (x0, yy, guard_front), (x1, yy + 6, guard_back), RAIL)
        for axle in m["rear_axles"]:
            a0, a1 = sorted((sx * (axle["track"] / 2.0 - m["wheel_width"] / 2 - 4),
                             sx * (axle["track"] / 2.0 + m["wheel_width"] / 2 + 4)))
            model.box("frame", (a0, y - WHEEL_BONE_ABOVE_HUB + r + 4, axle["z"] - r - 8),
                      (a1, y - WHEEL_BONE_ABOVE_HUB + r + 9, axle["z"] + r + 8), FRAME)
        for k in range(4):
            z = front + 150 + k * (rear - front - 300) / 3.0
            model.box("frame", (x0 - sx * 1.5, floor - 14, z - 6), (x1 + sx * 3, floor - 6, z + 6),
                      LAMP_AMBER)
    model.box("frame", (-half + 15, 38, rear - 4), (half - 15, 52, rear + 4), FRAME)
    for x in (-half + 40, half - 40):
        model.box("frame", (x - 4, 52, rear - 4), (x + 4, floor - 30, rear + 2), FRAME)
    for sx in (-1, 1):
        x0, x1 = sorted((sx * (half - 55), sx * (half - 20)))
        model.box("frame", (x0, 54, rear + 2), (x1, 74, rear + 6), LAMP_RED)
    legs = m["legs"]
    for x in (-legs["track"] / 2.0, legs["track"] / 2.0 - 12):
        model.box("feet", (x, 0, legs["z"] - 6), (x + 12, m["floor"] - 30, legs["z"] + 6))
        model.box("feet", (x - 8, 0, legs["z"] - 14), (x + 20, 4, legs["z"] + 14), FRAME)
    points = [(-legs["track"] / 2.0, y, legs["z"]), (legs["track"] / 2.0, y, legs["z"])]
    for axle in m["rear_axles"]:
        points += [(-axle["track"] / 2.0, y, axle["z"]), (axle["track"] / 2.0, y, axle["z"])]
    for i, p in enumerate(points):
        model.bone("wheel%d" % i, p)
    model.bone("hook", (0, m["hook"]["y"], m["hook"]["z"]))
    model.bone("bb0", (-half, m["floor"] - 30, m["front"]))
    model.bone("bb1", (half, m["floor"] + m["height"], m["rear"]))
    return model


def trailer_wheel_model(m):
    model = Model()
    r, w = m["wheel_radius"], m["wheel_width"]
    model.cylinder("low", r, w, 8)
    model.cylinder("high0", r, w, 16)
    model.cylinder("high1", r * 0.55, w + 2, 12)
    return model


BUILDERS = {"trailer_base": trailer_base_model, "trailer_wheel": trailer_wheel_model}


def city_files(cities):
    """(path under the data tree, text) of each city of a map: city { name, start_pos, start_rot,
    real_pos, real_width, real_height, sky_idx, posx, posy, halign, valign, hoffset } (posx, posy:
    the city on the notebook map's 511 x 255 grid)."""
    return [("defs/cities/%s.def" % name, def_text("city", city)) for name, city in cities.items()]


def files(desc):
    """(path under the data tree, text) of every file, in a fixed order."""
    out = []
    for name, trader in desc["traders"].items():
        values = {"id": trader["id"], "location": trader["location"], "accept": trader["accept"],
                  "produce": trader["produce"],
                  "ico_shd": trader.get("ico_shd", "/shaders/traders/ico_%s.shd" % name),
                  "label_shd": trader.get("label_shd", "/shaders/traders/label.shd")}
        out.append(("defs/traders/%s.def" % name, def_text("trader", values)))
        if "ico_shd" not in trader:
            # The trader's picture on the job panels: its kind's buildings and name.
            out.append(("shaders/traders/ico_%s.png" % name, trader_pictures.picture(name)))
            out.append(("shaders/traders/ico_%s.shd" % name, "\n".join([
                HEADER + ": the picture of the trader %s (tools/datagen/trader_pictures.py)" % name,
                "shader {", "  texture = /shaders/traders/ico_%s.png" % name, "  normals = 0",
                "  width = %d" % trader_pictures.WIDTH, "  height = %d" % trader_pictures.HEIGHT,
                "  colour = FFFFFFFF", "}"]) + "\n"))
    for name, cargo in desc["cargos"].items():
        values = {"name": "@@cargo_%s@@" % name,
                  "type": "@@ct_specials@@" if cargo.get("special") else "@@ct_general@@",
                  "imgs": "/shaders/ui/icons/cargo/%s.shd" % name}
        values.update({k: v for k, v in cargo.items() if k != "special"})
        out.append(("defs/cargos/%s.def" % name, def_text("cargo", values)))
    for name, driver in desc["drivers"].items():
        out.append(("defs/drivers/%s.def" % name, def_text("driver", driver)))
    for name, dealer in desc["dealers"].items():
        out.append(("defs/dealers/%s.def" % name, def_text("dealer", dealer)))
    for name, scenario in desc["scenarios"].items():
        out.append(("defs/scenarios/%s.def" % name, def_text("scenario", scenario)))
    for make, trailer in desc["trailer_makes"].items():
        values = {"access%d" % i: name for i, name in enumerate(trailer["order"])}
        out.append(("makes/trailer/%s/description.def" % make, def_text("trailer", values)))
        for name, accessory in trailer["accessories"].items():
            values = {"type": accessory["type"]}
            if "shader" in accessory:
                values["shader"] = accessory["shader"]
            for variant, shaders in enumerate(accessory.get("shaders", [])):
                values["shader%d" % variant] = ":".join(shaders)
            if "builder" in accessory:
                values["model"] = "%s.qsm" % name
                model = BUILDERS[accessory["builder"]](trailer["measures"])
                out.append(("makes/trailer/%s/acc/%s/%s.qsm" % (make, name, name),
                            model.text("trailer %s %s" % (make, name))))
            values.update(accessory.get("keys", {}))
            out.append(("makes/trailer/%s/acc/%s/!desc.def" % (make, name), def_text("accessory", values)))
        for path, colour in trailer["shader_files"].items():
            text = (flare_shader_text(colour) if os.path.basename(path).startswith("flare")
                    else shader_text(colour))
            out.append(("makes/trailer/%s/%s" % (make, path), text))
    # The payment sound (one second).
    out.append(("sounds/ui/cash.ogg", synth.ogg("cash.ogg")))
    return out


def write_files(argv, make_files, usage):
    """Writes what make_files(description) answers under the data tree, or with --list prints
    the paths; argv: [--list] description.json data_dir."""
    listing = "--list" in argv
    args = [a for a in argv[1:] if a != "--list"]
    if len(args) != 2:
        sys.stderr.write(usage)
        return 2
    with open(args[0], encoding="utf-8") as f:
        desc = json.load(f)
    for path, text in make_files(desc):
        if listing:
            print(path)
            continue
        target = os.path.join(args[1], path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
    return 0


def main(argv):
    return write_files(argv, files, "usage: economy.py [--list] economy.json data_dir\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
