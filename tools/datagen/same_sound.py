#!/usr/bin/env python3
"""Whether two Ogg Vorbis files hold the same sound.

    same_sound.py COMMITTED MADE     exit 0 when they match, 1 (with a line why) when not

The data check's comparison of .ogg files, which do not stay byte for byte the same from one
libvorbis build to the next: each library writes its own vendor text into the comment header.
Both files are decoded with oggdec (vorbis-tools) to 16-bit samples:
- the same samples: the same sound, whatever the headers say;
- other samples from the same encoder (the same vendor text): the generator changed, a mismatch;
- other samples from another encoder: the bitstream itself may differ, so the sounds must only
  agree within the codec's error: the same number of samples and a difference whose RMS is at
  most half the committed sound's (a tone or noise made anew differs by about 1.4 times it,
  another encoder's rounding by 0.1 to 0.25). Such a match says so on standard output.
"""

import math
import struct
import subprocess
import sys

LOOSE_LIMIT = 0.5


def vendor(data):
    """The vendor text of the Vorbis comment header; None when there is none."""
    at = data.find(b"\x03vorbis")
    if at < 0 or at + 11 > len(data):
        return None
    size = struct.unpack_from("<I", data, at + 7)[0]
    return data[at + 11:at + 11 + size]


def samples(path):
    try:
        raw = subprocess.run(["oggdec", "-Q", "-R", "-o", "-", path], capture_output=True,
                             check=True).stdout
    except FileNotFoundError:
        sys.exit("same_sound.py: oggdec is missing (tools/ensure_deps.sh installs vorbis-tools)")
    except subprocess.CalledProcessError:
        return None
    return struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    committed, made = argv[1], argv[2]
    with open(committed, "rb") as f:
        committed_bytes = f.read()
    with open(made, "rb") as f:
        made_bytes = f.read()
    if committed_bytes == made_bytes:
        return 0
    a, b = samples(committed), samples(made)
    if a is None or b is None:
        print(f"{committed}: does not decode" if a is None else f"{made}: does not decode")
        return 1
    if a == b:
        return 0
    if vendor(committed_bytes) == vendor(made_bytes):
        print(f"{committed}: other samples from the same encoder")
        return 1
    if len(a) != len(b):
        print(f"{committed}: {len(a)} samples, the generator's {len(b)}")
        return 1
    n = max(len(a), 1)
    signal = math.sqrt(sum(x * x for x in a) / n)
    error = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / n)
    if error > LOOSE_LIMIT * max(signal, 1.0):
        print(f"{committed}: differs from the generator's sound (RMS {error:.0f} of {signal:.0f})")
        return 1
    print(f"{committed}: same sound through another encoder (RMS {error:.0f} of {signal:.0f})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
