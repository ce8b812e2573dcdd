#!/usr/bin/env python3
"""Portraits of the drivers: a small painted face per driver, drawn from the driver's name (the
same name always gives the same face). notebook.py writes them beside the portrait shaders that
the new-game menu's face list, the notebook's pages and the CB radio's panel show.

    portrait(name) -> pixel(x, y) for a SIZE x SIZE picture, rows from the top
"""

import zlib

SIZE = 32

SKINS = [(236, 200, 170), (222, 178, 140), (198, 150, 110), (160, 112, 80), (112, 76, 54)]
HAIRS = [(40, 30, 24), (96, 62, 34), (170, 120, 60), (210, 180, 110), (120, 120, 124),
         (150, 50, 30)]
BACKS = [(70, 100, 140), (90, 130, 90), (130, 90, 120), (140, 110, 70), (80, 120, 130),
         (120, 80, 70)]
SHIRTS = [(40, 60, 110), (120, 40, 40), (50, 90, 60), (90, 90, 90), (150, 110, 40)]


def portrait(name):
    """The pixel function of a driver's portrait: a coloured ground, shoulders in a shirt, a head
    of one of five skin tones with hair of one of six colours in one of four cuts, eyes, brows and
    a mouth."""
    h = zlib.crc32(name.encode("utf-8"))
    pick = lambda table, shift: table[(h >> shift) % len(table)]
    skin, hair, back, shirt = pick(SKINS, 0), pick(HAIRS, 5), pick(BACKS, 10), pick(SHIRTS, 15)
    cut = (h >> 20) % 4  # 0 short, 1 long, 2 bald with a fringe, 3 parted
    wide = 6.5 + ((h >> 23) % 3) * 0.5  # the head's half width
    cx, cy = 15.5, 13.5

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        dx, dy = (px - cx) / wide, (py - cy) / 8.5
        head = dx * dx + dy * dy <= 1.0
        # Shoulders below the head.
        sx = (px - cx) / 13.0
        shoulders = py >= 24.0 and sx * sx + ((py - 33.0) / 10.0) ** 2 <= 1.0
        neck = abs(px - cx) <= 2.5 and 20.0 <= py <= 25.0
        # Hair: the crown above the forehead, and for the long cut the sides down to the chin.
        top = (px - cx) ** 2 / (wide + 1.0) ** 2 + ((py - cy + 1.0) / 9.5) ** 2 <= 1.0
        crown = top and py <= cy - 3.5 + (0 if cut != 2 else -3.0)
        sides = cut == 1 and top and abs(px - cx) >= wide - 1.5 and py <= cy + 5.0
        parting = cut == 3 and crown and abs(px - (cx - 2.0)) < 0.6
        if (crown or sides) and not parting:
            return hair + (255,)
        if head:
            eye = abs(py - (cy + 0.5)) <= 0.8 and abs(abs(px - cx) - 2.8) <= 0.8
            brow = abs(py - (cy - 1.6)) <= 0.5 and abs(abs(px - cx) - 2.8) <= 1.3
            mouth = abs(py - (cy + 5.0)) <= 0.5 and abs(px - cx) <= 2.2
            if eye:
                return (30, 30, 40, 255)
            if brow:
                return tuple(int(c * 0.6) for c in hair) + (255,)
            if mouth:
                return (150, 60, 60, 255)
            return skin + (255,)
        if neck:
            return tuple(int(c * 0.9) for c in skin) + (255,)
        if shoulders:
            return shirt + (255,)
        return back + (255,)

    return pixel
