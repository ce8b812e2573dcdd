#!/usr/bin/env python3
"""Writes the CB radio's voice definitions and their sound stubs.

    voices.py [--list] economy.json ../../data

Every line the radio can say is a file "/defs/voices/<name><n>.def" for n = 0 .. the line's last
number:

  voice { voice0 = /sounds/voices/v0/<name><n>.ogg  ...  text = <the pager's text> }

with one key "voice<v>" for each voice v the drivers of economy.json speak with (0 .. the highest),
and a sound stub for each of them under /sounds/voices/v<v>/. With --list it prints the paths it
would write, relative to the data tree.
"""
import sys

from economy import write_files

HEADER = "# Written by tools/datagen/voices.py"

# name prefix: the texts of numbers 0, 1, ... (the last number is the count less one).
LINES = {
    "weather_ask_": ["How is the weather out your way?", "Any rain where you are?",
                     "What is the sky doing over there?", "Is it dry on your road?",
                     "Should I expect snow ahead?"],
    "traffic_ask_": ["How is the traffic on your side?", "Is the road busy where you are?"],
    "gen_reply_": ["Roger that.", "Copy, thanks.", "Ten-four.", "Good to hear.",
                   "Thanks for the word.", "Got it, over."],
    "gen_comment_": ["Long haul today.", "This coffee is cold again.", "Nice rig you have there.",
                     "Mind the curves ahead.", "The radio is quiet tonight.",
                     "Almost at the depot.", "Keep it steady out there.",
                     "Saw a fox back at the fork.", "Engine sounds sweet today.",
                     "Time for a break soon."],
    "crazy_reply_": ["That is not what I asked.", "Are you on the right channel?",
                     "Say again? That makes no sense.", "I asked about something else."],
    "weather_answ_nice_": ["Clear skies here.", "Sunny and dry.", "Nice day on this road."],
    "weather_answ_lrain_": ["A bit of drizzle here.", "Light rain, nothing bad.",
                            "Some rain on the glass."],
    "weather_answ_hrain_": ["Pouring down here.", "Heavy rain, slow going.",
                            "Wipers on full here."],
    "weather_answ_snow_": ["Snow on the road here.", "It is snowing, take care.",
                           "White all over here."],
    "traffic_answ_good_": ["Road is empty.", "Hardly a car here.", "Clear road.",
                           "Nothing in my way.", "Quiet road.", "Free run here."],
    "traffic_answ_light_": ["A few cars around.", "Light traffic.", "Moving fine.",
                            "Some cars, no trouble."],
    "traffic_answ_heavy_": ["Packed road here.", "Heavy traffic.", "Bumper to bumper.",
                            "Slow and busy."],
    "traffic_answ_cop_": ["Watch out, police around.", "Smokey on the road.",
                          "Cops by the road here."],
}

STUB = "SNDSTUB 1\n"


def voices_of(desc):
    return range(max(d.get("voice", 0) for d in desc["drivers"].values()) + 1)


def files(desc):
    out = []
    voices = list(voices_of(desc))
    for prefix, texts in LINES.items():
        for n, text in enumerate(texts):
            name = "%s%d" % (prefix, n)
            lines = [HEADER, "voice {"]
            for v in voices:
                sound = "sounds/voices/v%d/%s.ogg" % (v, name)
                lines.append("  voice%d = /%s" % (v, sound))
                out.append((sound, STUB))
            lines.append("  text = %s" % text)
            lines.append("}")
            out.append(("defs/voices/%s.def" % name, "\n".join(lines) + "\n"))
    return out


def main(argv):
    return write_files(argv, files, "usage: voices.py [--list] economy.json data_dir\n")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
