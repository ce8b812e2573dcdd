#!/usr/bin/env bash
# The console under gamehost with the demo overlay that turns it on: ` opens it, "hello" and Enter
# reach its handler as action 2 from the command line, Up recalls the line, and the report shows
# the log view's messages and the command line's text. Without the overlay there is no console.
set -euo pipefail
gamehost="$1"; data="$2"; overlay="$3"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cat >"$work/input" <<'LINES'
# open the console, type "hello" and Enter, then Up
5 key ` down
6 key ` up
10 key h down h
11 key h up h
12 key e down e
13 key e up e
14 key l down l
15 key l up l
16 key l down l
17 key l up l
18 key o down o
19 key o up o
22 key enter down
23 key enter up
26 key up down
27 key up up
LINES
"$gamehost" --data "$data" --data "$overlay" --home "$work/home" --frames 40 --input "$work/input" \
  --trace-ui --report >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
expect() {
  grep -qF -- "$1" "$work/out" || { cat "$work/out"; echo "missing: $1"; exit 1; }
}
expect "window system_02:console shown handler ui.handler.system.console"
expect "ui: system_02:console gets action 2 from view 1 (ui.comp.historyline)"
# The command line shows the recalled line; the log view the messages, newest at the bottom.
grep -E '^    view 1 ui.comp.historyline visible active( highlight)? "hello(\\n_)?"$' "$work/out" \
  >/dev/null || { cat "$work/out"; echo "the command line does not show hello"; exit 1; }
grep -E '^    view 2 ui.comp.logview visible active "ui: system_02:console gets action 8 .*\\nui: system_02:console gets action 2 from view 1' \
  "$work/out" >/dev/null ||
  { cat "$work/out"; echo "the log view does not show the newest messages"; exit 1; }
stores=$(grep -c "^ui: system_02:console gets action 2 from view 1" "$work/out")
[ "$stores" -eq 1 ] || { echo "the line was confirmed $stores times"; exit 1; }
# Without the overlay the console is off.
"$gamehost" --data "$data" --home "$work/home2" --frames 10 --input "$work/input" --report \
  >"$work/plain" 2>&1 || { cat "$work/plain"; echo "gamehost failed"; exit 1; }
if grep -qF "system_02:console" "$work/plain"; then
  cat "$work/plain"; echo "a console without g_console"; exit 1
fi
echo "the console opens, keeps the typed line and shows the log"
