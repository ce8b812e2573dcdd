#!/usr/bin/env bash
# gamehost's picture options: --frame-images N writes a PNG of every N-th frame under the home,
# --contact-sheet puts them on one picture at half size, and --summary names where they are;
# --camera and --frame-images with bad values are usage errors (exit 2) that run nothing. The
# images drawn on their own thread are those the main thread draws, byte for byte.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/out" 2>/dev/null || true; exit 1; }

"$gamehost" --data "$data" --home "$work/home" --frames 200 --frame-images 50 --contact-sheet \
  --summary >"$work/out" 2>&1 || fail "gamehost --frame-images 50 --frames 200 failed"
frames="$work/home/Varnok/frames"
for n in 50 100 150 200; do
  file=$(printf "%s/frame_%06d.png" "$frames" "$n")
  [ -f "$file" ] || fail "missing $file"
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
done
[ "$(ls "$frames" | wc -l)" -eq 5 ] ||
  fail "expected four frame images and the contact sheet, found: $(ls "$frames")"
# The four 640 x 480 frames side by side at half size.
size=$(python3 "$(dirname "$0")/png_pixel.py" "$frames/contact_sheet.png")
[ "$size" = "1280 240" ] || fail "the contact sheet is $size, not 1280 240"
grep -qx "summary: 200 frames, 4.0 s of play" "$work/out" || fail "no summary of the frames"
grep -qx "summary: 4 frame images and contact_sheet.png in $frames" "$work/out" ||
  fail "the summary does not say where the pictures are"

# A drive on the small map, whose sign boards and textures change under way: the pictures of the
# drawing thread against those drawn between the frames. The thread draws the common drawing
# states before its first picture until one is asked for: a picture late in the run comes after
# all of them.
for run in "300 60 5" "400 400 1"; do
  read -r frames every count <<<"$run"
  for where in thread main; do
    on_main=(); [ "$where" = main ] && on_main=(--frame-images-on-main)
    rm -rf "$work/$where"
    "$gamehost" --data "$data" --data "$small" --home "$work/$where" --seed 7 --frames "$frames" \
      --exec "map tavenor" --frame-images "$every" "${on_main[@]}" >"$work/out" 2>&1 ||
      fail "gamehost --frame-images $every on the small map failed ($where)"
  done
  drawn=$(ls "$work/thread/Varnok/frames" | wc -l)
  [ "$drawn" -eq "$count" ] || fail "the drawing thread wrote $drawn frame images, not $count"
  for file in "$work/main/Varnok/frames/"*.png; do
    cmp -s "$file" "$work/thread/Varnok/frames/$(basename "$file")" ||
      fail "$(basename "$file") drawn on its own thread differs from the one drawn between frames"
  done
done

for bad in "--camera|1 2 3 4 5" "--camera|1 2 3 4 5 6 7" "--camera|1 2 3 x 5 6" \
           "--frame-images|0" "--frame-images|-5" "--frame-images|ten" "--frame-images|"; do
  option=${bad%%|*}; value=${bad#*|}
  status=0
  "$gamehost" --data "$data" --home "$work/bad" --frames 1 "$option" "$value" >"$work/out" 2>&1 ||
    status=$?
  [ "$status" -eq 2 ] || fail "$option \"$value\": exit $status, expected the usage error 2"
  grep -q -- "gamehost: $option needs" "$work/out" || fail "$option \"$value\": no reason given"
  [ ! -d "$work/bad" ] || fail "$option \"$value\": the session ran"
done
echo "gamehost wrote four frame images, the same on either thread, and refused bad picture options"
