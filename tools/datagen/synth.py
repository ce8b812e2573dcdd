#!/usr/bin/env python3
"""Short real sounds for the data tree, synthesised and encoded as Ogg Vorbis.

    synth.py [--list] data_dir     writes (or lists) the sounds no other generator makes

The generators of the data tree ask ogg(name) for the sounds they place (truck and AI car engines
and horns, the police siren, the payment sound, the notebook's music); this script writes the rest
(the interface click, the rain and the thunder, the menu's music and the jukebox's two songs). Every sound is mono at 22,050 Hz and
exactly as long as the stand-in it replaces; loops end where they begin. The samples are made with
the standard library and encoded by oggenc (vorbis-tools) with a serial number taken from the
name, so that the same name always gives the same bytes.
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

RATE = 22050
TAU = 2.0 * math.pi


def seconds(n):
    return int(round(n * RATE))


def sine(f, t):
    return math.sin(TAU * f * t)


def lowpassed_noise(count, seed, smooth):
    """White noise through a one-pole low pass (smooth 0..1: more is darker)."""
    rng = random.Random(seed)
    out, y = [], 0.0
    for _ in range(count):
        y += (1.0 - smooth) * (rng.uniform(-1.0, 1.0) - y)
        out.append(y)
    return out


def fade(samples, attack, release):
    """Raised-cosine fades at both ends (in seconds), so that a one-shot starts and ends quietly."""
    a, r, n = seconds(attack), seconds(release), len(samples)
    for i in range(min(a, n)):
        samples[i] *= 0.5 - 0.5 * math.cos(math.pi * i / a)
    for i in range(min(r, n)):
        samples[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / r)
    return samples


def engine(base, length=1.0, seed=1, rough=0.25):
    """A diesel's idle: the firing frequency and its harmonics (whole hertz: the second loops),
    throbbing at the firing rate, with a little combustion noise."""
    n = seconds(length)
    noise = lowpassed_noise(n, seed, 0.9)
    out = []
    for i in range(n):
        t = i / RATE
        v = 0.0
        for h, a in ((1, 1.0), (2, 0.6), (3, 0.45), (4, 0.3), (6, 0.2), (8, 0.12)):
            v += a * sine(base * h, t)
        throb = 0.75 + 0.25 * sine(base, t)
        out.append(0.18 * v * throb + rough * noise[i] * throb)
    return out


def engine_sweep(base_from, base_to, length, seed, rise):
    """An engine whose firing frequency glides (a start or a stop), the level following it."""
    n = seconds(length)
    noise = lowpassed_noise(n, seed, 0.9)
    out, phase = [], 0.0
    for i in range(n):
        x = i / n
        f = base_from + (base_to - base_from) * (x if rise else 1.0 - (1.0 - x) ** 2)
        phase += f / RATE
        v = sum(a * math.sin(TAU * phase * h)
                for h, a in ((1, 1.0), (2, 0.6), (3, 0.45), (4, 0.3), (6, 0.2)))
        level = min(1.0, x * 4.0) if rise else (1.0 - x)
        out.append(level * (0.18 * v + 0.25 * noise[i]))
    return fade(out, 0.01, 0.05)


def horn(low, high, length=1.0):
    """Two reed tones a third apart, clipped softly like an air horn."""
    n = seconds(length)
    out = []
    for i in range(n):
        t = i / RATE
        v = sine(low, t) + 0.8 * sine(high, t) + 0.3 * sine(2 * low, t) + 0.2 * sine(2 * high, t)
        out.append(0.45 * math.tanh(1.6 * v) / math.tanh(1.6 * 2.3))
    return fade(out, 0.02, 0.06)


def siren(length=1.0):
    """A wail from 600 to 1200 Hz and back once a second; the phase is whole at the loop."""
    n = seconds(length)
    out = []
    for i in range(n):
        t = i / RATE
        # Phase of f(t) = 900 - 300 cos(2 pi t): 900 t - 300 sin(2 pi t) / (2 pi).
        phase = 900.0 * t - 300.0 * math.sin(TAU * t) / TAU
        v = math.sin(TAU * phase) + 0.3 * math.sin(2 * TAU * phase)
        out.append(0.4 * v)
    return out


def bell(f, t, decay):
    return (sine(f, t) + 0.5 * sine(2.76 * f, t) + 0.25 * sine(5.4 * f, t)) * math.exp(-decay * t)


def cash(length=1.0):
    """Two coins on a counter."""
    n = seconds(length)
    out = []
    for i in range(n):
        t = i / RATE
        v = 0.3 * bell(1318.5, t, 7.0)
        if t > 0.09:
            v += 0.3 * bell(1760.0, t - 0.09, 6.0)
        out.append(v)
    return fade(out, 0.002, 0.05)


def click(length=0.1):
    n = seconds(length)
    return fade([0.5 * sine(2000.0, i / RATE) * math.exp(-i / RATE * 250.0) for i in range(n)],
                0.0005, 0.01)


def rain(length, seed, smooth, drops):
    """Rain: dark noise with scattered drops; the drops of the end wrap to the start (a loop)."""
    n = seconds(length)
    out = [0.35 * v for v in lowpassed_noise(n, seed, smooth)]
    rng = random.Random(seed + 1000)
    for _ in range(int(drops * length)):
        at, f = rng.randrange(n), rng.uniform(1500.0, 4000.0)
        for k in range(seconds(0.02)):
            out[(at + k) % n] += 0.12 * sine(f, k / RATE) * math.exp(-k / RATE * 200.0)
    return out


def thunder(length, seed, crack):
    """Thunder: a sharp crack of bright noise at `crack` seconds, then a low rumble that rolls
    on in a few swells and dies away."""
    n = seconds(length)
    rumble = lowpassed_noise(n, seed, 0.985)
    bright = lowpassed_noise(n, seed + 1, 0.6)
    rng = random.Random(seed + 2)
    swells = [(rng.uniform(crack, length * 0.6), rng.uniform(0.4, 1.0)) for _ in range(4)]
    start = seconds(crack)
    out = []
    for i in range(n):
        t = i / RATE
        after = max(0.0, t - crack)
        level = 0.0 if t < crack else math.exp(-after * 1.2)
        for at, size in swells:
            if t >= at:
                level += size * 0.5 * math.exp(-(t - at) * 2.0) * min(1.0, (t - at) * 8.0)
        crack_level = math.exp(-after * 12.0) if i >= start else 0.0
        out.append(12.0 * level * rumble[i] + 0.5 * crack_level * bright[i])
    peak = max(abs(v) for v in out) or 1.0
    return fade([0.8 * v / peak for v in out], 0.01, 0.5)


NOTES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name, octave):
    return 440.0 * 2.0 ** ((NOTES[name] + 12 * (octave + 1) - 69) / 12.0)


def music(length, chords, bpm, seed):
    """A loop of arpeggiated chords with a bass: each chord lasts a bar of four beats, its three
    notes rise in eighths; plucked tones (harmonics that fade)."""
    n = seconds(length)
    out = [0.0] * n
    beat = 60.0 / bpm
    eighth = beat / 2.0
    bar = 4 * beat
    rng = random.Random(seed)

    def pluck(start, f, level, decay, bright):
        first = seconds(start)
        for k in range(seconds(min(1.2, 6.0 / decay))):
            i = first + k
            if i >= n:
                i -= n  # a note over the end sounds on at the start of the loop
            t = k / RATE
            env = math.exp(-decay * t) * min(1.0, t * 400.0)
            out[i] += level * env * (sine(f, t) + bright * sine(2 * f, t) + bright * 0.4 * sine(3 * f, t))

    bars = int(round(length / bar))
    for b in range(bars):
        root, kind = chords[b % len(chords)]
        third = 3 if kind == "m" else 4
        base = pitch(root, 4)
        notes = [base, base * 2 ** (third / 12.0), base * 2 ** (7 / 12.0), base * 2.0]
        start = b * bar
        pluck(start, base / 4.0, 0.22, 2.0, 0.3)
        pluck(start + 2 * beat, base / 4.0, 0.16, 2.5, 0.3)
        for e in range(8):
            f = notes[[0, 1, 2, 3, 2, 1, 2, 3][e]]
            pluck(start + e * eighth, f * (1.0 + rng.uniform(-0.001, 0.001)), 0.09, 4.0, 0.5)
    peak = max(abs(v) for v in out) or 1.0
    return [0.6 * v / peak for v in out]


# Every sound by file name: how it is made.
MAKERS = {
    # Truck makes (tools/datagen/truck.py): the engine's loop, its start and stop, the horn.
    "engine.ogg": lambda: engine(30.0, seed=1),
    "engine_start.ogg": lambda: engine_sweep(8.0, 30.0, 1.0, 2, True),
    "engine_stop.ogg": lambda: engine_sweep(30.0, 6.0, 1.0, 3, False),
    # The player's horn is sounded again every 0.4 s while its key is held: a blast just shorter
    # than two of those keeps it sounding without a gap.
    "horn.ogg": lambda: horn(311.1, 392.0, 0.79),
    # AI cars (tools/datagen/aicars.py): petrol motors at three pitches, five horns, the siren.
    "ai_carmotor1.ogg": lambda: engine(45.0, seed=11, rough=0.15),
    "ai_carmotor2.ogg": lambda: engine(55.0, seed=12, rough=0.15),
    "ai_carmotor3.ogg": lambda: engine(38.0, seed=13, rough=0.2),
    "ai_carhorn1.ogg": lambda: horn(415.3, 523.3),
    "ai_carhorn2.ogg": lambda: horn(370.0, 466.2),
    "ai_carhorn3.ogg": lambda: horn(440.0, 554.4),
    "ai_carhorn4.ogg": lambda: horn(349.2, 440.0),
    "ai_carhorn5.ogg": lambda: horn(493.9, 622.3),
    "ai_copsiren.ogg": siren,
    # The payment (tools/datagen/economy.py) and the notebook's music (tools/datagen/notebook.py).
    "cash.ogg": cash,
    "Notebook Theme.ogg": lambda: music(40.0, [("A", "m"), ("F", ""), ("C", ""), ("G", "")], 96, 21),
    # This script's own.
    "click.ogg": click,
    "rain_loop.ogg": lambda: rain(6.0, 31, 0.6, 14),
    "am_rain1.ogg": lambda: rain(1.0, 32, 0.55, 10),
    "am_rain2.ogg": lambda: rain(1.0, 33, 0.65, 8),
    "am_inrain1.ogg": lambda: rain(1.0, 34, 0.93, 4),
    "am_inrain2.ogg": lambda: rain(1.0, 35, 0.95, 3),
    "am_thunder01.ogg": lambda: thunder(3.5, 36, 0.05),
    "am_thunder02.ogg": lambda: thunder(3.5, 37, 0.3),
    "Menu Theme.ogg": lambda: music(30.0, [("C", ""), ("G", ""), ("A", "m"), ("F", "")], 120, 22),
    # The jukebox's own tracks, named as their titles (it lists the file names).
    "Open Road.ogg": lambda: music(12.0, [("D", ""), ("A", ""), ("B", "m"), ("G", "")], 160, 23),
    "Night Haul.ogg": lambda: music(15.0, [("E", "m"), ("C", ""), ("G", ""), ("D", "")], 128, 24),
}

# The files this script writes itself (the others' sounds are written by their generators).
OWN = {
    "sounds/ui/click.ogg": "click.ogg",
    "sounds/environment/rain_loop.ogg": "rain_loop.ogg",
    "sounds/environment/am_rain1.ogg": "am_rain1.ogg",
    "sounds/environment/am_rain2.ogg": "am_rain2.ogg",
    "sounds/environment/am_inrain1.ogg": "am_inrain1.ogg",
    "sounds/environment/am_inrain2.ogg": "am_inrain2.ogg",
    "sounds/environment/am_thunder01.ogg": "am_thunder01.ogg",
    "sounds/environment/am_thunder02.ogg": "am_thunder02.ogg",
    "music/Menu Theme.ogg": "Menu Theme.ogg",
    "music/Open Road.ogg": "Open Road.ogg",
    "music/Night Haul.ogg": "Night Haul.ogg",
}

_made = {}


def encode(name, samples):
    """Ogg Vorbis bytes of mono samples (-1..1) at RATE, through oggenc."""
    pcm = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, v)) * 32767))) for v in samples)
    header = (b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" +
              struct.pack("<I", len(pcm)))
    serial = zlib.crc32(name.encode("utf-8")) & 0x7FFFFFFF
    with tempfile.TemporaryDirectory() as work:
        wav, ogg_path = os.path.join(work, "in.wav"), os.path.join(work, "out.ogg")
        with open(wav, "wb") as f:
            f.write(header + pcm)
        try:
            subprocess.run(["oggenc", "-Q", "-q", "0", "-s", str(serial), "-o", ogg_path, wav],
                           check=True)
        except FileNotFoundError:
            sys.exit("synth.py: oggenc is missing (tools/ensure_deps.sh installs vorbis-tools)")
        with open(ogg_path, "rb") as f:
            return f.read()


def ogg(name):
    """The Ogg Vorbis bytes of a sound by its file name; None for a name this module does not
    make."""
    if name not in MAKERS:
        return None
    if name not in _made:
        _made[name] = encode(name, MAKERS[name]())
    return _made[name]


def main(argv):
    listing = "--list" in argv
    args = [a for a in argv[1:] if a != "--list"]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    for path, name in OWN.items():
        if listing:
            print(path)
            continue
        target = os.path.join(args[0], path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(ogg(name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
