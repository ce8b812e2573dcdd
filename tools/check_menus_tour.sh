#!/usr/bin/env bash
# The menus' picture tour (demo/pictures/menus.txt) and the editor's file dialog
# (demo/pictures/editor_files.txt) still do what their README says: each is played in a new home,
# every image the README lists for it exists, and the report shows what the tour did: Lights bound
# to K beside L, the music volume set to 34 % by one click on its bar (the option holds 0.34 and the
# figure beside the bar, reported while the sound page shows at frame 1250, says 34 %), a song of
# the jukebox playing; the editor's map saved as layby.mbd through the save dialog and tavenor
# opened through the open dialog, with no error logged.
set -euo pipefail
gamehost="$1"; data="$2"; demo="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
expect() { grep -qF -- "$1" "$work/out" || fail "missing: $1"; }
images() {  # the images the README lists for a timeline
  for frame in $(sed -n "s/^| $1 \([0-9][0-9]*\) | .*\$/\1/p" "$demo/README.md"); do
    image=$(printf '%s/frames/frame_%06d.png' "$2" "$frame")
    [ -s "$image" ] || fail "$1 wrote no image of frame $frame"
  done
}

{ cat "$demo/menus.txt"; echo "1250 report"; } | sort -s -n -k1,1 >"$work/menus.txt"
"$gamehost" --data "$data" --home "$work/menus" --seed 1 --input "$work/menus.txt" --frames 1800 \
  --frame-images 25 >"$work/out" 2>&1 || fail "gamehost failed on menus.txt"
images menus.txt "$work/menus/Varnok"
expect 'k impulse "im_lights" context 0 (stored)'
expect 'l impulse "im_lights" context 0 (stored)'
expect 's_music_volume "0.34"'
expect 'view 121 ui.comp.common.text visible active "34 %"'
expect "sound /music/Open Road.ogg playing"

"$gamehost" --data "$data" --home "$work/editor" --seed 1 --exec "edit tavenor" \
  --input "$demo/editor_files.txt" --frames 200 --frame-images 10 >"$work/out" 2>&1 ||
  fail "gamehost failed on editor_files.txt"
images editor_files.txt "$work/editor/Varnok"
[ -s "$work/editor/Varnok/maps/layby.mbd" ] || fail "the save dialog did not save layby.mbd"
expect 'file dialog save in'
grep -qE 'file dialog open in .* chose ".*tavenor\.mbd"' "$work/out" ||
  fail "the open dialog did not open tavenor.mbd"
expect 'map "/maps/tavenor.mbd"'
if grep -q "^error: " "$work/out"; then grep "^error: " "$work/out"; fail "errors logged"; fi
echo "the menus' tour and the editor's file dialog visit their screens and do what they show"
