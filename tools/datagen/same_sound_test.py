#!/usr/bin/env python3
"""The data check's sound comparison on short tones encoded here: each row pairs a committed file
with a made one and says whether they hold the same sound."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def with_vendor(data, text):
    """The file with another vendor text of the same length, its page checksum made good."""
    at = data.find(b"\x03vorbis")
    size = struct.unpack_from("<I", data, at + 7)[0]
    assert len(text) == size
    data = bytearray(data[:at + 11] + text + data[at + 11 + size:])
    page = data.rfind(b"OggS", 0, at)
    segments = data[page + 26]
    end = page + 27 + segments + sum(data[page + 27:page + 27 + segments])
    data[page + 22:page + 26] = b"\0\0\0\0"
    data[page + 22:page + 26] = struct.pack("<I", ogg_crc(bytes(data[page:end])))
    return bytes(data)


class same_sound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()

        def encode(name, freq, seconds=0.4, quality="0", amplitude=0.5):
            count = int(RATE * seconds)
            wave = (amplitude * math.sin(2 * math.pi * freq * i / RATE) for i in range(count))
            pcm = b"".join(struct.pack("<h", int(32767 * v)) for v in wave)
            wav = os.path.join(cls.dir.name, name + ".wav")
            with open(wav, "wb") as f:
                f.write(b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt " +
                        struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16) + b"data" +
                        struct.pack("<I", len(pcm)) + pcm)
            path = os.path.join(cls.dir.name, name + ".ogg")
            subprocess.run(["oggenc", "-Q", "-q", quality, "-s", "7", "-o", path, wav], check=True)
            with open(path, "rb") as f:
                return f.read()

        tone = encode("tone", 440.0)
        vendor_at = tone.find(b"\x03vorbis") + 11
        size = struct.unpack_from("<I", tone, vendor_at - 4)[0]
        other_vendor = b"X" * size
        finer = encode("finer", 440.0, quality="2")
        cls.files = {
            "tone": tone,
            "tone, other vendor": with_vendor(tone, other_vendor),
            "tone, finer": finer,
            "tone, finer, other vendor": with_vendor(finer, other_vendor),
            "other tone, other vendor": with_vendor(encode("other", 523.3), other_vendor),
            "longer tone, other vendor": with_vendor(encode("longer", 440.0, 0.5), other_vendor),
            "not a sound": b"SNDSTUB 1\n",
        }

    def run_pair(self, committed, made):
        paths = []
        for key, role in ((committed, "committed"), (made, "made")):
            path = os.path.join(self.dir.name, role + ".ogg")
            with open(path, "wb") as f:
                f.write(self.files[key])
            paths.append(path)
        return subprocess.run([sys.executable, os.path.join(HERE, "same_sound.py")] + paths,
                              capture_output=True, text=True)

    def test_pairs(self):
        rows = [
            ("tone", "tone", True),                         # the same bytes
            ("tone", "tone, other vendor", True),           # only the headers differ
            ("tone", "tone, finer", False),                 # the same encoder made other samples
            ("tone", "tone, finer, other vendor", True),    # another encoder, within its error
            ("tone", "other tone, other vendor", False),    # another sound
            ("tone", "longer tone, other vendor", False),   # another length
            ("tone", "not a sound", False),
            ("not a sound", "tone", False),
        ]
        for committed, made, same in rows:
            with self.subTest(committed=committed, made=made):
                result = self.run_pair(committed, made)
                self.assertEqual(result.returncode == 0, same, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
