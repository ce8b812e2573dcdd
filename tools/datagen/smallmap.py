#!/usr/bin/env python3
"""Writes the small test map's tree: an overlay that shadows the career map of the data tree with
the half-kilometre map that the tests, checks and demos play under the same name "tavenor".

    smallmap.py maps/tavenor_small.json ../../testdata/tavenor_small
    smallmap.py --list maps/tavenor_small.json ../../testdata/tavenor_small

Under the overlay it writes:
  maps/tavenor.mbd, .aid, .rte   the map (mbd.py), its AI data and route table (aidata.py)
  defs/cities/<city>.def         the six cities placed on this map (the description's "cities")
Everything else (traders, cargos, prefabs, models) comes from the data tree below it. Mounted
above data/ (gamehost --data data --data testdata/tavenor_small; the test kit mounts it by
default), a session's "map tavenor" plays this map with its cities. With --list the script prints
the paths it writes (relative to the overlay) and writes nothing.
"""

import os
import sys

import aidata
import mbd
from economy import city_files, write_files

NAME = "tavenor"


def files(desc, base):
    """(path under the overlay, bytes or text) of every file."""
    out = [("maps/%s.mbd" % NAME, mbd.build(desc, base))]
    made = aidata.build(desc, base)
    if made is None:
        raise SystemExit("smallmap.py: the docks of the map are not all connected")
    out += [("maps/%s.aid" % NAME, made[0]), ("maps/%s.rte" % NAME, made[1])]
    out += city_files(desc["cities"])
    return out


def main(argv):
    args = [a for a in argv[1:] if a != "--list"]
    base = os.path.dirname(os.path.abspath(args[0])) if args else "."
    return write_files(argv, lambda desc: files(desc, base),
                       "usage: smallmap.py [--list] maps/tavenor_small.json overlay_dir\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
