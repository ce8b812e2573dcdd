#!/usr/bin/env bash
# gamehost --window under a virtual X server that this check starts itself: a tavenor career plays
# in the window while real X key and mouse events (xdotool) open the notebook with N and click
# its economy tab; a capture of the window equals the frame image of the same frame; closing the
# window (as a window manager's close button does) quits the game; the input recorded from the
# window (--record) replays headless to the same state digest, with the notebook open just before
# the quit.
set -euo pipefail
gamehost="$1"; data="$2"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/xvfb_session.sh
source "$here/xvfb_session.sh" Xvfb xdotool xwd

frames=460
args=(--data "$data" --seed 1 --frames "$frames" --exec "map tavenor" --state-digest)
frames_dir="$work/live/Varnok/frames"
# No sound device is needed; the desktop bus SDL opens keeps an allocation to the end of the
# process, which the leak checker would count (headless runs check this code for leaks).
SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  "$gamehost" "${args[@]}" --home "$work/live" --window --frame-images 10 \
  --record "$work/recorded.txt" >"$work/out" 2>&1 &
game=$!

# Waits until the frame image of a frame exists (the game runs at real time meanwhile).
wait_frame() {
  local image
  image=$(printf '%s/frame_%06d.png' "$frames_dir" "$1")
  for _ in $(seq 600); do
    [ -f "$image" ] && return 0
    kill -0 "$game" 2>/dev/null || fail "gamehost ended before frame $1"
    sleep 0.05
  done
  fail "frame $1 was not reached"
}
wait_frame 10
window=$(xdotool search --name '^Varnok$' | head -n1)
[ -n "$window" ] || fail "no window named Varnok"
# Pixels of the window for a point in the UI's reference units (800 x 600, y up): the window
# shows the 640 x 480 frame at its own size.
px() { echo $(( $1 * 640 / 800 )) $(( (600 - $2) * 480 / 600 )); }
# The pointer over the window gives it the keyboard (no window manager runs).
xdotool mousemove --window "$window" $(px 400 300)
# N once the truck's warm-up ended and game input is on.
wait_frame 230
xdotool key n
# The economy tab of the notebook.
wait_frame 290
xdotool mousemove --window "$window" $(px 345 584)
sleep 0.1
xdotool click 1
# The window shows the paused notebook: its capture is the frame image of the frame shown.
wait_frame 400
xwd -id "$window" -out "$work/window.xwd"
capture_frame=$(ls "$frames_dir" | tail -n1)
python3 "$here/x_close_window.py" "$window"
wait "$game" || fail "gamehost failed"
game=""
best=$(python3 "$here/compare_capture.py" "$work/window.xwd" "$frames_dir"/frame_0003[6-9]0.png \
  "$frames_dir"/frame_0004[0-4]0.png | sort -k2 -n | head -n1)
read -r image mean off <<<"$best"
python3 -c "import sys; sys.exit(0 if $mean < 2.0 and $off < 0.02 else 1)" ||
  fail "the window capture (near $capture_frame) differs from every frame image: best $best"

grep -Eq "^[0-9]+ key 49 down 110$" "$work/recorded.txt" || fail "the recording has no N key"
grep -Eq "^[0-9]+ mouse [0-9.]+ [0-9.]+ 1$" "$work/recorded.txt" || fail "the recording has no click"
quit=$(tail -n1 "$work/recorded.txt")
[[ "$quit" =~ ^([0-9]+)\ exec\ quit$ ]] || fail "closing the window recorded no quit (last line: $quit)"
live=$(grep '^state digest: ' "$work/out") || fail "no state digest"
[[ "$live" == *" frames=$(( BASH_REMATCH[1] + 1 )) "* ]] || fail "the run did not end at the quit: $live"

# The replay, with the runner's report just before the quit.
sed "\$i ${BASH_REMATCH[1]} report" "$work/recorded.txt" >"$work/replay.txt"
cp "$work/out" "$work/live.out"
"$gamehost" "${args[@]}" --home "$work/replay" --input "$work/replay.txt" >"$work/out" 2>&1 ||
  fail "the replay failed"
replay=$(grep '^state digest: ' "$work/out") || fail "the replay printed no state digest"
[ "$live" = "$replay" ] || fail "the replay's digest differs: live $live, replay $replay"
grep -q "^  window menu:notebook shown" "$work/out" || fail "N did not open the notebook"
grep -q "^  window notebook:economy shown" "$work/out" || fail "the click did not open the economy tab"
echo "the window played N and a click into the notebook; its capture matches $image; closing it quit; the recording replays to $live"
