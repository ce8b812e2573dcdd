#!/usr/bin/env bash
# gamehost with the world-map demo overlay above data/: the compiled test map draws lightmapped
# prototypes and the compiled sky is the first draw of the frame.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; demo="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; cat "$work/out" 2>/dev/null || true; exit 1; }
"$gamehost" --data "$data" --data "$small" --data "$demo" --home "$work/home" --frames 300 \
  --exec "map tavenor" --report >"$work/out" 2>&1 || fail "gamehost failed"
grep -q "^  draws frame [0-9]*: proto /shaders/terrain/asphalt_grass.shd x [0-9]* lightmapped [1-9]" \
  "$work/out" || fail "no lightmapped world-map prototypes in the last frame"
grep -q "^  draws frame [0-9]*: first proto /shaders/skies/day.shd$" "$work/out" ||
  fail "the sky is not drawn first"
! grep -q "gdata with 0 indices\|wrong map version\|cannot be loaded" "$work/out" ||
  fail "the map's folder did not load cleanly"
echo "the world map draws lightmapped and the sky comes first"
