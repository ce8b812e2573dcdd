"""The traders' pictures: a small scene of each kind of trader (its buildings over a strip of
ground under the sky) with the kind's name on a band at the foot, 128 x 64 (the job panel draws
them at 100 x 50).

    picture(kind) -> PNG bytes      kind: farm, papermill, quarry, refinery, sawmill, steelworks,
                                    warehouse; any other kind gets a plain hall
"""

from notebook import GLYPHS  # the capital font of the name band
from ui_comps import png

WIDTH, HEIGHT = 128, 64
GROUND = 44  # the first row of the ground
BAND = 53    # the first row of the name's band

SKY_TOP, SKY_LOW = (96, 150, 210), (180, 210, 235)
GRASS, GRAVEL = (88, 128, 64), (128, 124, 112)
BAND_COLOUR, INK = (24, 30, 40), (235, 235, 235)
EDGE = (10, 12, 16)



def box(x0, x1, y0, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def gable(x0, x1, eaves, ridge):
    """A roof from the eaves' row up to the ridge's over x0..x1."""
    mid, half = (x0 + x1) / 2.0, (x1 - x0) / 2.0
    return lambda x, y: ridge <= y <= eaves and abs(x - mid) <= half * (y - ridge) / max(eaves - ridge, 1)


def stripes(shape, period, colour_a, colour_b, vertical=True):
    return [(lambda x, y, s=shape: s(x, y) and ((x if vertical else y) // period) % 2 == 0, colour_a),
            (lambda x, y, s=shape: s(x, y) and ((x if vertical else y) // period) % 2 == 1, colour_b)]


def scene(kind):
    """The shapes of a kind's picture, drawn in order over the sky and the ground."""
    if kind == "farm":
        return (stripes(box(0, 127, GROUND, BAND - 1), 2, (120, 150, 70), (96, 120, 56), vertical=False)
                + [(box(20, 62, 24, GROUND), (170, 40, 36)), (gable(16, 66, 24, 10), (110, 30, 28)),
                   (box(36, 46, 32, GROUND), (240, 230, 210)), (box(76, 88, 14, GROUND), (200, 200, 200)),
                   (disc(82, 14, 6), (150, 150, 160))])
    if kind == "sawmill":
        logs = [(disc(x, GROUND - 3 - 5 * row, 3), (150, 100, 50))
                for row in range(3) for x in range(70 + 3 * row, 118 - 3 * row, 7)]
        rings = [(disc(x, GROUND - 3 - 5 * row, 1), (210, 170, 110))
                 for row in range(3) for x in range(70 + 3 * row, 118 - 3 * row, 7)]
        return ([(box(6, 60, 22, GROUND), (140, 96, 60)), (gable(2, 64, 22, 10), (90, 60, 40)),
                 (box(20, 32, 30, GROUND), (60, 40, 28))] + logs + rings)
    if kind == "quarry":
        steps = [(lambda x, y, k=k: y >= 16 + 6 * k and abs(x - 64) <= 60 - 12 * k and y <= GROUND,
                  (150 - 12 * k, 140 - 12 * k, 128 - 12 * k)) for k in range(5)]
        return steps + [(box(88, 104, 28, 36), (220, 170, 40)), (disc(91, 37, 2), EDGE),
                        (disc(101, 37, 2), EDGE)]
    if kind == "steelworks":
        return [(box(8, 70, 22, GROUND), (90, 90, 100)), (box(70, 118, 28, GROUND), (110, 104, 100)),
                (box(20, 26, 4, 22), (70, 60, 60)), (box(40, 46, 8, 22), (70, 60, 60)),
                (box(20, 26, 4, 6), (200, 60, 40)), (box(40, 46, 8, 10), (200, 60, 40)),
                (disc(30, 2, 4), (200, 200, 200)), (disc(50, 5, 4), (200, 200, 200)),
                (box(80, 108, 36, GROUND), (255, 150, 40))]
    if kind == "refinery":
        return [(box(10, 40, 24, GROUND), (200, 200, 190)), (disc(25, 24, 15), (200, 200, 190)),
                (box(48, 76, 28, GROUND), (180, 180, 170)), (disc(62, 28, 14), (180, 180, 170)),
                (box(90, 96, 6, GROUND), (130, 130, 140)), (box(104, 108, 2, GROUND), (110, 110, 120)),
                (disc(106, 1, 3), (255, 160, 40)), (box(10, 40, 34, 35), (150, 40, 40))]
    if kind == "papermill":
        teeth = [(lambda x, y, x0=x0: x0 <= x < x0 + 14 and y >= 14 and y <= 24 and
                  y >= 24 - (x - x0) * 10 / 14.0, (150, 160, 170)) for x0 in range(8, 64, 14)]
        return ([(box(8, 63, 24, GROUND), (170, 178, 186))] + teeth +
                [(box(30, 38, 32, GROUND), (80, 90, 100)), (box(56, 61, 4, 14), (120, 120, 130)),
                 (disc(86, 38, 6), (245, 245, 240)), (disc(86, 38, 2), (160, 160, 160)),
                 (disc(106, 38, 6), (245, 245, 240)), (disc(106, 38, 2), (160, 160, 160))])
    if kind == "warehouse":
        doors = [(box(x, x + 9, 32, GROUND), (70, 80, 90)) for x in range(16, 112, 16)]
        return [(box(6, 121, 20, GROUND), (150, 130, 100)), (box(4, 123, 16, 20), (110, 95, 75))] + doors
    return [(box(30, 98, 22, GROUND), (150, 150, 150)), (gable(26, 102, 22, 10), (100, 100, 100))]


def picture(kind):
    shapes = scene(kind)
    ground = GRAVEL if kind in ("quarry", "steelworks", "refinery", "warehouse") else GRASS
    name = kind.upper()[:WIDTH // 6]
    left = (WIDTH - 6 * len(name)) // 2

    def pixel(x, y):
        if x in (0, WIDTH - 1) or y in (0, HEIGHT - 1):
            return EDGE + (255,)
        if y >= BAND:
            k, col = divmod(x - left, 6)
            row = y - BAND - 2
            if 0 <= k < len(name) and 0 <= col < 5 and 0 <= row < 7:
                if GLYPHS.get(name[k], GLYPHS[" "])[row] >> (4 - col) & 1:
                    return INK + (255,)
            return BAND_COLOUR + (255,)
        colour = None
        for shape, c in shapes:
            if shape(x, y):
                colour = c
        if colour is None:
            if y >= GROUND:
                colour = ground
            else:
                t = y / float(GROUND)
                colour = tuple(int(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_LOW))
        return colour + (255,)
    return png(WIDTH, HEIGHT, pixel)
