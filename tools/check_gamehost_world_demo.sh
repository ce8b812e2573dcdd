#!/usr/bin/env bash
# gamehost with two data trees: the world demo overlay above data/ lays the placer's marks on
# tavenor's first road and plays its looped sound, and --report shows both.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; demo="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/out" 2>/dev/null || true; exit 1; }
"$gamehost" --data "$data" --data "$small" --data "$demo" --home "$work/home" --frames 200 \
  --exec "map tavenor" --report >"$work/out" 2>&1 || fail "gamehost failed"
grep -q "^  draws frame [0-9]*: cache format 0x12d /shaders/effects/track.shd x 6$" "$work/out" ||
  fail "no six placer marks in the last frame's draws"
grep -q "^  sound /sounds/environment/demo_hum.ogg playing" "$work/out" ||
  fail "the demo's sound does not play"
! grep -q "decal pool is not built" "$work/out" || fail "the stand-in decal pool answered"
echo "the world demo laid six marks and plays its sound"
