#!/usr/bin/env python3
"""Writes the AI traffic's data (car types, their models, the flare shaders and sound stubs).

    aicars.py aicars/cars.json ../../data            writes the files under data/
    aicars.py --check aicars/cars.json ../../data    compares instead (exit 1 on a difference)
    aicars.py --list aicars/cars.json ../../data     prints the paths it writes (under the data
                                                     tree) and writes nothing

The description is one JSON object:
  wheels   {name: {radius, width, colour}}: "/models/ai/wheels/<name>.qsm" and its tyre shader
  cars     [{name, colour, wheel, body ("car", the default, "van" or "lorry"), measures {length,
           width, height, wheelbase, track}, beacons (roof beacon bones s0..s7; the car wears
           the police's white and blue and a light bar), keys {snd, speed, day_prob, night_prob,
           city_prob, outback_prob, happy_hour}}] in the order of their roles in
           "/defs/ai/cars.def"; the colour is the body shader's, which the colour a car is
           drawn in tints (a light one keeps that colour)
  flares   {file: colour}: the car lights' shaders under "/models/ai/flares/": glows that add
           light (the flare image of tools/datagen/effects.py)
  sounds   files under "/sounds/ai/" (horns, motors and the siren), written as stubs

A car's model faces -z with its ground at y = 0 and its middle at x = z = 0. It has three parts
(near, middle, far: the levels of detail the traffic draws; the near one with its trim and
lamps, the middle one the body and its glass, the far one a box; glass, trim and lamps keep
their own colours) and the bones the traffic reads: wheel0
to wheel3 (front left, front right, rear left, rear right, at the hubs), the blinkers dl0/dl1 and
dr0/dr1 (front, rear), the head lights fl0/fl1, the back lights bl0..bl3, the box corners bb0 and
bb1, and root_deform with deform0..deform14 around the body.
"""

import json
import os
import sys

import synth
from truck import (FRAME, GLASS, LAMP, LAMP_RED, TRIM, Model, as_bytes, car_body, car_ends,
                   def_text, flare_shader_text, shader_text)

DEFORM_BONES = 15


def van_body(model, part, hw, h, hl, detail=True):
    """A van: a tall painted body, its windscreen leaning back over the short bonnet, glass in
    the front doors, bumpers, lamps and the rear doors' seam."""
    model.box(part, (-hw, h * 0.1, -hl * 0.62), (hw, h, hl))
    model.box(part, (-hw, h * 0.1, -hl), (hw, h * 0.45, -hl * 0.62))
    bottom, top = h * 0.45, h * 0.9
    model.hexahedron(part, [(-hw * 0.96, bottom, -hl * 0.99), (hw * 0.96, bottom, -hl * 0.99),
                            (-hw * 0.92, top, -hl * 0.63), (hw * 0.92, top, -hl * 0.63),
                            (-hw * 0.96, bottom, -hl * 0.62), (hw * 0.96, bottom, -hl * 0.62),
                            (-hw * 0.92, top, -hl * 0.62), (hw * 0.92, top, -hl * 0.62)], GLASS)
    for side in (-1, 1):
        x0, x1 = sorted((side * hw, side * (hw + 1.5)))
        model.box(part, (x0, h * 0.48, -hl * 0.6), (x1, h * 0.82, -hl * 0.3), GLASS)
    if not detail:
        return
    car_ends(model, part, hw, h, hl, (0.08, 0.2), (0.28, 0.38), (0.28, 0.42))
    model.box(part, (-1.5, h * 0.22, hl), (1.5, h * 0.95, hl + 2), TRIM)


def lorry_body(model, part, hw, h, hl, detail=True):
    """A lorry: a short painted cab with its windscreen and grille, a pale cargo box behind it
    on a dark frame, bumpers and lamps."""
    cab_back = -hl + 190
    model.box(part, (-hw, h * 0.14, -hl), (hw, h * 0.72, cab_back))
    model.box(part, (-hw + 8, h * 0.42, -hl - 1.5), (hw - 8, h * 0.66, -hl), GLASS)
    for side in (-1, 1):
        x0, x1 = sorted((side * hw, side * (hw + 1.5)))
        model.box(part, (x0, h * 0.42, -hl + 12), (x1, h * 0.65, -hl + 110), GLASS)
    model.box(part, (-hw, h * 0.22, cab_back + 10), (hw, h, hl), "E6E6DE")
    model.box(part, (-hw * 0.8, h * 0.1, cab_back), (hw * 0.8, h * 0.22, hl), FRAME)
    if not detail:
        return
    model.box(part, (-hw * 0.6, h * 0.18, -hl - 2), (hw * 0.6, h * 0.36, -hl), TRIM)
    model.box(part, (-hw - 1, h * 0.08, -hl - 8), (hw + 1, h * 0.16, -hl + 6), TRIM)
    for side in (-1, 1):
        x0, x1 = sorted((side * hw * 0.62, side * hw * 0.92))
        model.box(part, (x0, h * 0.26, -hl - 2), (x1, h * 0.34, -hl), LAMP)
        model.box(part, (x0, h * 0.3, hl), (x1, h * 0.4, hl + 1.5), LAMP_RED)
    model.box(part, (-1.5, h * 0.24, hl), (1.5, h * 0.98, hl + 2), TRIM)


BODIES = {"car": lambda model, part, hw, h, hl, police, detail:
          car_body(model, part, hw, h, hl, police=police, detail=detail),
          "van": lambda model, part, hw, h, hl, police, detail: van_body(model, part, hw, h, hl, detail),
          "lorry": lambda model, part, hw, h, hl, police, detail:
          lorry_body(model, part, hw, h, hl, detail)}


def car_model(car, wheel):
    m = car["measures"]
    hw, h, hl = m["width"] / 2.0, m["height"], m["length"] / 2.0
    r = wheel["radius"]
    model = Model()
    # Near: the whole car with its trim and lamps; middle: the body and its glass; far: one box.
    body = BODIES[car.get("body", "car")]
    police = bool(car.get("beacons"))
    body(model, "near", hw, h, hl, police, True)
    body(model, "middle", hw, h, hl, police, False)
    model.box("far", (-hw, r * 0.6, -hl), (hw, h, hl))
    half_base, half_track = m["wheelbase"] / 2.0, m["track"] / 2.0
    wheels = [(-half_track, r, -half_base), (half_track, r, -half_base),
              (-half_track, r, half_base), (half_track, r, half_base)]
    for i, p in enumerate(wheels):
        model.bone(f"wheel{i}", p)
    y_light = h * 0.35
    for i, z in enumerate((-hl, hl)):
        model.bone(f"dl{i}", (-hw, y_light, z))
        model.bone(f"dr{i}", (hw, y_light, z))
    for i, x in enumerate((-hw * 0.7, hw * 0.7)):
        model.bone(f"fl{i}", (x, y_light, -hl))
    for i, x in enumerate((-hw * 0.8, -hw * 0.5, hw * 0.5, hw * 0.8)):
        model.bone(f"bl{i}", (x, y_light, hl))
    if car.get("beacons"):
        for i in range(8):
            x = -hw * 0.6 + (hw * 1.2) * (i % 4) / 3.0
            model.bone(f"s{i}", (x, h + 8, -hl * 0.1 + (20 if i >= 4 else 0)))
    model.bone("bb0", (-hw, 0, -hl))
    model.bone("bb1", (hw, h, hl))
    root = (0, h * 0.5, 0)
    model.bone("root_deform", root)
    for i in range(DEFORM_BONES):
        # Around the body: five rings of three points from the front to the back.
        ring, k = divmod(i, 3)
        z = -hl + (2 * hl) * ring / 4.0
        x = (-hw, 0.0, hw)[k]
        y = h * (0.5 if k != 1 else 0.9)
        model.bone(f"deform{i}", (x, y, z))
    return model


def wheel_model(wheel):
    model = Model()
    model.cylinder("tyre", wheel["radius"], wheel["width"], 10)
    return model


def files_of(desc):
    """{path relative to the data tree: text}."""
    files = {}
    names = [car["name"] for car in desc["cars"]]
    keys = {"car_count": len(names)}
    for i, name in enumerate(names):
        keys[f"car{i}"] = name
    files["defs/ai/cars.def"] = def_text("cars", keys, "AI car types")
    for name, wheel in desc["wheels"].items():
        files[f"models/ai/wheels/{name}.qsm"] = wheel_model(wheel).text(f"AI wheel {name}")
        files[f"models/ai/wheels/{name}.shd"] = shader_text(wheel["colour"])
    for car in desc["cars"]:
        name = car["name"]
        wheel = desc["wheels"][car["wheel"]]
        folder = f"models/ai/{name}"
        files[f"{folder}/car.qsm"] = car_model(car, wheel).text(f"AI car {name}")
        files[f"{folder}/body.shd"] = shader_text(car["colour"])
        keys = {"model": "car.qsm", "shader": "body.shd",
                "wheel": f"wheels/{car['wheel']}.qsm", "wheel_shader": f"wheels/{car['wheel']}.shd"}
        keys.update(car["keys"])
        files[f"{folder}/car.def"] = def_text("car", keys, f"AI car {name}")
    for shader, colour in desc["flares"].items():
        files[f"models/ai/flares/{shader}"] = flare_shader_text(colour)
    for sound in desc["sounds"]:
        files[f"sounds/ai/{sound}"] = synth.ogg(sound) or "SNDSTUB 1\n"
    # The text writers are shared with the truck makes; the title names this generator.
    return {path: text.replace("tools/datagen/truck.py", "tools/datagen/aicars.py", 1)
            if isinstance(text, str) else text for path, text in files.items()}


def main(argv):
    check = "--check" in argv
    listing = "--list" in argv
    args = [a for a in argv if a not in ("--check", "--list")]
    if len(args) != 2:
        print(__doc__)
        return 2
    with open(args[0], encoding="utf-8") as f:
        desc = json.load(f)
    data = args[1]
    status = 0
    for path, text in files_of(desc).items():
        target = os.path.join(data, path)
        if listing:
            print(path)
        elif check:
            have = None
            if os.path.isfile(target):
                with open(target, "rb") as f:
                    have = f.read()
            if have != as_bytes(text):
                print(f"{path}: {'missing' if have is None else 'differs'}")
                status = 1
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(as_bytes(text))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
