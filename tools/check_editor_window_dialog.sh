#!/usr/bin/env bash
# The editor in a window under a virtual X server that this check starts itself: real X mouse and
# key events (xdotool) save the map through the save dialog with a typed name and open tavenor
# through the open dialog's list; closing the window quits. The input recorded from the window
# (--record) replays headless to the same files and dialog answers.
set -euo pipefail
gamehost="$1"; data="$2"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/xvfb_session.sh
source "$here/xvfb_session.sh" Xvfb xdotool

args=(--data "$data" --seed 1 -edit --frames 3000)
SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  "$gamehost" "${args[@]}" --home "$work/live" --window --frame-images 10 \
  --record "$work/recorded.txt" >"$work/out" 2>&1 &
game=$!
frames="$work/live/Varnok/frames"
# Waits for a frame image newer than those seen (frames go on inside a dialog too).
seen=0
next_frames() {
  for _ in $(seq 400); do
    local n; n=$( (ls "$frames" 2>/dev/null || true) | wc -l)
    [ "$n" -ge $((seen + $1)) ] && { seen=$n; return 0; }
    kill -0 "$game" 2>/dev/null || fail "gamehost ended early"
    sleep 0.05
  done
  fail "the game stopped drawing"
}
next_frames 3
window=$(xdotool search --name '^Varnok$' | head -n1)
[ -n "$window" ] || fail "no window named Varnok"
px() { echo $(( $1 * 640 / 800 )) $(( (600 - $2) * 480 / 600 )); }
click() { xdotool mousemove --window "$window" $(px "$1" "$2"); sleep 0.2; xdotool click 1; next_frames 2; }
xdotool mousemove --window "$window" $(px 400 300)
click 190 587  # Save: the dialog opens
xdotool type --delay 100 "winmap"
next_frames 1
xdotool key Return
next_frames 2
[ -s "$work/live/Varnok/maps/winmap.mbd" ] || fail "the save dialog did not save winmap.mbd"
click 115 587  # Open: the list holds tavenor.mbd first
xdotool mousemove --window "$window" $(px 187 412); sleep 0.2
xdotool click --repeat 2 --delay 60 1
next_frames 3
python3 "$here/x_close_window.py" "$window"
wait "$game" || fail "gamehost failed"
game=""
quit=$(tail -n1 "$work/recorded.txt")
[[ "$quit" =~ ^([0-9]+)\ exec\ quit$ ]] || fail "closing the window recorded no quit"

sed "\$i ${BASH_REMATCH[1]} report" "$work/recorded.txt" >"$work/replay.txt"
"$gamehost" "${args[@]}" --home "$work/replay" --input "$work/replay.txt" >"$work/out" 2>&1 ||
  fail "the replay failed"
[ -s "$work/replay/Varnok/maps/winmap.mbd" ] || fail "the replay did not save winmap.mbd"
grep -qE 'file dialog open in .* chose ".*tavenor\.mbd"' "$work/out" ||
  fail "the open dialog did not open tavenor.mbd"
grep -qF 'map "/maps/tavenor.mbd"' "$work/out" || fail "the editor did not open tavenor"
echo "the editor's file dialogs in a window saved winmap.mbd and opened tavenor; the recording replays alike"
