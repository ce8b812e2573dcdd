#!/usr/bin/env bash
# The start-up menu under gamehost with an input timeline: the pointer highlights button 10, a
# click delivers action 2 from view 10 to the main menu's handler (--trace-ui), which fades over
# to the new-game menu; the pointer over "Options" on the way puts its tooltip on the hint line,
# and the report lists the five buttons with their texts, the background and the new-game page.
set -euo pipefail
gamehost="$1"; data="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cat >"$work/input" <<'LINES'
# over "New game", a click, then over "Options"
10 mouse 400 420 0
20 mouse 400 420 1
21 mouse 400 420 0
30 mouse 400 320 0
LINES
"$gamehost" --data "$data" --home "$work/home" --frames 60 --input "$work/input" --trace-ui \
  --report >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
expect() {
  grep -qF -- "$1" "$work/out" || { cat "$work/out"; echo "missing: $1"; exit 1; }
}
expect "ui: menu:main gets action 0 from view 10 (ui.comp.common.button)"
expect "ui: menu:main gets action 2 from view 10 (ui.comp.common.button)"
expect "window menu:main hidden handler ui.handler.menu.main"
expect "window menu_bgr:background shown handler ui.handler.mbackground"
expect "window menu:newgame shown handler ui.handler.menu.newgame"
expect 'view 10 ui.comp.common.button hidden active "New game"'
expect 'view 20 ui.comp.common.button hidden active "Load game"'
expect 'view 30 ui.comp.common.button hidden active "Options"'
expect 'view 40 ui.comp.common.button hidden active "Credits"'
expect 'view 50 ui.comp.common.button hidden active "Quit"'
expect 'view 999 ui.comp.common.text hidden active "Graphics, sound and controls"'
expect 'view 100 ui.comp.common.inputline visible active "Player'
expect "sound /music/Menu Theme.ogg playing flags 14"
clicks=$(grep -c "gets action 2 from view 10" "$work/out")
[ "$clicks" -eq 1 ] || { echo "view 10 clicked $clicks times"; exit 1; }
# A bad timeline stops gamehost before the first frame, naming the line.
printf '5 mouse 1 2 0\n3 key enter down\n' >"$work/bad"
if "$gamehost" --data "$data" --home "$work/home" --frames 2 --input "$work/bad" >"$work/bad_out" 2>&1; then
  echo "a timeline going backwards was accepted"; exit 1
fi
grep -qF "$work/bad:2:" "$work/bad_out" || { cat "$work/bad_out"; echo "no line number"; exit 1; }
echo "the start-up menu highlights, clicks, hints and goes to the new-game menu"
