#!/usr/bin/env bash
# The freight run demo (demo/freight/freight_run.txt) replayed by gamehost: from start-up the main
# menu's New game starts a career with Tavenor as the headquarters; the truck is driven by key
# lines to the sawmill's dock, backed under a job trailer and coupled, towed by road to the job's
# target and uncoupled; N opens the notebook and its economy tab shows the money with the payment.
# The timeline's closing comments, written by freight_run_recorder, say what the run must show:
# "# expect money M payment P target X Z" and "# frames F".
#
#     check_freight_run.sh GAMEHOST DATA SMALL_MAP TIMELINE [RECORDER]
#
# SMALL_MAP is the small test map's overlay (testdata/tavenor_small), mounted above DATA.
#
# With RECORDER, the recorder first plays the run anew and the check replays what it wrote: the
# loop itself, whatever the committed timeline's age.
set -euo pipefail
. "$(dirname "$0")/log_check.sh"
. "$(dirname "$0")/report_reader.sh"
gamehost="$1"; data="$2"; small="$3"; timeline="$4"; recorder="${5:-}"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

seed=$(sed -n 's/^# .*gamehost --seed \([0-9]*\) .*/\1/p' "$timeline" | head -1)
[ -n "$seed" ] || fail "$timeline names no seed"
if [ -n "$recorder" ]; then
  (cd "$work" && "$recorder" --out "$work/recorded.txt" --seed "$seed" >"$work/recorder" 2>&1) ||
    { tail -40 "$work/recorder"; fail "the recorder did not play the run through"; }
  timeline="$work/recorded.txt"
fi
read -r money payment tx tz < <(sed -n 's/^# expect money \(-*[0-9]*\) payment \([0-9]*\) target \([-0-9]*\) \([-0-9]*\)$/\1 \2 \3 \4/p' "$timeline")
frames=$(sed -n 's/^# frames \([0-9]*\)$/\1/p' "$timeline")
[ -n "${tz:-}" ] && [ -n "$frames" ] || fail "$timeline has no expectation or frame count"

"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed "$seed" --frames "$frames" --input "$timeline" \
  --frame-images 200 --report >"$work/out" 2>&1 || { tail -40 "$work/out"; fail "gamehost failed"; }

# One file per report: 1 at the target before uncoupling, 2 the economy tab, 3 the end.
split_reports
[ -s "$work/r2" ] || { tail -40 "$work/out"; fail "fewer than 2 reports"; }

# The rig stood at the job's target, on the ground, before it was uncoupled.
truck=$(grep -m1 '^  truck in ' "$work/r1")
read -r x y z speed < <(truck_at 1)
[ -n "${speed:-}" ] || fail "no player truck in the first report"
awk -v x="$x" -v z="$z" -v tx="$tx" -v tz="$tz" -v s="$speed" \
  'BEGIN { dx = x - tx; dz = z - tz; exit !(dx * dx + dz * dz < 3000 * 3000 && s < 3) }' ||
  fail "the rig did not stop at the target ($tx $tz): $truck"
awk -v y="$y" 'BEGIN { exit !(y > 0 && y < 1000) }' || fail "the truck is not on the ground: $truck"

# The notebook's economy tab: the money with the payment in it, the week's income the payment.
grep -q "^  window notebook:economy shown " "$work/r2" || fail "the economy tab is not shown"
[ "$(amount "$(shown 2 notebook:economy 25)")" = "$money" ] ||
  fail "the economy tab shows the money $(shown 2 notebook:economy 25), not $money"
[ "$(amount "$(shown 2 notebook:economy 10)")" = "$payment" ] ||
  fail "the economy tab shows the income $(shown 2 notebook:economy 10), not the payment $payment"
if log_faults "$work/out" >"$work/faults"; then head "$work/faults"; fail "the run logged errors or missed files"; fi
images=$(find "$work/home" -name 'frame_*.png' | wc -l)
[ "$images" -ge $((frames / 200)) ] || fail "$images frame images for $frames frames"
echo "the freight run delivers its job to $tx $tz by road and the economy tab shows \$$money"
