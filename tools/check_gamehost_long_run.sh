#!/usr/bin/env bash
# A long session under gamehost: the straight-on drive of demo/drive (the truck runs to the end
# of tavenor's roads and stands at the barrier there) for the given number of frames. No error
# may be logged on the way (the traffic's lane lists, the map, the economy), and at the end the
# truck stands on the ground: not fallen below it, not thrown above it, not racing.
#   check_gamehost_long_run.sh GAMEHOST DATA SMALL_MAP TIMELINE FRAMES (SMALL_MAP: the small test
#   map's overlay, testdata/tavenor_small)
set -euo pipefail
. "$(dirname "$0")/log_check.sh"
gamehost="$1"; data="$2"; small="$3"; timeline="$4"; frames="$5"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 9 --frames "$frames" --exec "map tavenor" \
  --input "$timeline" --report >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
if log_faults "$work/out" >"$work/faults"; then
  sort "$work/faults" | uniq -c
  echo "errors were logged in $frames frames"; exit 1
fi
line=$(grep -A1 '^report: player truck' "$work/out" | tail -1)
read -r x y z speed < <(echo "$line" |
  sed -n 's/^  truck in tavenor at \([^ ]*\) \([^ ]*\) \([^ ]*\) cm speed \([^ ]*\) km\/h.*$/\1 \2 \3 \4/p')
[ -n "${speed:-}" ] || { cat "$work/out"; echo "no player truck in the report"; exit 1; }
awk -v y="$y" -v s="$speed" 'BEGIN { exit !(y > 0 && y < 300 && s < 130) }' ||
  { echo "$line"; echo "the truck is not standing on the ground after $frames frames"; exit 1; }
echo "$frames frames without an error line; $line"
