#!/usr/bin/env bash
# A new career on tavenor in gamehost: the economy reads the map's AI data and the session logs
# no error.
set -euo pipefail
. "$(dirname "$0")/log_check.sh"
gamehost="$1"; data="$2"; small="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --frames 100 --exec "map tavenor" \
  >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
grep -qF "AI data /maps/tavenor.aid successfuly loaded...." "$work/out" || {
  cat "$work/out"; echo "the AI data was not loaded"; exit 1; }
if log_faults "$work/out"; then
  echo "the career logged errors or missed files"; exit 1
fi
echo "a tavenor career loads its AI data without errors"
