#!/usr/bin/env bash
# The options from the main menu under gamehost: the controls page rebinds the notebook's second
# key to K, the sound page sets 22050 Hz (one restart of the sound system), the graphics page
# tries 1024 x 768 (the frame images take that size while the test dialog is shown, Escape
# reverts) and chooses the trilinear filter (its three options 1 in hw_caps.def); back stores
# "/config.cfg", and a second run over the same home starts with the binding and the rate.
set -euo pipefail
gamehost="$1"; data="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
expect() { grep -qF -- "$1" "$work/out" || fail "missing: $1"; }
size() { python3 "$(dirname "$0")/png_pixel.py" "$(printf "%s/frame_%06d.png" "$work/home/Varnok/frames" "$1")"; }
click() { printf '%d mouse %d %d 0\n%d mouse %d %d 1\n%d mouse %d %d 0\n' \
  "$1" "$2" "$3" $(($1 + 1)) "$2" "$3" $(($1 + 2)) "$2" "$3"; }
{
  click 10 400 320    # main menu: options
  click 80 400 560    # tab: controls
  click 150 200 258   # row 10: the notebook
  printf '160 key 37 down\n161 key 37 up\n'
  click 200 600 560   # tab: sound
  click 260 500 462   # mixing rate
  click 270 500 414   # 22050 Hz
  click 300 200 560   # tab: graphics
  click 360 405 468   # resolution
  click 370 405 396   # 1024 x 768
  click 400 185 92    # apply
  printf '430 key 1 down\n431 key 1 up\n'
  click 460 500 258   # filter
  click 470 500 210   # trilinear
  click 500 615 92    # back
} >"$work/input"
"$gamehost" --data "$data" --home "$work/home" --seed 1 --frames 600 --input "$work/input" \
  --frame-images 10 --report >"$work/out" 2>&1 || fail "gamehost failed"
expect "window menu:main shown handler ui.handler.menu.main"
expect "window optionsmenu:optionsbase hidden handler ui.handler.menu.optionsbase"
expect "window dialog:gfx_test hidden handler ui.handler.dialog.gfxtest"
expect 'value "@@o_im_notebook@@|N or K"'
expect '  k impulse "im_notebook"'
expect '  s_mix_rate "22050" (default "44100")'
expect "report: sound system restarts 1 applies 0"
[ "$(size 400)" = "640 480" ] || fail "frame 400: $(size 400)"
[ "$(size 420)" = "1024 768" ] || fail "the tried mode: $(size 420)"
[ "$(size 440)" = "640 480" ] || fail "after Escape: $(size 440)"
caps="$work/home/Varnok/hw_caps.def"
for option in mip_filter min_filter mag_filter; do
  grep -q "^  $option = 1$" "$caps" || fail "$option is not 1 in hw_caps.def: $(cat "$caps")"
done
grep -q '^bindimp "k" "im_notebook"' "$work/home/Varnok/config.cfg" || fail "config.cfg lacks K"

"$gamehost" --data "$data" --home "$work/home" --seed 1 --frames 5 --report >"$work/out" 2>&1 ||
  fail "gamehost failed (second run)"
expect '  k impulse "im_notebook"'
expect '  s_mix_rate "22050" (default "44100")'
echo "the options rebind, set the sound, try a mode and keep what they set"
