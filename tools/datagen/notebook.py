#!/usr/bin/env python3
"""Writes the data of the notebook's pages that is no window script: the country map picture, the
flag, tooltip box and check-glow shaders, a portrait shader per driver of the economy and the
notebook's music.

    notebook.py economy.json ../../data          writes the files below into the data tree
    notebook.py --list economy.json ../../data   prints the paths it writes (under the data tree)

Files:
  shaders/ui/country_map.shd, .png   the routes page's map picture, 512 x 256: land and sea
  shaders/ui/flag.shd, desktop.shd, check_glow.shd   flat shaders of the flags, the tooltip box
                                     and the glow of a checked button
  shaders/ui/icons/driver/<imgs>     one portrait shader per driver "imgs" of economy.json, over
                                     its picture <imgs>.png painted by faces.py
  music/Notebook Theme.ogg           a silent stand-in track of 40 seconds
  ui/notebook/trucks.esc             the trucks page: fleet buttons, preview, details, parts
                                     shop, market and the performance bars
  ui/dialog/driver.esc, color.esc    the driver list and the colour dialog of the trucks page
"""

import json
import os
import sys

import faces
import synth
from ui_comps import png
from ui_options import BUTTON, FRAME, GROUP, LIST, TEXT, button, rect, text, view, window

HEADER = "# Written by tools/datagen/notebook.py"


def flat_shader(colour, comment):
    return "\n".join([HEADER + ": " + comment, "shader {", "  texture = /shaders/ui/white.png",
                      "  normals = 0", "  width = 1", "  height = 1",
                      "  colour = %s" % colour, "}"]) + "\n"


def map_pixel(x, y):
    # An island: land inside an ellipse, sea around it.
    dx = (x - 256) / 240.0
    dy = (y - 128) / 118.0
    if dx * dx + dy * dy < 1.0:
        return (118, 150, 84, 255)
    return (58, 96, 150, 255)


def group(id_, r, body):
    return '  group "%s" { id = %d %s\n%s  }\n' % (GROUP, id_, rect(r), body)


def inner(line):
    return "  " + line


def trucks_window():
    body = view(FRAME, 1, (0, 800, 566, 0), "look = 9")
    for slot in range(8):
        left = 10 + 98 * slot
        body += view("ui.comp.truckbutton", 40 + slot, (left, left + 92, 556, 492),
                     'button_type = radio tooltip = "@@nb_truck_slot@@"')
    body += view("ui.comp.make", 80, (10, 300, 484, 300))
    body += view(BUTTON, 53, (10, 120, 484, 462),
                 'look = 5 button_type = check value2 = "@@nb_turn@@" value = "@@nb_turn@@"')
    body += text(81, (10, 300, 296, 276), " ", look=0)
    body += group(50, (10, 300, 272, 250), inner(text(52, (10, 300, 272, 250), "", look=0)))
    body += group(57, (10, 300, 272, 206), inner(text(54, (10, 300, 272, 250), "", look=0)) +
                  inner(text(55, (10, 300, 250, 228), "", look=0)) +
                  inner(text(56, (10, 300, 228, 206), "", look=0)))
    body += text(60, (310, 370, 484, 420), "")
    body += text(61, (375, 570, 484, 464), "", look=0)
    body += text(62, (375, 570, 462, 442), "", look=0)
    body += text(63, (375, 570, 440, 420), "0", look=0)
    body += button(70, (580, 682, 484, 460), "@@ui_hire@@", look=5, tooltip="@@nb_hire@@")
    body += button(71, (688, 790, 484, 460), "@@ui_swap@@", look=5, tooltip="@@nb_swap@@")
    body += text(100, (580, 790, 452, 432), "", look=0)
    body += text(105, (580, 790, 430, 410), "0", look=0)
    body += button(110, (10, 150, 200, 176), "@@ui_repaint@@", look=5)
    body += view(BUTTON, 120, (160, 300, 200, 176),
                 'look = 5 button_type = check value2 = "@@ui_buy_truck@@" '
                 'value = "@@ui_buy_truck@@"')
    body += button(94, (10, 150, 172, 148), "@@ui_buy@@", look=5)
    body += button(130, (160, 300, 172, 148), "@@ui_sell_truck@@", look=5)
    body += text(140, (10, 300, 142, 122), "@@nb_truck_stats@@", look=0)
    body += text(150, (10, 300, 142, 122), "@@nb_trade_in@@", look=0)
    for k, key in enumerate(("power", "maint", "handling", "prestige")):
        top = 118 - 18 * k
        body += view("ui.comp.double_bar", 310 + 10 * k, (10, 300, top, top - 12),
                     'tooltip = "@@nb_%s@@"' % key)
    fleet = ""
    for g in range(5):
        left = 310 + 96 * g
        fleet += inner(button(30 + g, (left, left + 90, 400, 376), "@@ui_part_group%d@@" % g,
                              look=5, radio=True))
    fleet += inner(view(LIST, 90, (310, 790, 370, 210), "look = 2 layer = 5"))
    fleet += inner(text(95, (310, 790, 208, 192), "@@nb_more_parts@@", look=0))
    fleet += inner(view(LIST, 91, (310, 790, 188, 100), "look = 2 layer = 5"))
    fleet += inner(text(92, (310, 790, 98, 82), "@@nb_more_parts@@", look=0))
    fleet += inner(button(93, (310, 450, 78, 54), "@@ui_sell_part@@", look=5))
    body += group(200, (310, 790, 400, 40), fleet)
    market = inner(view(LIST, 220, (310, 790, 400, 220), "look = 2 layer = 5"))
    market += inner(text(230, (310, 790, 400, 376), "@@nb_no_offers@@", look=0))
    market += inner(text(155, (310, 790, 216, 150), "", look=0))
    stats = ""
    for k, key in enumerate(("power", "maint", "handling", "prestige")):
        top = 140 - 18 * k
        stats += inner(inner(view("ui.comp.double_bar", 410 + 10 * k, (310, 600, top, top - 12),
                                  'tooltip = "@@nb_%s@@"' % key)))
    market += inner(group(400, (310, 600, 140, 74), stats))
    body += group(210, (310, 790, 400, 40), market)
    body += text(500, (10, 790, 30, 10), " ", look=0)
    return window("ui.handler.screen.trucks",
                  ["The trucks page: fleet slots (40 to 47), the preview (80) with its turning (53),",
                   "make (81), value (50: 52) or trade-in (57: 54 to 56), driver (60 to 63, hire 70,",
                   "swap 71), money (100) and prestige (105), repaint (110), the market switch (120),",
                   "buy (94), sell (130), the bars of the slot's truck (310 to 340), the parts shop",
                   "(200: groups 30 to 34, lists 90 and 91, sell part 93), the market (210: offers",
                   "220, 230 when none, description 155, the offer's bars 400: 410 to 440) and the",
                   "quick help (500)."], body)


def driver_window():
    body = view(FRAME, 1, (200, 600, 460, 120), "look = 4")
    body += view(LIST, 10, (220, 580, 440, 180), "look = 2 layer = 5")
    body += button(20, (220, 380, 170, 130), "@@ui_hire@@")
    body += button(21, (420, 580, 170, 130), "@@ui_cancel@@")
    return window("ui.handler.dialog.driver",
                  ["The driver dialog of the trucks page: the drivers (10), hire or swap (20) and",
                   "cancel (21)."], body)


def color_window():
    body = view(FRAME, 1, (250, 550, 420, 160), "look = 4")
    body += ('  view "ui.comp.color.pick" { id = 10 %s hue_width = 40 sv_width = 200 '
             'hue_cursor = "/shaders/ui/cursor_hue.shd" sv_cursor = "/shaders/ui/cursor_sv.shd" }\n'
             % rect((270, 530, 400, 220)))
    body += button(20, (270, 390, 210, 170), "@@ui_ok@@")
    body += button(21, (410, 530, 210, 170), "@@ui_cancel@@")
    return window("ui.handler.dialog.color",
                  ["The colour dialog of the trucks page: the picker (10), OK (20) and cancel (21)."],
                  body)


def files(desc):
    out = {}
    out["shaders/ui/country_map.png"] = png(512, 256, map_pixel)
    out["shaders/ui/country_map.shd"] = "\n".join([
        HEADER + ": the country map of the routes page", "shader {",
        "  texture = /shaders/ui/country_map.png", "  normals = 0", "  width = 512",
        "  height = 256", "  colour = FFFFFFFF", "}"]) + "\n"
    out["shaders/ui/flag.shd"] = flat_shader("FFFFFFFF", "a city's flag, coloured by its markup")
    out["shaders/ui/desktop.shd"] = flat_shader("E0202830", "the box under a tooltip")
    out["shaders/ui/check_glow.shd"] = flat_shader("80FFE070", "the glow of a checked button")
    for driver in desc["drivers"].values():
        picture = "shaders/ui/icons/driver/%s.png" % driver["imgs"]
        out[picture] = png(faces.SIZE, faces.SIZE, faces.portrait(driver["name"]))
        out["shaders/ui/icons/driver/%s" % driver["imgs"]] = "\n".join([
            HEADER + ": the portrait of %s (tools/datagen/faces.py)" % driver["name"],
            "shader {", "  texture = /%s" % picture, "  normals = 0",
            "  width = %d" % faces.SIZE, "  height = %d" % faces.SIZE, "  colour = FFFFFFFF",
            "}"]) + "\n"
    out["music/Notebook Theme.ogg"] = synth.ogg("Notebook Theme.ogg")
    out["ui/notebook/trucks.esc"] = trucks_window()
    out["ui/dialog/driver.esc"] = driver_window()
    out["ui/dialog/color.esc"] = color_window()
    return out


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv[1:] if a != "--list"]
    if len(args) != 2:
        sys.stderr.write("usage: notebook.py [--list] economy.json data_dir\n")
        return 2
    with open(args[0], encoding="utf-8") as f:
        desc = json.load(f)
    for path, content in sorted(files(desc).items()):
        if listing:
            print(path)
            continue
        target = os.path.join(args[1], path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
