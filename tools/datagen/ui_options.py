#!/usr/bin/env python3
"""Writes the window scripts of the options: the frame with its three tabs, the graphics,
controls and sound pages, the capture prompt and the display-mode test dialog.

    ui_options.py ../../data            writes the files below into the data tree
    ui_options.py --list ../../data     prints the paths it writes (under the data tree)

Files (component ids as the handlers use them):
  ui/options/moptionsbase.esc   tabs 3000 graphics, 3001 controls, 3002 sound (radio buttons)
  ui/options/moptions1.esc      graphics: devices 10, resolutions 30, refresh rates 32, colour
                                depth 40/41, full screen 50/51, device switch 60/61, device
                                sliders 70 and 110, dropdowns 80, 90, 100, view distance 120,
                                details 130-132, apply 1000, back 1001, defaults 1100
  ui/options/moptions2.esc      controls: key list 10, controller 40, mouse sensitivity 30,
                                automatic options 200/205, 210/215, 220/225, axes 90/100/110
                                with dead zones 92/102/112, steering sensitivity 80, force
                                feedback gain 70, pedals 50/55 (116 shown while separate), force
                                feedback 60/65, reset 1000, back 1001; the right column's labels
                                from 301
  ui/options/moptions3.esc      sound: device 100, mixing rate 110, music and effects volume
                                120/130 with their figures 121/131, stereo 140/145, music 155/150, effects 165/160, 3-D
                                emulation 170/175, reset 1000, back 1001
  ui/options/minformer.esc      the capture prompt's text 1
  ui/dialog/gfxtest.esc         the countdown 10, keep 20, revert 21
Rectangles are left, right, top, bottom in the 800 x 600 reference units, y up. Lists have rows
24 units high from the list's top and a scroll bar (a slider, id + 1000) against their right edge;
dropdowns take the look "field" (11 of btn.def) at the size of their rectangle.
"""

import os
import sys

BUTTON = "ui.comp.common.button"
TEXT = "ui.comp.common.text"
SLIDER = "ui.comp.common.slider"
FRAME = "ui.comp.common.frame"
LIST = "ui.comp.common.list"
DROPDOWN = "ui.comp.common.dropdown"
GROUP = "ui.comp.group"

# Page area below the frame's tabs.
PAGE = (100, 700, 520, 20)
SCROLL_BAR = 16
# Looks of /defs/ui/btn.def by their place in the file (the names are known only once a widget
# loaded the file): the opaque rows of a list that opens over other views, a dropdown's button of
# the size its rectangle gives, and a row of an action with its keys at the right.
LOOK_DROP = 4
LOOK_FIELD = 11
LOOK_KEYS = 12
LABEL_X = (110, 300)
FIELD_X = (310, 690)


def rect(r):
    return "rect = %d %d %d %d" % r


def view(kind, id_, r, extra="", indent="  "):
    return '%sview "%s" { id = %d %s%s }\n' % (indent, kind, id_, rect(r), extra and " " + extra)


def text(id_, r, value, look=1):
    # A blank for a text the handler fills later: an empty value would show its look's "%0".
    return view(TEXT, id_, r, 'look = %d value = "%s"' % (look, value or " "))


def button(id_, r, value, look=0, radio=False, tooltip=None, indent="  "):
    extra = 'look = %d' % look
    if radio:
        extra += " button_type = radio"
    extra += ' value = "%s"' % value
    if tooltip:
        extra += ' tooltip = "%s"' % tooltip
    return view(BUTTON, id_, r, extra, indent)


def slider(id_, r):
    # A press on the track steps up to the whole range at once: the knob goes under the pointer.
    return view(SLIDER, id_, r, "look = 0 tick = 100000")


def scrolled_list(id_, r, extra, indent="  "):
    """A list with its scroll bar (id + 1000) against its right edge, outside the rectangle."""
    left, right, top, bottom = r
    bar = view(SLIDER, id_ + 1000, (right, right + SCROLL_BAR, top, bottom), "look = 0 layer = 5",
               indent + "  ")
    return '%sgroup "%s" { id = %d %s %s slider_management = true\n%s%s}\n' % (
        indent, LIST, id_, rect(r), extra, bar, indent)


def dropdown(id_, r, rows=6):
    """A dropdown of the size its rectangle gives (look "field"), its list (id + 1) opening below
    with a scroll bar (id + 1001) for what does not fit."""
    left, right, top, bottom = r
    body = scrolled_list(id_ + 1, (left, right - SCROLL_BAR, bottom, bottom - 24 * rows),
                         "look = %d layer = 5" % LOOK_DROP, "    ")
    return '  group "%s" { id = %d %s look = %d\n%s  }\n' % (DROPDOWN, id_, rect(r), LOOK_FIELD,
                                                          body)


def radios(group_id, top, entries, left=FIELD_X[0], width=180):
    """A group of radio buttons side by side in one row (pressing one releases the others)."""
    bottom = top - 24
    body = ""
    x = left
    for id_, value in entries:
        body += button(id_, (x, x + width - 10, top, bottom), value, look=5, radio=True,
                       indent="    ")
        x += width
    return '  group "%s" { id = %d %s\n%s  }\n' % (GROUP, group_id,
                                                   rect((left, x, top, bottom)), body)


def row_label(id_, top, value):
    return text(id_, (LABEL_X[0], LABEL_X[1], top, top - 24), value)


def window(handler, comment, body):
    lines = "".join("# " + line + "\n" for line in comment)
    return lines + 'window "%s" {\n%s}\n' % (handler, body)


def frame_window():
    body = view(FRAME, 1, (90, 710, 590, 10), "look = 0")
    body += '  group "%s" { id = 2999 %s\n' % (GROUP, rect((110, 690, 580, 540)))
    for i, (id_, value) in enumerate([(3000, "@@o_graphics@@"), (3001, "@@o_controls@@"),
                                      (3002, "@@o_sound@@")]):
        left = 110 + i * 200
        body += button(id_, (left, left + 180, 580, 540), value, radio=True, indent="    ")
    body += "  }\n"
    return window("ui.handler.menu.optionsbase",
                  ["The options frame: the tabs of the graphics (3000), controls (3001) and sound",
                   "(3002) pages, which lie over it."], body)


def graphics_window():
    body = view(FRAME, 1, PAGE, "look = 0")
    top = 510
    body += row_label(202, top, "@@o_device@@") + dropdown(10, (310, 690, top, top - 24))
    top -= 30
    body += row_label(203, top, "@@o_resolution@@") + dropdown(30, (310, 500, top, top - 24))
    body += dropdown(32, (510, 690, top, top - 24))
    top -= 30
    body += row_label(204, top, "@@o_colours@@")
    body += radios(39, top, [(40, "16bit"), (41, "32bit")])
    top -= 30
    body += row_label(205, top, "@@o_display@@")
    body += radios(49, top, [(50, "@@ui_fullscreen@@"), (51, "@@ui_window@@")])
    top -= 30
    body += row_label(206, top, "@@o_vsync@@")
    body += radios(59, top, [(60, "@@ui_on@@"), (61, "@@ui_off@@")])
    top -= 30
    body += row_label(207, top, "@@o_gamma@@") + slider(70, (310, 690, top, top - 20))
    top -= 30
    body += row_label(208, top, "@@o_textures@@") + dropdown(80, (310, 690, top, top - 24), 2)
    top -= 30
    body += row_label(209, top, "@@o_texture_detail@@") + dropdown(90, (310, 690, top, top - 24), 4)
    top -= 30
    body += row_label(211, top, "@@o_filter@@") + dropdown(100, (310, 690, top, top - 24), 3)
    top -= 30
    body += row_label(212, top, "@@o_anisotropy@@") + slider(110, (310, 690, top, top - 20))
    top -= 30
    body += row_label(213, top, "@@o_view_distance@@") + slider(120, (310, 690, top, top - 20))
    top -= 30
    body += row_label(214, top, "@@o_details@@")
    body += radios(129, top, [(130, "@@ui_high@@"), (131, "@@ui_medium@@"), (132, "@@ui_low@@")],
                   width=126)
    body += button(1000, (110, 260, 110, 74), "@@o_apply@@", tooltip="@@o_apply_tip@@")
    body += button(1100, (325, 475, 110, 74), "@@o_defaults@@", tooltip="@@o_defaults_tip@@")
    body += button(1001, (540, 690, 110, 74), "@@mm_back@@", tooltip="@@mm_back_tip@@")
    body += text(999, (110, 690, 60, 30), " ", look=3)
    return window("ui.handler.menu.options1",
                  ["The graphics page of the options: display mode, device options, view",
                   "distance and details."], body)


def controls_window():
    body = view(FRAME, 1, PAGE, "look = 0")
    # The actions with their keys (look "keys": the action, its keys at the right).
    body += scrolled_list(10, (110, 450 - SCROLL_BAR, 510, 126), "look = %d" % LOOK_KEYS)
    # The right column: a label (its id from 300 on) and the control, row by row.
    label_x, left, right = (460, 560), 565, 690
    half = (left + right) // 2
    label_id = [300]

    def label(top, value, height=24):
        label_id[0] += 1
        return text(label_id[0], (label_x[0], label_x[1], top, top - height), value)

    def pair(group_id, top, on, on_value, off, off_value):
        return radios(group_id, top, [(on, on_value), (off, off_value)], left=left,
                      width=(right - left) // 2)

    top = 510
    body += label(top, "@@o_controller@@") + dropdown(40, (left, right, top, top - 24), 4)
    top -= 30
    body += label(top, "@@o_mouse_speed@@") + slider(30, (left, right, top, top - 20))
    for group_id, on, off, value in [(199, 200, 205, "@@o_gearbox@@"),
                                     (209, 210, 215, "@@o_wipers@@"),
                                     (219, 220, 225, "@@o_blinkers@@")]:
        top -= 30
        body += label(top, value) + pair(group_id, top, on, "@@o_automatic@@", off, "@@o_manual@@")
    top -= 26
    body += text(320, (left, right, top, top - 18), "@@o_axis_dead_zone@@", look=3)
    for axis, dead_zone, value in [(90, 92, "@@o_axis_steer@@"), (100, 102, "@@o_axis_throttle@@"),
                                   (110, 112, "@@o_axis_brake@@")]:
        top -= 24
        body += label(top, value)
        body += button(axis, (left, half - 3, top, top - 24), "@@ui_no_axis@@", look=5)
        body += slider(dead_zone, (half + 3, right, top - 2, top - 22))
        top -= 6
    top -= 30
    body += label(top, "@@o_steer_speed@@") + slider(80, (left, right, top, top - 20))
    top -= 30
    body += label(top, "@@o_pedals@@")
    body += pair(49, top, 50, "@@o_pedals_separate@@", 55, "@@o_pedals_combined@@")
    top -= 30
    body += label(top, "@@o_force_feedback@@") + pair(59, top, 60, "@@o_ff_on@@", 65, "@@o_ff_off@@")
    top -= 30
    body += label(top, "@@o_ff_gain@@") + slider(70, (left, right, top, top - 20))
    body += text(116, (110, 450, 112, 88), "@@o_pedals_hint@@")
    body += button(1000, (110, 260, 80, 44), "@@o_defaults@@")
    body += button(1001, (540, 690, 80, 44), "@@mm_back@@")
    return window("ui.handler.menu.options2",
                  ["The controls page of the options: the keys of the input table, the controller",
                   "and the joystick's axes, the automatic options."], body)


def sound_window():
    body = view(FRAME, 1, PAGE, "look = 0")
    top = 510
    body += row_label(2, top, "@@o_sound_device@@") + dropdown(100, (310, 690, top, top - 24), 4)
    top -= 36
    body += row_label(3, top, "@@o_mix_rate@@") + dropdown(110, (310, 690, top, top - 24), 3)
    top -= 36
    # Each volume bar with its figure ("75 %") at its right end.
    for label_id, bar, key in [(4, 120, "@@o_music_volume@@"), (5, 130, "@@o_sfx_volume@@")]:
        if bar != 120:
            top -= 36
        body += row_label(label_id, top, key) + slider(bar, (310, 630, top, top - 20))
        body += text(bar + 1, (640, 690, top, top - 24), " ")
    for group_id, label, on, off in [(139, "@@o_reverse_stereo@@", 140, 145),
                                     (149, "@@o_music@@", 155, 150),
                                     (159, "@@o_sfx@@", 165, 160),
                                     (169, "@@o_3d_emulation@@", 170, 175)]:
        top -= 36
        body += row_label(group_id - 133, top, label)
        body += radios(group_id, top, [(on, "@@ui_on@@"), (off, "@@ui_off@@")])
    body += button(1000, (110, 260, 110, 74), "@@o_defaults@@", tooltip="@@o_defaults_tip@@")
    body += button(1001, (540, 690, 110, 74), "@@mm_back@@", tooltip="@@mm_back_tip@@")
    body += text(999, (110, 690, 60, 30), " ", look=3)
    return window("ui.handler.menu.options3",
                  ["The sound page of the options: device, mixing rate, volumes and switches."],
                  body)


def informer_window():
    body = view(FRAME, 2, (200, 600, 360, 240), "look = 4")
    body += text(1, (220, 580, 340, 260), "")
    return window("ui.handler.options.informer",
                  ["The capture prompt of the controls page: its text (1)."], body)


def gfxtest_window():
    body = view(FRAME, 1, (200, 600, 380, 220), "look = 4")
    body += text(10, (220, 580, 360, 300), "")
    body += button(20, (220, 380, 270, 230), "@@ui_keep@@")
    body += button(21, (420, 580, 270, 230), "@@ui_revert@@")
    return window("ui.handler.dialog.gfxtest",
                  ["The display-mode test: the countdown (10), keep (20) and revert (21)."], body)


FILES = {
    "ui/options/moptionsbase.esc": frame_window,
    "ui/options/moptions1.esc": graphics_window,
    "ui/options/moptions2.esc": controls_window,
    "ui/options/moptions3.esc": sound_window,
    "ui/options/minformer.esc": informer_window,
    "ui/dialog/gfxtest.esc": gfxtest_window,
}


def main(argv):
    listing = len(argv) == 3 and argv[1] == "--list"
    if len(argv) != 2 and not listing:
        sys.exit(__doc__)
    root = argv[-1]
    for path, make in FILES.items():
        if listing:
            print(path)
            continue
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", newline="\n") as out:
            out.write(make())


if __name__ == "__main__":
    main(sys.argv)
