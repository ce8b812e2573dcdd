#!/usr/bin/env bash
# The garage of a saved game (demo/notebook/shop.txt): a test-kit program writes saves/shop.sav, a
# game of tavenor whose truck stopped at the dealer (known since) with money below every offer and
# no loan; the main menu loads it, N and the trucks tab show the page with the truck's paint in the
# preview; an engine part is bought (the money falls by its price less the refund of the replaced
# one, and the fitted list holds it); a truck is bought on a loan into the driven slot (the loan
# question, Yes, the money and loan as computed, the new truck in the slot's button); the truck is
# repainted through the picker's hue strip, field and Enter (preview and button in the new colour);
# saved over shop.sav and loaded again, it keeps the colour, the truck and the loan.
set -euo pipefail
gamehost="$1"; maker="$2"; data="$3"; small="$4"; demo="$5"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/report_reader.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

"$maker" --home "$work/home" >"$work/maker" 2>&1 || { cat "$work/maker"; fail "the save maker failed"; }
[ -s "$work/home/Varnok/saves/shop.sav" ] || fail "no saves/shop.sav: $(ls "$work/home/Varnok")"
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --input "$demo/shop.txt" --frames 1350 \
  --frame-images 25 --report >"$work/out" 2>&1 || { cat "$work/out"; fail "gamehost failed"; }
frames="$work/home/Varnok/frames"

# The reports one file each, at the timeline's report lines and the end: 1 the trucks page (frame
# 360), 2 the part bought (440), 3 the loan question (510), 4 the truck bought (560), 5 the economy
# page (568), 6 repainted (660), 7 loaded again (1295), 8 its economy page (1350).
split_reports
[ -s "$work/r8" ] || { cat "$work/out"; fail "fewer than 8 reports"; }
report() {  # report N: the file of report N
  echo "$work/r$1"
}
expect() {  # expect N LINE
  grep -qF -- "$2" "$(report "$1")" || { cat "$(report "$1")"; fail "report $1 misses: $2"; }
}
# The line of view ID of window NAME in report N.
view_line() {
  sed -n "/^  window $2 /,/^  window /p" "$(report "$1")" | grep -m1 -- "^    view $3 " || true
}
# The shown text of that view (its first quoted string).
shown() { view_line "$@" | sed -n 's/^[^"]*"\([^"]*\)".*/\1/p'; }
# The preview's paint colour, 0xAARRGGBB, in report N.
paint() { view_line "$1" notebook:trucks 80 | sed -n 's/.*truck_color "0x\(........\)".*/\1/p'; }
# The first row of a page list in report N: LIST is 90 (parts on sale), 91 (fitted) or 220 (offers);
# its rows are the list's views 100000 up to the page's next numbered view but the list's scroll
# bar (a slider listed between the list and its rows). The awk reads to the end: leaving early
# would end the sed before it with SIGPIPE, which pipefail makes a failure.
row() {
  sed -n "/^  window notebook:trucks /,/^  window /p" "$(report "$1")" | awk -v list="$2" '
    $1 == "view" && $3 ~ /^ui\.comp/ && $3 != "ui.comp.common.slider" && $2 != 0 &&
      $2 != 100000 { inside = ($2 == list) }
    inside && !found && $2 == 100000 { sub(/.* value "/, ""); sub(/"$/, ""); print; found = 1 }'
}
row_name() { cut -d'|' -f"$2" <<<"$1"; }
row_price() { sed 's/.*>\(\$[0-9,]*\)<.*/\1/' <<<"$1" | tr -d '$,'; }

# Pixels of a paint colour (shaded: each channel the paint's times one light between 0.2 and 1)
# inside rectangles in reference units (left right bottom top) of a frame image, one count a line:
# "painted IMAGE AARRGGBB L R B T [AARRGGBB L R B T ...]" (the image is read once).
painted() {
  python3 - "$here" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import png_pixel
width, height, step, rows = png_pixel.read_png(sys.argv[2])
sx, sy = width / 800.0, height / 600.0
queries = sys.argv[3:]
for q in range(0, len(queries) - 4, 5):
    paint = int(queries[q], 16)
    left, right, bottom, top = (float(v) for v in queries[q + 1:q + 5])
    want = ((paint >> 16) & 255, (paint >> 8) & 255, paint & 255)
    found = 0
    for y in range(int(height - top * sy) + 1, int(height - bottom * sy) - 1):
        for x in range(int(left * sx) + 1, int(right * sx) - 1):
            pixel = rows[y][x * step:x * step + 3]
            light = max(pixel) / max(max(want), 1)
            if 0.2 <= light <= 1.02 and all(abs(p - w * light) <= 4 for p, w in zip(pixel, want)):
                found += 1
    print(found)
PY
}
preview_rect="10 300 300 484"
slot0_rect="10 102 492 556"
# shows_paint FRAME PAINT: the paint in the preview (at least 400 pixels) and in slot 0's button
# (at least 100); with a third argument OLD, no more than 20 pixels of OLD in the preview.
shows_paint() {
  local counts
  mapfile -t counts < <(painted "$frames/frame_$1.png" "$2" $preview_rect "$2" $slot0_rect \
    "${3:-$2}" $preview_rect)
  [ "${counts[0]}" -ge 400 ] || fail "frame $1: the preview shows ${counts[0]} pixels of the paint $2"
  [ "${counts[1]}" -ge 100 ] ||
    fail "frame $1: slot 0's button shows ${counts[1]} pixels of the paint $2"
  [ $# -lt 3 ] || [ "${counts[2]}" -lt 20 ] ||
    fail "frame $1: the preview still shows ${counts[2]} pixels of the old paint $3"
}

# Loaded from the main menu; N and the trucks tab: the garage over a paused world, the basic truck
# with its paint in the preview and in slot 0's button.
expect 1 'context load_game_name "/saves/shop.sav"'
expect 1 "session mode 2 paused 1 pause_allowed 0"
expect 1 "window notebook:trucks shown handler ui.handler.screen.trucks"
[ "$(shown 1 notebook:trucks 81)" = "Basic" ] || fail "the saved truck is no basic one"
[ "$(shown 1 notebook:trucks 100)" = "\$20,000" ] || fail "the money is not the saved \$20,000"
first_paint=$(paint 1)
[ -n "$first_paint" ] || fail "the preview reports no colour"
shows_paint 000375 "$first_paint"

# Group 30 (engine), its first part and Buy: the money falls by the part's price, the replaced
# engine refunded, and the fitted list holds the part.
part=$(row 1 90); fitted=$(row 1 91)
[ -n "$part" ] && [ -n "$fitted" ] || fail "the engine group lists no part on sale or fitted"
price=$(row_price "$part"); refund=$(row_price "$fitted")
money=$((20000 - price + refund))
[ "$(amount "$(shown 2 notebook:trucks 100)")" = "$money" ] ||
  fail "money after the part: $(shown 2 notebook:trucks 100), not 20000 - $price + $refund"
[ "$(row_name "$(row 2 91)" 2)" = "$(row_name "$part" 2)" ] ||
  fail "the fitted list holds $(row 2 91), not the part bought ($(row_name "$part" 2))"

# Buy truck, the first offer and Buy: the price less the trade-in is more than the money, so the
# loan question asks for the next 10,000 above the shortfall.
offer=$(row 3 220)
[ -n "$offer" ] || fail "the market lists no offer: the visited dealer is not known"
price=$(amount "$(shown 3 notebook:trucks 54)"); trade_in=$(amount "$(shown 3 notebook:trucks 55)")
cost=$((price - trade_in))
[ "$cost" -gt "$money" ] || fail "the offer ($cost after the trade-in) is within the money $money"
loan=$(( ((cost - money) / 10000 + 1) * 10000 ))
expect 3 "window dialog:msgbox shown handler ui.handler.msgbox"
asked=$(shown 3 dialog:msgbox 110 | sed -n 's/.*Take a loan of \(\$[0-9,]*\) ?$/\1/p')
[ "$(amount "$asked")" = "$loan" ] ||
  fail "the loan question asks: $(shown 3 dialog:msgbox 110), not for $loan"

# Yes: the loan is taken, the truck bought into slot 0 and its button shows it; the economy tab
# shows the loan and the money.
# The economy page of report N shows the loan and the money computed here.
economy_shows() {
  expect "$1" "window notebook:economy shown handler ui.handler.screen.economy"
  [ "$(amount "$(shown "$1" notebook:economy 27)")" = "$loan" ] ||
    fail "report $1: the loan is $(shown "$1" notebook:economy 27), not $loan"
  [ "$(amount "$(shown "$1" notebook:economy 25)")" = "$money" ] ||
    fail "report $1: the economy page shows the money $(shown "$1" notebook:economy 25), not $money"
}
money=$((money + loan - cost))
expect 4 "window dialog:msgbox hidden handler ui.handler.msgbox"
[ "$(amount "$(shown 4 notebook:trucks 100)")" = "$money" ] ||
  fail "money after the purchase: $(shown 4 notebook:trucks 100), not $money"
[ "$(shown 4 notebook:trucks 81)" = "$(row_name "$offer" 1)" ] ||
  fail "slot 0 holds $(shown 4 notebook:trucks 81), not the offer $(row_name "$offer" 1)"
bought_paint=$(paint 4)
shows_paint 000550 "$bought_paint"
economy_shows 5

# Repaint: the hue strip, the field and Enter; preview and button in the new colour, none of the old.
expect 6 "window dialog:color hidden handler ui.handler.dialog.color"
new_paint=$(paint 6)
[ "$new_paint" != "$bought_paint" ] || fail "the repaint left the colour $bought_paint"
picked=$(view_line 6 dialog:color 10 | sed -n 's/.*color "0x\(........\)".*/\1/p')
[ "${new_paint:0:2}${new_paint:6:2}${new_paint:4:2}${new_paint:2:2}" = "$picked" ] ||
  fail "the truck's paint $new_paint is not the picker's colour $picked (red in its lowest byte)"
shows_paint 000675 "$new_paint" "$bought_paint"

# Saved over shop.sav and loaded from the game menu: the truck, its colour, the money and the loan.
expect 7 'context load_game_name "/saves/shop.sav"'
expect 7 "window notebook:trucks shown handler ui.handler.screen.trucks"
[ "$(shown 7 notebook:trucks 81)" = "$(row_name "$offer" 1)" ] || fail "the loaded slot 0 lost the truck"
[ "$(paint 7)" = "$new_paint" ] || fail "the loaded truck is painted $(paint 7), not $new_paint"
shows_paint 001300 "$new_paint"
economy_shows 8
echo "the saved game's garage buys a part, a truck on a loan and a new colour, kept by a save and load"
