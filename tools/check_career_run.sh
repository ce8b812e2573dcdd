#!/usr/bin/env bash
# The career run demo (demo/freight/career_run.txt) replayed by gamehost on the career map (data/
# alone): from start-up the main menu's New game starts a career; three jobs, each from another
# trader's dock to another city, are coupled at walking pace, towed out of the yard and by road to
# their targets and uncoupled; N opens the notebook, whose economy tab shows the three payments.
# The timeline's comments, written by career_run_recorder, say what the run must show: for each
# job "# expect job K dock EDGE from CITY to CITY pays P target X Z ...", and at the end
# "# expect money M income I jobs N" and "# frames F".
#
#     check_career_run.sh GAMEHOST DATA TIMELINE [RECORDER]
#
# What is checked is read from gamehost's own reports: a report as each coupling key goes down
# (the truck below 6 km/h, standing on the dock's yard, the yard one of a trader's docks), one of
# the rig at each target before it is uncoupled (the job panel's from, to and pay, the truck by
# the target), and the economy tab at the end; and a screenshot (the player's F10) of each
# coupling and each delivery. With RECORDER, the recorder first plays the run anew and the check
# replays what it wrote.
set -euo pipefail
. "$(dirname "$0")/log_check.sh"
. "$(dirname "$0")/report_reader.sh"
gamehost="$1"; data="$2"; timeline="$3"; recorder="${4:-}"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

seed=$(sed -n 's/^# .*gamehost --seed \([0-9]*\) .*/\1/p' "$timeline" | head -1)
[ -n "$seed" ] || fail "$timeline names no seed"
if [ -n "$recorder" ]; then
  (cd "$work" && "$recorder" --out "$work/recorded.txt" --seed "$seed" >"$work/recorder" 2>&1) ||
    { tail -40 "$work/recorder"; fail "the recorder did not play the run through"; }
  timeline="$work/recorded.txt"
fi
sed -n 's/^# expect job \([0-9]*\) dock \([0-9]*\) from \(.*\) to \(.*\) pays \([0-9]*\) target \([-0-9]*\) \([-0-9]*\) .*/\1|\2|\3|\4|\5|\6|\7/p' \
  "$timeline" >"$work/jobs"
read -r money income jobs < <(sed -n 's/^# expect money \(-*[0-9]*\) income \([0-9]*\) jobs \([0-9]*\)$/\1 \2 \3/p' "$timeline")
frames=$(sed -n 's/^# frames \([0-9]*\)$/\1/p' "$timeline")
[ -n "${jobs:-}" ] && [ -n "$frames" ] || fail "$timeline has no expectation or frame count"
[ "$(wc -l <"$work/jobs")" -eq "$jobs" ] && [ "$jobs" -ge 3 ] || fail "$timeline expects $(wc -l <"$work/jobs") of $jobs jobs"

# No frame images: the timeline's F10 presses take the pictures of each coupling and delivery.
# The draws are recorded only for the reports (a replay of some 200,000 frames runs three times
# faster so).
"$gamehost" --data "$data" --home "$work/home" --seed "$seed" --frames "$frames" --input "$timeline" \
  --report --draws-at-reports >"$work/out" 2>&1 || { tail -40 "$work/out"; fail "gamehost failed"; }

# One file per report: for job K, 2K-1 as its coupling key goes down and 2K at its target; then the
# economy tab, then the end.
split_reports
[ -s "$work/r$((2 * jobs + 1))" ] || { tail -40 "$work/out"; fail "fewer than $((2 * jobs + 1)) reports"; }
docks=" $(sed -n 's/^  trader docks (trader:edge) //p' "$work/r1" | sed 's/[0-9]*://g') "

paid=0; yards=" "; cities=" "
while IFS='|' read -r k dock from to pays tx tz; do
  c=$((2 * k - 1)); d=$((2 * k))
  # The coupling: at walking pace, on the dock's yard, a trader's dock not used before.
  read -r x y z speed < <(truck_at "$c")
  [ -n "${speed:-}" ] || fail "job $k: no player truck in the coupling's report"
  awk -v s="$speed" 'BEGIN { s = s < 0 ? -s : s; exit !(s < 6) }' ||
    fail "job $k: the truck touched the trailer at $speed km/h, not below 6"
  yard=$(sed -n 's/^  truck ground ray on edge \([0-9]*\)$/\1/p' "$work/r$c")
  [ "$yard" = "$dock" ] || fail "job $k: the truck coupled on edge ${yard:-none}, not on the dock's yard $dock"
  [[ "$docks" == *" $dock "* ]] || fail "job $k: edge $dock is not a trader's dock (docks:$docks)"
  [[ "$yards" != *" $dock "* ]] || fail "job $k: the dock $dock was used before"
  yards+="$dock "
  # The delivery: the rig stands by the target with the job panel's cargo from, to and pay.
  read -r x y z speed < <(truck_at "$d")
  awk -v x="$x" -v z="$z" -v tx="$tx" -v tz="$tz" -v s="$speed" \
    'BEGIN { dx = x - tx; dz = z - tz; exit !(dx * dx + dz * dz < 3000 * 3000 && s < 3) }' ||
    fail "job $k: the rig did not stop at the target ($tx $tz): $x $z at $speed km/h"
  grep -q "^  window game2:jobhud shown " "$work/r$d" || fail "job $k: no job panel at the target"
  [ "$(shown "$d" game2:jobhud 110)" = "$from" ] && [ "$(shown "$d" game2:jobhud 120)" = "$to" ] ||
    fail "job $k: the job panel shows $(shown "$d" game2:jobhud 110) to $(shown "$d" game2:jobhud 120), not $from to $to"
  [ "$(amount "$(shown "$d" game2:jobhud 130)")" = "$pays" ] ||
    fail "job $k: the job panel shows the pay $(shown "$d" game2:jobhud 130), not $pays"
  [[ "$cities" != *" $to "* ]] || fail "job $k: $to was served before"
  cities+="$to "
  paid=$((paid + pays))
done <"$work/jobs"
[ "$paid" = "$income" ] || fail "the jobs pay $paid, the timeline expects $income"

# The notebook's economy tab: the money, the income of the three payments, the jobs done.
e=$((2 * jobs + 1))
grep -q "^  window notebook:economy shown " "$work/r$e" || fail "the economy tab is not shown"
[ "$(amount "$(shown "$e" notebook:economy 25)")" = "$money" ] ||
  fail "the economy tab shows the money $(shown "$e" notebook:economy 25), not $money"
[ "$(amount "$(shown "$e" notebook:economy 10)")" = "$income" ] ||
  fail "the economy tab shows the income $(shown "$e" notebook:economy 10), not the payments' $income"
[ "$(shown "$e" notebook:economy 15)" = "$jobs" ] ||
  fail "the economy tab shows $(shown "$e" notebook:economy 15) jobs done, not $jobs"
if log_faults "$work/out" >"$work/faults"; then head "$work/faults"; fail "the run logged errors or missed files"; fi
shots=$(find "$work/home" -path '*screenshots*' -name '*.png' | wc -l)
[ "$shots" -eq $((2 * jobs)) ] || fail "$shots screenshots, not one at each of the $jobs couplings and deliveries"
echo "the career run delivers $jobs jobs from the docks${yards% } to${cities% } and the economy tab shows \$$income earned"
