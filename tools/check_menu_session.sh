#!/usr/bin/env bash
# The start-up menu session played with the mouse and keys: the pointer over "Credits" puts its
# tooltip on the hint line; a click on it goes to the credits and a key release comes back; "New
# game" and "Start" begin a career: the report then shows session mode 2, the game-start
# context keys, the main HUD with the free mode's money and no menu music playing.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { cat "$work/out"; echo "$1"; exit 1; }
expect() { grep -qF -- "$1" "$work/out" || fail "missing: $1"; }

cat >"$work/credits" <<'LINES'
30 mouse 400 270 0
40 mouse 400 270 1
41 mouse 400 270 0
100 key 57 down
101 key 57 up
LINES
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --frames 150 --input "$work/credits" \
  --report >"$work/out" 2>&1 || fail "gamehost failed (credits)"
expect "window menu:main shown handler ui.handler.menu.main"
expect "window menu:credits hidden handler ui.handler.menu.credits"
expect 'view 999 ui.comp.common.text visible active "Who made this game"'
expect "session mode 1 paused 0 pause_allowed 0"
expect "sound /music/Menu Theme.ogg playing"

cat >"$work/start" <<'LINES'
30 mouse 400 420 0
31 mouse 400 420 1
32 mouse 400 420 0
100 mouse 575 120 0
101 mouse 575 120 1
102 mouse 575 120 0
LINES
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 1 --frames 300 --input "$work/start" \
  --report >"$work/out" 2>&1 || fail "gamehost failed (new game)"
expect "session mode 2 paused 0 pause_allowed 1"
expect 'context player_name "Player"'
expect 'context level "1"'
expect 'context scenario_def "free_mode.def"'
expect 'context load_game_name ""'
expect "window game3:mainhud shown handler ui.window script /ui/gmainhud.esc"
expect 'view 110 ui.comp.text visible active "$100,000"'
if grep -q "sound /music/Menu Theme.ogg playing" "$work/out"; then fail "the menu music plays on"; fi
echo "the menu session shows hints and credits and starts a career"
