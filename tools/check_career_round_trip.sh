#!/usr/bin/env bash
# A career's round trip through the notebook (demo/notebook/career.txt, then career_load.txt):
# a new career from the main menu; N opens the notebook on the routes page with the world paused,
# truck button 40 drawing the player's truck; the economy tab shows the loan and the money; N
# closes the notebook and the world runs; Escape, save "career1" and quit. A second run loads
# "career1" from the main menu and its economy page shows the same loan, with the same truck.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; demo="$4"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
expect() { grep -qF -- "$1" "$work/out" || fail "missing: $1"; }
reject() { if grep -qF -- "$1" "$work/out"; then fail "unexpected: $1"; fi; }
# Whether one window's report (its header to the next window's) holds a line.
in_window() { sed -n "/^  window $1 /,/^  window /p" "$work/out" | grep -F -- "$2" >/dev/null; }
play() {  # play HOME TIMELINE FRAMES
  "$gamehost" --data "$data" --data "$small" --home "$work/$1" --seed 1 --input "$demo/$2" --frames "$3" \
    --frame-images 25 --report >"$work/out" 2>&1 || fail "gamehost failed ($2, $3 frames)"
}
# Colours inside a rectangle in reference units (left right bottom top) of a frame image:
# "dominant IMAGE L R B T [R G B ...]" prints the most frequent colour other than the ones given
# and its pixel count; "count IMAGE L R B T R G B" the pixels of that colour.
pixels() {
  python3 - "$here" "$@" <<'PY'
import collections, sys
sys.path.insert(0, sys.argv[1])
import png_pixel
what, image = sys.argv[2], sys.argv[3]
left, right, bottom, top = (float(v) for v in sys.argv[4:8])
given = [int(v) for v in sys.argv[8:]]
others = [tuple(given[i:i + 3]) for i in range(0, len(given) - 2, 3)]
colour = others[0] if others else None
width, height, step, rows = png_pixel.read_png(image)
sx, sy = width / 800.0, height / 600.0
seen = collections.Counter()
for y in range(int(height - top * sy) + 1, int(height - bottom * sy) - 1):
    for x in range(int(left * sx) + 1, int(right * sx) - 1):
        seen[tuple(rows[y][x * step:x * step + 3])] += 1
if what == "count":
    # Shades of the colour count too: the light falls on a truck in one view as in another only
    # nearly.
    print(sum(n for c, n in seen.items()
              if sum((a - b) ** 2 for a, b in zip(c, colour)) <= 40 ** 2))
else:
    ranked = [(c, n) for c, n in seen.most_common() if c not in others] or [((0, 0, 0), 0)]
    print(" ".join(map(str, ranked[0][0])), ranked[0][1])
PY
}

arrows() { sed -n "/^  window notebook:routes /,/^  window /p" "$work/out" | grep -c "ui.comp.arrow visible" || true; }

# The notebook opened by N: the routes page over a paused world.
play career career.txt 360
expect "window menu:notebook shown handler ui.handler.menu.notebook"
expect "window notebook:routes shown handler ui.handler.screen.routes"
expect "window notebook:economy hidden handler ui.handler.screen.economy"
expect "session mode 2 paused 1 pause_allowed 0"
expect 'view 10000 ui.comp.common.button visible active "Tavenor" value "center|top|0|Tavenor"'
reject "sound /music/Menu Theme.ogg playing"
frame="$work/career/Varnok/frames/frame_000350.png"
# The page's background (below the buttons), button 40's own (its strip below the truck, lit as
# the chosen slot's) and the truck drawn over them in button 40.
read -r br bg bb _ <<<"$(pixels dominant "$frame" 300 500 20 60)"
read -r sr sg sb _ <<<"$(pixels dominant "$frame" 12 100 78 98)"
read -r tr tg tb tcount <<<"$(pixels dominant "$frame" 10 105 75 165 "$br" "$bg" "$bb" "$sr" "$sg" "$sb")"
# (The 11.9 m basic truck is drawn whole, at the 8 m that the button's camera frames: about 170
# pixels at 640 x 480; an empty button has none.)
[ "$tcount" -ge 120 ] || fail "truck button 40: only $tcount pixels of the truck ($tr $tg $tb)"

[ "$(arrows)" -eq 0 ] || fail "job arrows before a city was chosen"

# A click on Tavenor's city button lists its jobs: their arrows show on the map.
play career career.txt 430
expect "view 10000 ui.comp.common.button visible active highlight"
[ "$(arrows)" -ge 1 ] || fail "the city's jobs show no arrows"

# The economy tab and borrow: the account's loan and money grow by 10,000.
play career career.txt 530
expect "window notebook:economy shown handler ui.handler.screen.economy"
in_window notebook:economy 'view 27 ui.comp.common.text visible active "$40,000"' ||
  fail "the economy page shows no loan of \$40,000"
in_window notebook:economy 'view 25 ui.comp.common.text visible active "$110,000"' ||
  fail "the economy page shows no money of \$110,000"
expect "session mode 2 paused 1 pause_allowed 0"

# N again: the notebook closes and the world runs.
play career career.txt 580
expect "window menu:notebook hidden handler ui.handler.menu.notebook"
expect "session mode 2 paused 0 pause_allowed 1"

# Escape, save "career1", quit.
play career career.txt 1000
[ -s "$work/career/Varnok/saves/career1.sav" ] || fail "no saves/career1.sav: $(ls "$work/career/Varnok/saves")"
expect "  session none"

# The second run loads "career1" from the main menu; its economy page shows the loan, and truck
# button 105 the same truck.
rm -rf "$work/career/Varnok/frames"
play career career_load.txt 400
expect 'context load_game_name "/saves/career1.sav"'
expect "session mode 2 paused 1 pause_allowed 0"
expect "window notebook:economy shown handler ui.handler.screen.economy"
in_window notebook:economy 'view 27 ui.comp.common.text visible active "$40,000"' ||
  fail "the loaded career shows no loan of \$40,000"
in_window notebook:economy 'view 111 ui.comp.common.text visible active "Player"' ||
  fail "fleet row 1 is not the player's"
found=$(pixels count "$work/career/Varnok/frames/frame_000375.png" 10 100 380 424 "$tr" "$tg" "$tb")
# (The basic truck drawn whole at the length the button frames shows about 45 pixels of paint.)
[ "$found" -ge 30 ] || fail "truck button 105 of the loaded career shows $found pixels of the truck's paint ($tr $tg $tb)"
echo "the career opens the notebook, saves, quits and loads back with its loan and truck"
