#!/usr/bin/env bash
# The picture tours of demo/pictures (its README lists the frame images worth a look) still visit
# what the README says. The menus' tour is played from start-up in a new home with a report before
# the save menu's image; the report shows the save menu with the typed name, and every listed image
# exists. The game's tours likewise, with reports at their listed frames.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; demo="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
expect() { grep -qF -- "$1" "$work/out" || fail "missing: $1"; }

{ cat "$demo/tour.txt"; echo "1545 report"; } | sort -s -n -k1,1 >"$work/tour.txt"
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --input "$work/tour.txt" --frames 1700 \
  --frame-images 25 >"$work/out" 2>&1 || fail "gamehost failed"
expect "window menu:save shown handler ui.handler.menu.save"
grep -qE 'view 40 ui\.comp\.common\.inputline visible active (highlight )?"tour' "$work/out" ||
  fail "the save menu's name field does not show the typed name"

for frame in $(sed -n 's/^| \([0-9][0-9]*\) | .*$/\1/p' "$demo/README.md"); do
  image=$(printf '%s/home/Varnok/frames/frame_%06d.png' "$work" "$frame")
  [ -s "$image" ] || fail "the tour wrote no image of frame $frame"
done
# The tours of a game's windows: each is played with reports at the frames its README rows name;
# the windows those frames show are in the reports and every listed image is written.
tour() {  # name, frames, the lines its reports must hold
  local name=$1 frames=$2; shift 2
  { cat "$demo/$name.txt"
    sed -n "s/^| $name \([0-9][0-9]*\) | .*\$/\1 report/p" "$demo/README.md"; } |
    sort -s -n -k1,1 >"$work/$name.txt"
  rm -rf "$work/$name"
  "$gamehost" --data "$data" --home "$work/$name" --seed 12 --input "$work/$name.txt" \
    --frames "$frames" --frame-images 25 >"$work/out" 2>&1 || fail "gamehost failed on $name"
  for line in "$@"; do expect "$line"; done
  for frame in $(sed -n "s/^| $name \([0-9][0-9]*\) | .*\$/\1/p" "$demo/README.md"); do
    image=$(printf '%s/%s/Varnok/frames/frame_%06d.png' "$work" "$name" "$frame")
    [ -s "$image" ] || fail "$name wrote no image of frame $frame"
  done
}
tour game_tour 6600 "window splash:start shown" "window dialog:msgbox shown" \
  "window notebook:trucks shown" "window notebook:economy shown" \
  "window notebook:competition shown" "window notebook:roadmap shown" \
  "window notebook:routes shown" "window service:call911 shown" "window gameui_map:map shown" \
  "Week report: income"
tour station_tour 13432 "window ico1:gas shown" "Hold to refuel"
tour ticket_tour 1200 "window gpolice1:ticket_hud shown" "Fine -\$1,000"
echo "the picture tours visit their screens and write the images their README lists"
