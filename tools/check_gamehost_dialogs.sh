#!/usr/bin/env bash
# gamehost --dialogs: a malformed answer line stops the run before its first frame, naming the
# file and line; well-formed answers are queued, and one that no dialog took is reported.
set -euo pipefail
gamehost="$1"; data="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
printf '# answers\n\nexpect(100).select(1020, 3).check(1130, true)\nexpect(106).presss(1)\n' >"$work/bad.txt"
if "$gamehost" --data "$data" --home "$work/home" --frames 3 --dialogs "$work/bad.txt" \
    >"$work/out" 2>&1; then
  cat "$work/out"; echo "a malformed answer file was accepted"; exit 1
fi
grep -qF "$work/bad.txt:4: " "$work/out" || { cat "$work/out"; echo "the line is not named"; exit 1; }
grep -qF 'unknown step "presss"' "$work/out" || { cat "$work/out"; echo "no reason given"; exit 1; }
if grep -q "^report:\|frame" "$work/out"; then cat "$work/out"; echo "frames ran"; exit 1; fi
printf 'dialogs.expect(100).set_text(1000, "250").scroll(1110, 5, 400).press(1)\n' >"$work/good.txt"
"$gamehost" --data "$data" --home "$work/home" --frames 3 --dialogs "$work/good.txt" --report \
  >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
grep -qF "unused answer of dialog 100" "$work/out" || { cat "$work/out"; echo "unused answer not reported"; exit 1; }
printf 'file open tavenor.mbd\nfile sav x.mbd\n' >"$work/bad_file.txt"
if "$gamehost" --data "$data" --home "$work/home" --frames 3 --dialogs "$work/bad_file.txt" \
    >"$work/out" 2>&1; then
  cat "$work/out"; echo "a malformed file dialog line was accepted"; exit 1
fi
grep -qF "$work/bad_file.txt:2: " "$work/out" || { cat "$work/out"; echo "the file line is not named"; exit 1; }
printf 'file save "my map.mbd"\nfile cancel\n' >"$work/files.txt"
"$gamehost" --data "$data" --home "$work/home" --frames 3 --dialogs "$work/files.txt" --report \
  >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
grep -qF "2 unused file dialog answers" "$work/out" || { cat "$work/out"; echo "unused file answers not reported"; exit 1; }
echo "gamehost reads dialog answers and names a malformed line"
