#!/usr/bin/env bash
# The editor's recorded round trip on tavenor (editor/tests/data/tavenor_round_trip.txt and its
# dialog answers), driven only by those files in a temporary home: keys and the mouse draw two
# roads north from the west fork's free exit, put a fork at their end with a shipper, place the
# start on the new road and save with the route table; the preview drives the truck forward on the
# new road; "exit" returns to the editor on the saved map with the camera of its trailer, and a
# career starts on it. The report at each step, the home's files, the frame images and a second
# run's digest are checked; data/ is left as it is.
set -euo pipefail
. "$(dirname "$0")/log_check.sh"
gamehost="$1"; data="$2"; small="$3"; recorded="$4"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
play() {  # play HOME OUT
  "$gamehost" --data "$data" --data "$small" --home "$work/$1" --seed 1 --frames 420 --exec "edit tavenor" \
    --input "$recorded/tavenor_round_trip.txt" --dialogs "$recorded/tavenor_round_trip_dialogs.txt" \
    --frame-images 50 --report --state-digest >"$work/$2" 2>&1 || { cat "$work/$2"; echo "gamehost failed"; exit 1; }
}
play home out
# The reports in order: 1 the editor as opened, 2 after the edits, 3 after the save, 4 in the
# preview, 5 back in the editor, 6 the career at the end.
report() { awk -v n="$1" '/^report: player truck/ { k++ } k == n' "$work/out"; }
in_report() { report "$1" | grep -F -- "$2" >/dev/null || fail "report $1 lacks: $2"; }
value() { report "$1" | sed -n "s|^$2\$|\\1|p" | sed -n 1p; }

read -r edges roads forks < <(report 1 | sed -n \
  's/^  counts edge_count \([0-9]*\) .*$/\1/p; s/^  edges roads \([0-9]*\) city_roads [0-9]* forks \([0-9]*\) .*$/\1 \2/p' |
  paste -sd' ')
[ -n "${forks:-}" ] || fail "the first report shows no edge counts"
in_report 1 'editor mode "Mode : None" item "Road" map "/maps/tavenor.mbd" modified 0'
in_report 1 "editor camera top at 0 2500 0 zoom 0.1"

# After the edits: two more roads and one more fork, the HUD's lines, the fork's dialog answered.
after="edges roads $((roads + 2)) city_roads 1 forks $((forks + 1))"
in_report 2 "counts edge_count $((edges + 3)) "
in_report 2 "$after"
in_report 2 'editor mode "Mode : Place start" item "Fork" map "/maps/tavenor.mbd" modified 1'
in_report 2 'view 110 ui.comp.common.text visible active "Mode : Place start"'
in_report 2 'view 120 ui.comp.common.text visible active "Fork"'
in_report 2 'view 100 ui.comp.common.text visible active "[-8000, -24000]"'
in_report 2 'dialog 105 "Fork Edge Properties" depth 0 result 1'
if report 2 | grep "unused answer" >/dev/null; then fail "a dialog answer was left unused"; fi

# Button 35: the map, its AI data and route table, with one more dock.
in_report 3 'last save written files "/maps/tavenor.mbd /maps/tavenor.aid /maps/tavenor.rte" docks 8 routes 28'
in_report 3 'view 130 ui.comp.common.text visible active "Map /maps/tavenor.mbd, its AI data and route'

# The preview: the truck's ground ray on a new edge, driving.
read -r speed < <(value 4 '  truck in tavenor at .* cm speed \([0-9.e+-]*\) km/h gear .*')
ground=$(value 4 '  truck ground ray on edge \(-*[0-9]*\)')
[ -n "${speed:-}" ] && [ -n "$ground" ] || fail "the preview report shows no player truck"
[ "$ground" -ge "$edges" ] || fail "the truck's ground ray is on edge $ground, not on a new edge"
awk -v s="$speed" 'BEGIN { exit !(s > 5) }' || fail "the truck does not drive in the preview ($speed km/h)"

# Back in the editor: the saved map, the mode and item type that /edit.ini kept, the top camera
# from the map's trailer (zoom 0.3 over z -30204).
in_report 5 'editor mode "Mode : Place start" item "Fork" map "/maps/tavenor.mbd" modified 0'
in_report 5 "$after"
in_report 5 "editor camera top at 0 57500 -30204"
in_report 5 " zoom 0.3 "

# The career on the saved map: its AI data loads, nothing in the whole run logs an error, and the
# refinery (trader 4) is docked at the new fork, the third new edge.
career=$(awk '/^Map \/maps\/tavenor.mbd successfuly loaded/ { n = NR } END { print n }' "$work/out")
tail -n +"$career" "$work/out" >"$work/career"
grep -qF "AI data /maps/tavenor.aid successfuly loaded...." "$work/career" || fail "the career loaded no AI data"
if log_faults "$work/out"; then fail "the round trip logged errors or missed files"; fi
in_report 6 "session mode 2 "
in_report 6 "trader docks (trader:edge)"
report 6 | grep "trader docks (trader:edge) .* 4:$((edges + 2))\( \|$\)" >/dev/null ||
  fail "trader 4 is not docked at edge $((edges + 2))"

# The home: the map with its trailer, the old map, the AI data with one more record, the routes.
maps="$work/home/Varnok/maps"
for f in tavenor.mbd tavenor.mbd.bak tavenor.aid tavenor.rte; do
  [ -s "$maps/$f" ] || fail "the home lacks maps/$f: $(ls "$maps")"
done
python3 - "$maps" "$small/maps" <<'PY' || fail "the saved files are not what the round trip wrote"
import struct, sys
home, data = sys.argv[1], sys.argv[2]
mbd = open(home + "/tavenor.mbd", "rb").read()
tag = mbd[-28:-16]
x, y, z, zoom = struct.unpack("<4f", mbd[-16:])
if tag != b"3d1t0rh34d3r" or abs(zoom - 0.3) > 1e-3 or abs(z + 30204) > 5 or x != 0:
    sys.exit("trailer %r camera %g %g %g zoom %g" % (tag, x, y, z, zoom))
records = [struct.unpack("<i", open(p + "/tavenor.aid", "rb").read()[4:8])[0] for p in (home, data)]
if records[0] != records[1] + 1:
    sys.exit("AI data records %d, data/ has %d" % tuple(records))
PY

# Pictures: from above, the new road where frame 50 shows the empty ground colour; in the preview,
# the truck stands on the road.
python3 - "$here" "$work/home/Varnok/frames" <<'PY' || fail "the frame images do not show the round trip"
import collections, sys
sys.path.insert(0, sys.argv[1])
import png_pixel
frames = sys.argv[2]
def colours(name, left, right, bottom, top):  # a rectangle in reference units, y up
    width, height, step, rows = png_pixel.read_png(frames + "/" + name)
    sx, sy = width / 800.0, height / 600.0
    seen = collections.Counter()
    for y in range(int(height - top * sy), int(height - bottom * sy)):
        for x in range(int(left * sx), int(right * sx)):
            seen[tuple(rows[y][x * step:x * step + 3])] += 1
    return seen
ground = colours("frame_000100.png", 700, 790, 400, 480).most_common(1)[0][0]
road = (315, 326, 225, 290)  # x -8000, z -22700 to -29200
before, after = colours("frame_000050.png", *road), colours("frame_000100.png", *road)
if before[ground] < 0.9 * sum(before.values()) or after[ground] > 0.1 * sum(after.values()):
    sys.exit("new road: ground colour %s in %d of %d pixels before, %d of %d after" % (
        ground, before[ground], sum(before.values()), after[ground], sum(after.values())))
grey = lambda c: max(c) - min(c) <= 4
truck = colours("frame_000350.png", 380, 420, 330, 380).most_common(1)[0][0]
below = colours("frame_000350.png", 300, 340, 20, 60).most_common(1)[0][0]
if grey(truck) or not grey(below):
    sys.exit("preview: truck colour %s, road colour %s" % (truck, below))
PY

# A second run prints the same digest.
play home2 out2
first=$(grep '^state digest: ' "$work/out" | tail -1)
second=$(grep '^state digest: ' "$work/out2" | tail -1)
[ -n "$first" ] || fail "no state digest"
[ "$first" = "$second" ] || fail "two runs differ: $first / $second"
echo "the recorded editor round trip edits, saves, previews and starts a career on tavenor"
