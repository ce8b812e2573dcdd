#!/usr/bin/env python3
"""Random input timelines for gamehost (--input), for monkey runs through the game.

    monkey.py --seed N --frames F --where menu|career|editor|large [--dialogs FILE] > TIMELINE

A timeline is what a restless player gives the window: keys tapped and held (the game's keys,
letters and digits with their characters, Shift with its modifier), the mouse moved over the
screen and clicked, its wheel, relative motion, a joystick plugged in, moved and unplugged, and
now and then a console command of those the game offers (sessions, pause, the game menu,
screenshots, settings). Each `--where` weights what it presses towards that place: the menus' buttons,
a career's driving keys and windows, the editor's tools, or the large map. The same seed always
gives the same timeline. With --dialogs, answers for the modal dialogs the editor may open are
written there too (gamehost --dialogs): most cancel, some open tavenor or a map saved before, some
save a map of their own.

tools/monkey.sh runs many of them under the sanitizer build and checks each run.
"""

import argparse
import random
import sys

# Keys by name (host/engine/bind.cpp) with the character they type, if any.
LETTERS = [(c, c) for c in "abcdefghijklmnopqrstuvwxyz"]
DIGITS = [(d, d) for d in "1234567890"]
GAME_KEYS = ["up", "down", "left", "right", "a", "z", "e", "space", "b", "h", "l", "[", "]", "f",
             "c", "w", "t", "d", "m", "n", "j", "v", "f5", "f6", "f9", "f2", "f3", "rshift",
             "home", "end", "pgup", "pgdn", "1", "2", "3", "4", "5", "6", "7"]
MENU_KEYS = ["esc", "enter", "tab", "backspace", "del", "up", "down", "left", "right", "pause"]
EDITOR_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "del", "ins", "home", "end",
               "pgup", "pgdn", "up", "down", "left", "right", "f1", "f2", "f3", "f4", "tab",
               "space", "lctrl", "lshift", "lalt", "enter", "esc"]
PUNCTUATION = [("-", "-"), ("=", "="), (",", ","), (".", "."), ("/", "/"), (";", ";"),
               ("'", "'"), ("\\", "\\"), ("[", "["), ("]", "]")]

# Commands a player may type into the console, or the game runs for its buttons.
COMMANDS = {
    "menu": ["menu", "game_menu", "screenshot", "g_traffic_info", "set g_fps 1", "set g_fps 0",
             "set r_mode 800x600x32x0", "set r_mode 640x480x16x0", "exec config.cfg",
             "set g_details 0", "set g_details 1", "set s_music_volume 0.3", "echo monkey"],
    "career": ["pause", "game_menu", "screenshot", "g_traffic_info", "g_set_time 21",
               "g_set_time 9", "g_set_fov 70", "set g_traffic 0", "set g_traffic 1",
               "set g_trans_auto 0", "set g_trans_auto 1", "set g_details 0", "exec config.cfg",
               "menu", "map tavenor", "set g_view_dist 0.5", "set g_view_dist 1.0"],
    "editor": ["screenshot", "exec config.cfg", "set g_details 1", "edit tavenor", "edit",
               "echo monkey"],
    "large": ["pause", "game_menu", "screenshot", "g_traffic_info", "g_set_time 20",
              "set g_traffic 1", "set g_view_dist 0.5", "set g_view_dist 1.0", "map large"],
}

# Where the screens keep their buttons (reference units, y up), to click them more often than
# chance would.
HOT_SPOTS = {
    "menu": [(400, 420), (400, 360), (400, 300), (400, 240), (400, 180), (640, 508), (345, 584),
             (100, 50), (700, 50), (400, 100), (520, 160), (280, 160)],
    "career": [(345, 584), (255, 584), (435, 584), (525, 584), (615, 584), (700, 560),
               (400, 300), (300, 470), (350, 175), (400, 420), (400, 360)],
    "editor": [(30, 570), (80, 570), (130, 570), (180, 570), (400, 300), (200, 200), (600, 400)],
    "large": [(345, 584), (400, 300), (400, 420), (400, 360), (700, 560)],
}


class Timeline:
    def __init__(self):
        self.lines = []

    def add(self, frame, text):
        self.lines.append((frame, len(self.lines), text))

    def text(self):
        return "".join("%d %s\n" % (f, t) for f, _, t in sorted(self.lines))


def character(ch):
    # A blank or a comment sign does not survive as itself: its code instead.
    return str(ord(ch)) if ch in " #" else ch


def key_word(name):
    # A number names a scan code: the digit keys go by theirs (1 is scan code 2, 0 is 11).
    return str(2 + (int(name) + 9) % 10) if name.isdigit() else name


def tap(t, rng, frame, name, ch=None, hold=None, modifiers=0):
    hold = hold if hold is not None else rng.randint(1, 3)
    extra = ""
    if ch is not None or modifiers:
        extra = " " + (character(ch) if ch is not None else "0x00")
        if modifiers:
            extra += " %d" % modifiers
    t.add(frame, "key %s down%s" % (key_word(name), extra))
    t.add(frame + hold, "key %s up%s" % (key_word(name), extra))


def mouse(t, rng, frame, where, x=None, y=None):
    if x is None:
        if rng.random() < 0.6:
            x, y = rng.choice(HOT_SPOTS[where])
            x += rng.uniform(-30, 30)
            y += rng.uniform(-12, 12)
        else:
            x, y = rng.uniform(0, 800), rng.uniform(0, 600)
    x, y = round(max(0.0, min(800.0, x)), 1), round(max(0.0, min(600.0, y)), 1)
    buttons = rng.choice([1, 1, 1, 2, 4])
    t.add(frame, "mouse %s %s 0" % (x, y))
    t.add(frame + 1, "mouse %s %s %d" % (x, y, buttons))
    t.add(frame + 2, "mouse %s %s 0" % (x, y))
    # A double click now and then.
    if rng.random() < 0.15:
        t.add(frame + 3, "mouse %s %s 1" % (x, y))
        t.add(frame + 4, "mouse %s %s 0" % (x, y))


def make(seed, frames, where):
    rng = random.Random(seed * 7919 + {"menu": 1, "career": 2, "editor": 3, "large": 4}[where])
    t = Timeline()
    frame = 5
    joystick = False
    while frame < frames - 10:
        r = rng.random()
        if r < 0.30:
            mouse(t, rng, frame, where)
        elif r < 0.55:
            keys = {"menu": MENU_KEYS, "career": GAME_KEYS, "editor": EDITOR_KEYS,
                    "large": GAME_KEYS}[where]
            name = rng.choice(keys)
            ch = name if len(name) == 1 else None
            # Driving keys are held for a while.
            hold = rng.randint(10, 120) if where in ("career", "large") and name in (
                "up", "down", "left", "right") else None
            tap(t, rng, frame, name, ch, hold)
        elif r < 0.70:
            name, ch = rng.choice(LETTERS + DIGITS + PUNCTUATION)
            if rng.random() < 0.2:
                # Shift held over a letter, as a window posts it: no character, a modifier.
                t.add(frame, "key lshift down 0x00 1")
                tap(t, rng, frame + 1, name, ch.upper(), 1, 1)
                t.add(frame + 3, "key lshift up 0x00 1")
            else:
                tap(t, rng, frame, name, ch)
        elif r < 0.76:
            t.add(frame, "wheel %d" % rng.choice([-3, -1, 1, 2]))
        elif r < 0.82:
            t.add(frame, "motion %d %d" % (rng.randint(-60, 60), rng.randint(-40, 40)))
        elif r < 0.86:
            if not joystick:
                t.add(frame, "joystick 0 attach Monkey Pad")
                joystick = True
            elif rng.random() < 0.1:
                t.add(frame, "joystick 0 detach")
                joystick = False
            elif rng.random() < 0.5:
                t.add(frame, "joystick 0 axis %d %.3f" % (rng.randint(0, 3), rng.uniform(-1, 1)))
            else:
                b = rng.randint(0, 7)
                t.add(frame, "joystick 0 button %d down" % b)
                t.add(frame + rng.randint(1, 5), "joystick 0 button %d up" % b)
        elif r < 0.88:
            t.add(frame, "exec " + rng.choice(COMMANDS[where]))
        elif r < 0.89:
            t.add(frame, "report")
        # Between events the player looks: from a frame to a few seconds.
        frame += rng.choice([1, 2, 3, 5, 8, 13, 21, 40, 90])
    return t.text()


def dialogs(seed, count=60):
    """Answers in the order the file dialogs open: an open names tavenor or a map an earlier answer
    saved. A save answer that an open dialog takes is cancelled, so that map may still be missing
    when it is opened (tools/monkey.sh does not count that error line)."""
    rng = random.Random(seed)
    out = []
    saved = []
    for i in range(count):
        r = rng.random()
        if r < 0.5:
            out.append("file cancel")
        elif r < 0.7 or (r >= 0.9 and not saved):
            out.append("file open tavenor.mbd")
        elif r < 0.9:
            saved.append("monkey%d.mbd" % i)
            out.append("file save " + saved[-1])
        else:
            out.append("file open " + rng.choice(saved))
    return "".join(line + "\n" for line in out)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seed", type=int, required=True)
    p.add_argument("--frames", type=int, default=3000)
    p.add_argument("--where", choices=sorted(COMMANDS), default="menu")
    p.add_argument("--dialogs", help="write answers for the editor's dialogs to this file")
    a = p.parse_args(argv[1:])
    sys.stdout.write("# monkey.py --seed %d --frames %d --where %s\n" % (a.seed, a.frames, a.where))
    sys.stdout.write(make(a.seed, a.frames, a.where))
    if a.dialogs:
        with open(a.dialogs, "w") as f:
            f.write(dialogs(a.seed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
