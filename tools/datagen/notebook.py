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
  shaders/ui/icons/cargo/<cargo>.shd, .png     a picture per cargo of economy.json: its name
                                     in capitals on a coloured strip, 96 x 16 (the "imgs" of its
                                     definition)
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


# A 5 x 7 capital font for the pictures that carry a word (the cargos'): rows from the top, bit 4
# the left column.
GLYPHS = {
    "A": (14, 17, 17, 31, 17, 17, 17), "B": (30, 17, 17, 30, 17, 17, 30),
    "C": (14, 17, 16, 16, 16, 17, 14), "D": (30, 17, 17, 17, 17, 17, 30),
    "E": (31, 16, 16, 30, 16, 16, 31), "F": (31, 16, 16, 30, 16, 16, 16),
    "G": (14, 17, 16, 23, 17, 17, 15), "H": (17, 17, 17, 31, 17, 17, 17),
    "I": (14, 4, 4, 4, 4, 4, 14), "J": (7, 2, 2, 2, 2, 18, 12),
    "K": (17, 18, 20, 24, 20, 18, 17), "L": (16, 16, 16, 16, 16, 16, 31),
    "M": (17, 27, 21, 21, 17, 17, 17), "N": (17, 17, 25, 21, 19, 17, 17),
    "O": (14, 17, 17, 17, 17, 17, 14), "P": (30, 17, 17, 30, 16, 16, 16),
    "Q": (14, 17, 17, 17, 21, 18, 13), "R": (30, 17, 17, 30, 20, 18, 17),
    "S": (15, 16, 16, 14, 1, 1, 30), "T": (31, 4, 4, 4, 4, 4, 4),
    "U": (17, 17, 17, 17, 17, 17, 14), "V": (17, 17, 17, 17, 17, 10, 4),
    "W": (17, 17, 17, 21, 21, 21, 10), "X": (17, 17, 10, 4, 10, 17, 17),
    "Y": (17, 17, 10, 4, 4, 4, 4), "Z": (31, 1, 2, 4, 8, 16, 31),
    " ": (0, 0, 0, 0, 0, 0, 0),
}


def word_pixel(word, width, height, back, ink):
    """A picture of `width` x `height` with a word in the capital font, left, centred in height."""
    top = (height - 7) // 2

    def pixel(x, y):
        k, col = divmod(x - 3, 6)
        row = y - top
        if 0 <= k < len(word) and 0 <= col < 5 and 0 <= row < 7:
            bits = GLYPHS.get(word[k].upper(), GLYPHS[" "])[row]
            if bits >> (4 - col) & 1:
                return ink
        return back
    return pixel


# Cargo kinds by the colour of their pictures.
CARGO_COLOURS = [(70, 110, 60), (110, 90, 50), (80, 90, 120), (120, 60, 60), (60, 100, 110),
                 (100, 70, 110)]


def cargo_picture(name, index):
    r, g, b = CARGO_COLOURS[index % len(CARGO_COLOURS)]
    return png(96, 16, word_pixel(name, 96, 16, (r, g, b, 255), (240, 240, 240, 255)))


def group(id_, r, body):
    return '  group "%s" { id = %d %s\n%s  }\n' % (GROUP, id_, rect(r), body)


def inner(line):
    return "  " + line


# Looks of the data tree's widget templates (/defs/ui/*.def, in file order).
TXT_LABEL, TXT_LEFT, TXT_NOTE, TXT_STARS, TXT_CAPTION = 0, 1, 3, 6, 9
BTN_SMALL, BTN_OFFER, BTN_PART, BTN_DRIVER = 5, 6, 7, 8
# The empty look of a truck button: a faint box with the slot's number in its corner, under the
# truck the button draws (an empty slot shows where to click).
SLOT_LOOK = ('n_zml = "<img src=/shaders/ui/white.shd xscale=stretch yscale=stretch color=30FFFFFF>'
             '<ret><offset hshift=3 vshift=2><font @@__fnt_sml@@><color value=FFA8B8C8>%d'
             '</color></font>" '
             's_zml = "<img src=/shaders/ui/white.shd xscale=stretch yscale=stretch color=50FFFFFF>'
             '<ret><offset hshift=3 vshift=2><font @@__fnt_sml@@>%d</font>" '
             'p_zml = "<img src=/shaders/ui/white.shd xscale=stretch yscale=stretch color=8000A0FF>'
             '<ret><offset hshift=3 vshift=2><font @@__fnt_sml@@>%d</font>"')


def scroll_list(id_, r, look, slider_id, indent="  "):
    """A list with its scroll bar: a slider at its right edge, the list's rows left of it."""
    left, right, top, bottom = r
    slider = view("ui.comp.common.slider", slider_id, (right - 18, right, top, bottom), "look = 0",
                  indent + "  ")
    return '%sgroup "%s" { id = %d %s look = %d layer = 5 slider_management = 1\n%s%s}\n' % (
        indent, LIST, id_, rect((left, right - 18, top, bottom)), look, slider, indent)


def caption(id_, r, key):
    return text(id_, r, "@@%s@@" % key, look=TXT_CAPTION)


def headings(first_id, left, right, top, columns):
    """Column headings over a list: (share of the width, key), each up to the next."""
    out = ""
    width = right - left
    for k, (share, key) in enumerate(columns):
        end = columns[k + 1][0] if k + 1 < len(columns) else 1.0
        out += caption(first_id + k, (int(left + share * width), int(left + end * width),
                                      top, top - 16), key)
    return out


PART_COLUMNS = [(0, "nb_col_part"), (0.27, "nb_col_kind"), (0.46, "nb_col_power"),
                (0.56, "nb_col_handling"), (0.66, "nb_col_prest"), (0.76, "nb_col_maint"),
                (0.88, "nb_col_price")]
OFFER_COLUMNS = [(0, "nb_col_make"), (0.46, "nb_col_power"), (0.56, "nb_col_handling"),
                 (0.66, "nb_col_prest"), (0.76, "nb_col_maint"), (0.88, "nb_col_price")]


def trucks_window():
    body = view(FRAME, 1, (0, 800, 566, 0), "look = 9")
    for slot in range(8):
        left = 10 + 98 * slot
        body += view("ui.comp.truckbutton", 40 + slot, (left, left + 92, 556, 492),
                     'button_type = radio tooltip = "@@nb_truck_slot@@" ' +
                     SLOT_LOOK % (slot + 1, slot + 1, slot + 1))
    body += view("ui.comp.make", 80, (10, 300, 484, 300))
    body += view(BUTTON, 53, (10, 120, 484, 462),
                 'look = 5 button_type = check value2 = "@@nb_turn@@" value = "@@nb_turn@@"')
    body += text(81, (10, 300, 296, 276), " ", look=TXT_LABEL)
    body += group(50, (10, 300, 272, 250),
                  inner(caption(2, (10, 100, 272, 250), "nb_value")) +
                  inner(text(52, (100, 300, 272, 250), "", look=TXT_LABEL)))
    body += group(57, (10, 300, 272, 206),
                  inner(caption(3, (10, 100, 272, 250), "nb_col_price")) +
                  inner(text(54, (100, 300, 272, 250), "", look=TXT_LABEL)) +
                  inner(caption(4, (10, 100, 250, 228), "nb_trade")) +
                  inner(text(55, (100, 300, 250, 228), "", look=TXT_LABEL)) +
                  inner(caption(5, (10, 100, 228, 206), "nb_to_pay")) +
                  inner(text(56, (100, 300, 228, 206), "", look=TXT_LABEL)))
    body += view("ui.comp.text", 60, (310, 370, 484, 420), 'text = ""')
    body += caption(6, (375, 440, 484, 464), "nb_col_driver")
    body += text(61, (440, 575, 484, 464), "", look=TXT_LEFT)
    body += caption(7, (375, 440, 462, 442), "nb_salary")
    body += text(62, (440, 575, 462, 442), "", look=TXT_LEFT)
    body += caption(8, (375, 440, 440, 420), "nb_col_prestige")
    body += text(63, (440, 575, 440, 420), "0", look=TXT_STARS)
    body += button(70, (580, 682, 484, 460), "@@ui_hire@@", look=5, tooltip="@@nb_hire@@")
    body += button(71, (688, 790, 484, 460), "@@ui_swap@@", look=5, tooltip="@@nb_swap@@")
    body += caption(9, (580, 650, 452, 432), "nb_money")
    body += text(100, (650, 790, 452, 432), "", look=TXT_LEFT)
    body += caption(11, (580, 650, 430, 410), "nb_col_prestige")
    body += text(105, (650, 790, 430, 410), "0", look=TXT_STARS)
    body += button(110, (10, 150, 200, 176), "@@ui_repaint@@", look=5)
    # A check button shows value2 while pressed: in buy mode, where its caption is "Cancel".
    body += view(BUTTON, 120, (160, 300, 200, 176),
                 'look = 5 button_type = check value2 = "@@ui_cancel@@" '
                 'value = "@@ui_buy_truck@@"')
    body += button(94, (10, 150, 172, 148), "@@ui_buy@@", look=5)
    body += button(130, (160, 300, 172, 148), "@@ui_sell_truck@@", look=5)
    body += text(140, (10, 300, 142, 122), "@@nb_truck_stats@@", look=TXT_LABEL)
    body += text(150, (10, 300, 142, 122), "@@nb_trade_in@@", look=TXT_LABEL)
    for k, key in enumerate(("power", "maint", "handling", "prestige")):
        top = 118 - 18 * k
        body += caption(12 + k, (10, 105, top + 3, top - 15), "nb_%s" % key)
        body += view("ui.comp.double_bar", 310 + 10 * k, (110, 300, top, top - 12),
                     'tooltip = "@@nb_%s@@"' % key)
    fleet = ""
    for g in range(5):
        left = 310 + 96 * g
        fleet += inner(button(30 + g, (left, left + 90, 400, 376), "@@ui_part_group%d@@" % g,
                              look=5, radio=True))
    fleet += inner(headings(16, 310, 772, 372, PART_COLUMNS))
    fleet += scroll_list(90, (310, 790, 354, 226), BTN_PART, 96, "    ")
    fleet += inner(text(95, (310, 790, 224, 208), "@@nb_more_parts@@", look=TXT_LABEL))
    fleet += inner(caption(29, (310, 790, 204, 188), "nb_fitted_parts"))
    fleet += scroll_list(91, (310, 790, 186, 100), BTN_PART, 97, "    ")
    fleet += inner(text(92, (310, 790, 98, 82), "@@nb_more_parts@@", look=TXT_LABEL))
    fleet += inner(button(93, (310, 450, 78, 54), "@@ui_sell_part@@", look=5))
    body += group(200, (310, 790, 400, 40), fleet)
    market = inner(headings(23, 310, 772, 400, OFFER_COLUMNS))
    market += scroll_list(220, (310, 790, 382, 220), BTN_OFFER, 221, "    ")
    market += inner(text(230, (310, 790, 382, 358), "@@nb_no_offers@@", look=TXT_LABEL))
    market += inner(text(155, (310, 790, 216, 150), "", look=TXT_LABEL))
    stats = ""
    for k, key in enumerate(("power", "maint", "handling", "prestige")):
        top = 140 - 18 * k
        stats += inner(inner(caption(401 + k, (310, 405, top + 3, top - 15), "nb_%s" % key)))
        stats += inner(inner(view("ui.comp.double_bar", 410 + 10 * k, (410, 600, top, top - 12),
                                  'tooltip = "@@nb_%s@@"' % key)))
    market += inner(group(400, (310, 600, 140, 74), stats))
    body += group(210, (310, 790, 400, 40), market)
    body += text(500, (10, 790, 30, 10), " ", look=TXT_LABEL)
    return window("ui.handler.screen.trucks",
                  ["The trucks page: fleet slots (40 to 47, each a box with its number under the",
                   "truck), the preview (80) with its turning (53), make (81), value (50: 52) or",
                   "trade-in (57: 54 to 56), driver (60 to 63, hire 70, swap 71), money (100) and",
                   "prestige (105, stars), repaint (110), the market switch (120), buy (94), sell",
                   "(130), the bars of the slot's truck (310 to 340), the parts shop (200: groups 30",
                   "to 34, lists 90 (to buy) and 91 (fitted, under caption 29) in columns, sell part",
                   "93), the market (210: offers 220 in columns, 230 when none, description 155, the",
                   "offer's bars 400: 410 to 440) and the quick help (500). Captions name the",
                   "figures and columns (2 to 29, 401 to 404)."], body)


def driver_window():
    body = view(FRAME, 1, (200, 600, 470, 120), "look = 4")
    body += headings(2, 220, 562, 456, [(0.09, "nb_col_driver"), (0.5, "nb_salary"),
                                         (0.72, "nb_col_prestige")])
    body += scroll_list(10, (220, 580, 440, 180), BTN_DRIVER, 11)
    body += button(20, (220, 380, 170, 130), "@@ui_hire@@")
    body += button(21, (420, 580, 170, 130), "@@ui_cancel@@")
    return window("ui.handler.dialog.driver",
                  ["The driver dialog of the trucks page: the drivers (10: portrait, name, salary",
                   "and prestige stars under their headings 2 to 4), hire or swap (20) and cancel",
                   "(21)."], body)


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
    for k, name in enumerate(desc["cargos"]):
        out["shaders/ui/icons/cargo/%s.png" % name] = cargo_picture(name, k)
        out["shaders/ui/icons/cargo/%s.shd" % name] = "\n".join([
            HEADER + ": the picture of the cargo %s" % name, "shader {",
            "  texture = /shaders/ui/icons/cargo/%s.png" % name, "  normals = 0",
            "  width = 96", "  height = 16", "  colour = FFFFFFFF", "}"]) + "\n"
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
