#!/usr/bin/env bash
# gamehost's picture options: --frame-images N writes a PNG of every N-th frame under the home;
# --camera and --frame-images with bad values are usage errors (exit 2) that run nothing.
set -euo pipefail
gamehost="$1"; data="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/out" 2>/dev/null || true; exit 1; }

"$gamehost" --data "$data" --home "$work/home" --frames 200 --frame-images 50 >"$work/out" 2>&1 ||
  fail "gamehost --frame-images 50 --frames 200 failed"
frames="$work/home/Varnok/frames"
for n in 50 100 150 200; do
  file=$(printf "%s/frame_%06d.png" "$frames" "$n")
  [ -f "$file" ] || fail "missing $file"
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is no PNG"
done
[ "$(ls "$frames" | wc -l)" -eq 4 ] || fail "expected four frame images, found: $(ls "$frames")"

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
echo "gamehost wrote four frame images and refused bad picture options"
