#!/usr/bin/env bash
# The picture tours of demo/pictures (its README lists the frame images worth a look) still visit
# what the README says. The menus' tour is played from start-up in a new home with a report before
# the save menu's image; the report shows the save menu with the typed name, and every listed image
# exists. (The game's tours wait to be recorded anew: demo/pictures/README.md.)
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
echo "the menus' picture tour visits its screens and writes the images its README lists"
