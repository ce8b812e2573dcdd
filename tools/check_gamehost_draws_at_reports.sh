#!/usr/bin/env bash
# gamehost --draws-at-reports records the draws only on the frames before a report: the session
# must play the same and the reports say the same as when every frame is recorded. The freight
# run's first 1,200 frames on the small map (the menu, the new career, the truck on its way) with
# a report at frame 1,100 and at the end, played with and without the switch.
#
#     check_gamehost_draws_at_reports.sh GAMEHOST DATA SMALL_MAP TIMELINE
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; timeline="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

awk '/^[0-9]/ && $1 >= 1200 { exit } { print } END { print "1100 report" }' "$timeline" >"$work/in"
for run in every reports; do
  switch=(); [ "$run" = reports ] && switch=(--draws-at-reports)
  rm -rf "$work/home"  # one home for both: its path shows in the log
  "$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 9 --input "$work/in" \
    --frames 1200 --report --state-digest "${switch[@]}" >"$work/$run" 2>&1 ||
    { tail -20 "$work/$run"; fail "gamehost failed ($run)"; }
done
[ "$(grep -c '^report: draws of the last frame$' "$work/reports")" -eq 2 ] ||
  fail "not two reports in the run"
[ "$(grep -c '^  draws frame [0-9]*: first ' "$work/reports")" -eq 2 ] ||
  { grep -A3 '^report: draws' "$work/reports"; fail "a report lists no draws with --draws-at-reports"; }
diff "$work/every" "$work/reports" >"$work/diff" ||
  { head -20 "$work/diff"; fail "the run with --draws-at-reports differs from the run recording every frame"; }
echo "the session and its two reports are the same with the draws recorded only for the reports"
