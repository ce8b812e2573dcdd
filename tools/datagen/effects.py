#!/usr/bin/env python3
"""Writes the shaders and images of the world's lights and weather: the pools of light that
headlights and street lamps lay on the ground, the flares of lamps and the rain drops.

    effects.py ../../data            writes the files below into the data tree
    effects.py --list ../../data     prints the paths it writes (under the data tree)

Files:
  shaders/effects/light_pool.shd, .png   a vehicle's headlights on the road ahead (the light
                                decal, laid over the road with its middle at the vehicle's front
                                and its length along the vehicle): a cone of light from the front
                                (v = 0.5) widening and fading towards the far end (v = 0), none
                                behind the front
  shaders/effects/lamp_decal.shd, .png   a street lamp's circle of light on the ground under it
  shaders/effects/flare.shd, .png        the glow of a lit lamp seen from in front
  shaders/effects/rain.shd               rain drops: pale streaks, blended

The light shaders blend as light ("blend = light"): their colour, times the image, brightens what
lies under it, dark ground most and never past white; an image is grey, its brightness the
strength of the light.
"""

import math
import sys

from ui_comps import png, write_tree


def clamp01(v):
    return max(0.0, min(1.0, v))


def grey(level):
    v = int(round(clamp01(level) * 255))
    return (v, v, v, 255 if v > 0 else 0)


def pool_pixel(x, y, width=64, height=128):
    # The decal lies with its middle at the vehicle's front and its length along the vehicle, the
    # far end (v = 0) ahead: the light begins at the front (v = 0.5), widens as a cone and fades
    # out towards the far end; behind the front (under the vehicle) there is none.
    u = (x + 0.5) / width * 2.0 - 1.0
    v = (y + 0.5) / height
    ahead = clamp01((0.52 - v) / 0.52)  # 0 at the front, 1 at the far end
    half_width = 0.35 + 0.65 * ahead
    across = clamp01(1.0 - (u / half_width) ** 2) ** 1.5
    along = clamp01(ahead * 10.0) * (1.0 - ahead) ** 1.3
    return grey(0.8 * across * along)


def lamp_pixel(x, y, size=64):
    u = (x + 0.5) / size * 2.0 - 1.0
    v = (y + 0.5) / size * 2.0 - 1.0
    return grey(0.85 * clamp01(1.0 - (u * u + v * v)) ** 1.6)


def flare_pixel(x, y, size=32):
    u = (x + 0.5) / size * 2.0 - 1.0
    v = (y + 0.5) / size * 2.0 - 1.0
    r = math.sqrt(u * u + v * v)
    return grey(clamp01(1.0 - r) ** 2.2 + (0.6 if r < 0.25 else 0.0))


def light_shader(name, width, height, colour, comment):
    return (f"# {comment} (written by tools/datagen/effects.py)\n"
            f"shader {{\n  texture = /shaders/effects/{name}.png\n  width = {width}\n"
            f"  height = {height}\n  normals = 0\n  colour = {colour}\n  blend = light\n}}\n")


def files():
    out = {}
    images = [("light_pool", 64, 128, pool_pixel, "FFFFF0C8",
               "Headlights: the pool of light on the road ahead of a vehicle"),
              ("lamp_decal", 64, 64, lamp_pixel, "FFFFD890",
               "A street lamp's circle of light on the ground"),
              ("flare", 32, 32, flare_pixel, "FFFFF4D8", "The glow of a lit lamp")]
    for name, w, h, pixel, colour, comment in images:
        out[f"shaders/effects/{name}.png"] = png(w, h, lambda x, y, p=pixel: p(x, y))
        out[f"shaders/effects/{name}.shd"] = light_shader(name, w, h, colour, comment)
    out["shaders/effects/rain.shd"] = (
        "# Rain drops: pale streaks around the camera, blended (written by "
        "tools/datagen/effects.py)\nshader {\n  normals = 0\n  colour = A0C8D4E4\n}\n")
    return out


def main(argv):
    write_tree(argv, files(), __doc__)


if __name__ == "__main__":
    main(sys.argv)
