#!/usr/bin/env bash
# gamehost starts the module on the data tree, runs a few frames and exits cleanly; the binding
# trace lists the 418 engine names, then "lib/qsm", then the 87 model names. A first run in a new
# home writes the default configuration instead of missing it.
set -euo pipefail
gamehost="$1"; data="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$gamehost" --data "$data" --home "$work/home" --frames 3 --trace-bind "$work/trace" >"$work/out" 2>&1 || {
  cat "$work/out"; echo "gamehost failed"; exit 1; }
lines=$(wc -l <"$work/trace")
[ "$lines" -eq 506 ] || { echo "trace has $lines names, expected 506"; exit 1; }
[ "$(sed -n 1p "$work/trace")" = message_history_count ] || { echo "first name wrong"; exit 1; }
[ "$(sed -n 418p "$work/trace")" = hw_revive ] || { echo "last engine name wrong"; exit 1; }
[ "$(sed -n 419p "$work/trace")" = lib/qsm ] || { echo "library name missing"; exit 1; }
[ "$(sed -n 506p "$work/trace")" = qsm_set_fog_callback ] || { echo "last model name wrong"; exit 1; }
grep -q "^warning: .*config.cfg" "$work/out" && { cat "$work/out"; echo "a first run warns of config.cfg"; exit 1; }
grep -qx "first run: the default configuration is in $work/home/Varnok/config.cfg" "$work/out" &&
  grep -q '^bindimp "up" "im_forward" 0 1$' "$work/home/Varnok/config.cfg" ||
  { echo "the first run wrote no default configuration"; exit 1; }
# Windows the console command "ui" shows by name go with the run (their handlers are the module's).
"$gamehost" --data "$data" --home "$work/ui" --frames 20 --exec "ui s mmain:menu" \
  --exec "ui s mload:menu" --exec "ui t jukebox:game3" >"$work/ui.out" 2>&1 ||
  { cat "$work/ui.out"; echo "windows shown by the ui command outlived the run"; exit 1; }
# A frame time must be seconds in (0, 1]: anything else stops before the module is loaded.
for dt in nan inf -inf 1e6 1.5 0 -0.02 abc 0.02x ""; do
  status=0
  "$gamehost" --data "$data" --home "$work/dt" --frames 2 --dt "$dt" >"$work/dt.out" 2>&1 || status=$?
  [ "$status" = 2 ] && grep -q '^gamehost: --dt needs a frame time' "$work/dt.out" ||
    { cat "$work/dt.out"; echo "--dt \"$dt\" was not refused (status $status)"; exit 1; }
done
"$gamehost" --data "$data" --home "$work/dt" --frames 2 --dt 1 >"$work/dt.out" 2>&1 ||
  { cat "$work/dt.out"; echo "--dt 1 was refused"; exit 1; }
echo "gamehost ran and bound 506 names in order; a first run wrote the default configuration;" \
  "--dt takes only seconds in (0, 1]"
