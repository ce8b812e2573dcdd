#!/usr/bin/env bash
# Looking at a run never changes it: the scripted drive on the small map, played as it stands,
# with "report" lines at several of its frames, with frame images, and with the draw profiler on
# (p_profile_draws), ends in one state digest. A report (the truck, the windows and their views'
# text, the sounds, the session, the traffic's status), a picture (the scene and the UI drawn, read
# back and written by a thread of their own) and the profiler's timer readings around every draw
# only read the session; if any stepped, created or moved anything the simulation keeps (the
# engine's timer, by which the collision areas expire, among them), the digests would part.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; timeline="$4"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/log_check.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
frames=750

# The timeline with a report line before each of these frames (among its own lines, in order).
awk -v reports="150 151 400 625 749" 'BEGIN { n = split(reports, r, " "); k = 1 }
  /^[0-9]/ { while (k <= n && r[k] + 0 <= $1 + 0) print r[k++] " report" }
  { print } END { while (k <= n) print r[k++] " report" }' "$timeline" >"$work/reports.txt"
[ "$(grep -c ' report$' "$work/reports.txt")" = 5 ] || { echo "the report lines were not added"; exit 1; }

run() {
  local name=$1 input=$2; shift 2
  "$gamehost" --data "$data" --data "$small" --home "$work/home_$name" --seed 31 --frames "$frames" \
    --exec "map tavenor" --input "$input" --state-digest --state-dump "$work/dump_$name" "$@" \
    >"$work/out_$name" 2>&1
  echo $? >"$work/status_$name"
}
run plain "$timeline" &
run reports "$work/reports.txt" &
run pictures "$timeline" --frame-images 50 &
run profiled "$timeline" --exec "set p_profile_draws 1" &
wait

first=""
for name in plain reports pictures profiled; do
  status=$(cat "$work/status_$name")
  [ "$status" = 0 ] || { tail -20 "$work/out_$name"; echo "the $name run ended with status $status"; exit 1; }
  if log_faults "$work/out_$name"; then echo "the $name run logged faults"; exit 1; fi
  digest=$(grep '^state digest: ' "$work/out_$name") || { echo "the $name run printed no digest"; exit 1; }
  [ -z "$first" ] && first=$digest
  if [ "$digest" != "$first" ]; then
    echo "the $name run ended elsewhere: $digest"
    echo "the plain run:              $first"
    diff "$work/dump_plain" "$work/dump_$name" | head -40 || true
    exit 1
  fi
done
[ "$(grep -c '^report: player truck' "$work/out_reports")" = 5 ] || {
  echo "the run with report lines printed $(grep -c '^report: player truck' "$work/out_reports") reports, not 5"; exit 1; }
images=$(find "$work/home_pictures" -name 'frame_*.png' | wc -l)
[ "$images" = $((frames / 50)) ] || { echo "the run with frame images wrote $images, not $((frames / 50))"; exit 1; }
grep -q 'TOP \[PRE(' "$work/out_profiled" || { echo "the profiled run printed no draw profile"; exit 1; }
echo "plain, with 5 reports, with $images frame images and with the draw profiler: one state, $first"
