#!/usr/bin/env bash
# gamehost --sound-out: a tavenor career whose horn key is held from frame 300 to 400 (6 s to 8 s
# at 0.02 s a frame), without traffic (whose car motors would be heard on the road beside the
# truck). The WAV file holds sound all the while the horn is held and silence before
# and after it, where nothing plays (levels in windows of a tenth of a second, not bytes).
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
printf '300 im_horn 1\n400 im_horn 0\n' >"$work/horn.txt"
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --frames 480 --exec "set g_traffic 0" --exec "map tavenor" \
  --input "$work/horn.txt" --sound-out "$work/out.wav" >"$work/out" 2>&1 ||
  { cat "$work/out"; echo "gamehost failed"; exit 1; }
python3 - "$work/out.wav" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
if data[:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
    sys.exit("no WAV file")
channels, rate = struct.unpack("<HI", data[22:28])
size = struct.unpack("<I", data[40:44])[0]
samples = struct.unpack("<%dh" % (size // 2), data[44:44 + size])
seconds = len(samples) / channels / rate
if abs(seconds - 9.6) > 0.01:
    sys.exit("the file holds %.3f s, not the 9.6 s of 480 frames" % seconds)

def levels(start, end):
    """The level (RMS of both channels, 0..1) of each tenth of a second between two times."""
    window, out = rate // 10, []
    for first in range(int(start * rate), int(end * rate) - window + 1, window):
        part = samples[first * channels:(first + window) * channels]
        out.append(math.sqrt(sum(v * v for v in part) / len(part)) / 32768.0)
    return out

before, held, after = max(levels(0.5, 5.9)), min(levels(6.2, 7.9)), max(levels(8.7, 9.6))
print("levels: before the horn %.4f, while held at least %.4f, after %.4f" % (before, held, after))
if before > 0.002 or after > 0.002:
    sys.exit("sound where nothing plays")
if held < 0.05:
    sys.exit("the held horn is not heard all the while")
PY
echo "the horn is heard while its key is held and nothing else plays"
