#!/usr/bin/env bash
# An editor session on tavenor in gamehost: "g_info" counts the map, the report shows the editor's
# mode, item type, map path and counts, and the session logs no error.
set -euo pipefail
. "$(dirname "$0")/log_check.sh"
gamehost="$1"; data="$2"; small="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --frames 30 --exec "edit tavenor" \
  --exec g_info --report >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
expect() {
  grep -qF -- "$1" "$work/out" || { cat "$work/out"; echo "missing: $1"; exit 1; }
}
expect "Edge count : "
expect "Memory usage : "
expect "report: editor"
expect 'editor mode "Mode : None" item "Road" map "/maps/tavenor.mbd" modified 0'
edges=$(sed -n 's/^.*Edge count : \([0-9]*\).*$/\1/p' "$work/out" | sed -n 1p)
expect "counts edge_count $edges node_count"
[ "$edges" -gt 0 ] || { cat "$work/out"; echo "tavenor has no edges in the editor"; exit 1; }
if log_faults "$work/out"; then
  echo "the editor session logged errors or missed files"; exit 1
fi
if grep -q "module objects were still alive" "$work/out"; then
  grep "module objects were still alive" "$work/out"; exit 1
fi
echo "an editor session on tavenor counts its map and reports the editor"
