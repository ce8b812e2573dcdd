#!/usr/bin/env bash
# gamehost --sound-out, four tavenor careers without traffic (whose car motors would be heard on
# the road beside the truck); levels in windows of a tenth of a second, not bytes. The weather may
# rain from the first frame on, and the rain is heard: runs 1 and 2 are measured by what they add
# to a run without input (run 0), which is the same sound sample for sample where they add nothing.
#  1. the horn key held from frame 300 to 400 (6 s to 8 s at 0.02 s a frame): sound all the while
#     the horn is held and nothing added before and after it;
#  2. an AI car's horn sounding in a loop 30 m to the left of the truck (a placed sound of an
#     overlay): louder in the left channel than in the right, and quieter than the player's own
#     horn of run 1;
#  3. the same, with the jukebox opened at frame 300 (J): the jukebox pauses the game, and the
#     paused game is silent, its rain as well.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir -p "$work/left/scripts/game"
cat >"$work/left/scripts/game/game.esc" <<'ESC'
block {
  entity "game.ctrl" { }
  entity "economy.ctrl" { }
  entity "traffic" { }
  entity "environment" { }
  entity "sounds.plain_sound" {
    position = -2990 200 -766
    file = "/sounds/ai/ai_carhorn1.ogg"
    looped = 1
    start_running = 1
    min_dist = 1000
    max_dist = 30000
  }
}
ESC
printf '300 im_horn 1\n400 im_horn 0\n' >"$work/horn.txt"
printf '300 key 36 down j\n303 key 36 up j\n' >"$work/jukebox.txt"
: >"$work/none.txt"
play() {  # name, input, extra arguments
  local name="$1" input="$2"; shift 2
  "$gamehost" --data "$data" --data "$small" "$@" --home "$work/home_$name" --seed 1 --frames 480 \
    --exec "set g_traffic 0" --exec "map tavenor" --input "$input" --sound-out "$work/$name.wav" \
    >"$work/$name.out" 2>&1 || { cat "$work/$name.out"; echo "gamehost failed ($name)"; exit 1; }
}
play base "$work/none.txt"
play horn "$work/horn.txt"
play left "$work/none.txt" --data "$work/left"
play paused "$work/jukebox.txt" --data "$work/left" --report
grep -q "window jukebox:game shown" "$work/paused.out" && grep -q "paused 1" "$work/paused.out" ||
  { cat "$work/paused.out"; echo "J did not open the jukebox over a paused game"; exit 1; }
python3 - "$work" <<'PY'
import math, struct, sys
work = sys.argv[1]

def read(name):
    data = open("%s/%s.wav" % (work, name), "rb").read()
    if data[:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
        sys.exit("%s: no WAV file" % name)
    channels, rate = struct.unpack("<HI", data[22:28])
    size = struct.unpack("<I", data[40:44])[0]
    samples = struct.unpack("<%dh" % (size // 2), data[44:44 + size])
    seconds = len(samples) / channels / rate
    if abs(seconds - 9.6) > 0.01:
        sys.exit("%s: the file holds %.3f s, not the 9.6 s of 480 frames" % (name, seconds))
    return channels, rate, samples

def added(sound, base):
    """What a run adds to the run without input: the difference of their samples."""
    return sound[0], sound[1], [a - b for a, b in zip(sound[2], base[2])]

def levels(sound, start, end, channel=None):
    """The level (RMS, 0..1) of each tenth of a second between two times, of one channel (0 left,
    1 right) or of both."""
    channels, rate, samples = sound
    window, out = rate // 10, []
    for first in range(int(start * rate), int(end * rate) - window + 1, window):
        part = samples[first * channels:(first + window) * channels]
        if channel is not None:
            part = part[channel::channels]
        out.append(math.sqrt(sum(v * v for v in part) / len(part)) / 32768.0)
    return out

base = read("base")
horn, left, paused = added(read("horn"), base), added(read("left"), base), read("paused")
before, held, after = max(levels(horn, 0.5, 5.9)), min(levels(horn, 6.2, 7.9)), max(levels(horn, 8.7, 9.6))
print("own horn: before %.4f, while held at least %.4f, after %.4f" % (before, held, after))
if before > 0.002 or after > 0.002:
    sys.exit("the horn's run differs from the run without it where the horn is not held")
if held < 0.05:
    sys.exit("the held horn is not heard all the while")
def mean(values):
    return sum(values) / len(values)

# The horn's sound is a blast with short quiet ends: compared by the mean level over seconds.
own_left = mean(levels(horn, 6.2, 7.9, 0))
far_left, far_right = mean(levels(left, 3.0, 9.5, 0)), mean(levels(left, 3.0, 9.5, 1))
print("horn 30 m to the left: left channel %.4f, right %.4f; the own horn's left %.4f"
      % (far_left, far_right, own_left))
if not far_left > 2.0 * far_right:
    sys.exit("the horn on the left is not louder in the left channel")
if not 0.02 < far_left < 0.5 * own_left:
    sys.exit("the horn 30 m away is not heard more quietly than the player's own")
running, stopped = mean(levels(paused, 3.0, 5.9)), max(levels(paused, 6.2, 9.6))
print("jukebox: before it opens %.4f, while it pauses the game at most %.4f"
      % (running, stopped))
if running < 0.02 or stopped > 0.002:
    sys.exit("the game is not silent while the jukebox pauses it")
PY
echo "the horn is heard while its key is held, a horn 30 m to the left from the left and more" \
  "quietly, and nothing while the jukebox pauses the game"
