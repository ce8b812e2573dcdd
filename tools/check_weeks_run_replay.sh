#!/usr/bin/env bash
# A run of career_weeks_run replayed by gamehost ends in the same state: the recorder plays a
# career from start-up until its truck sets off for the first dock (or the stage given), writes
# the timeline of keys and the mouse and its state dump; gamehost replays the timeline for the
# frames it names, with the seed it names and the same data tree, and writes its own. The two
# digests must be equal, else the dumps' first differing lines are shown.
#
#     check_weeks_run_replay.sh CAREER_WEEKS_RUN GAMEHOST DATA [STAGE]
set -euo pipefail
recorder=$(realpath "$1"); gamehost="$2"; data="$3"; stage="${4:-to the dock}"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/log_check.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "$1"; exit 1; }

(cd "$work" && "$recorder" --seed 1 --until "$stage" --out "$work/timeline.txt" \
  --state-dump "$work/recorded.dump" >"$work/recorder" 2>&1) ||
  { tail -30 "$work/recorder"; fail "career_weeks_run did not play to \"$stage\""; }
grep -q "^# Reached $stage\.$" "$work/timeline.txt" || fail "the run did not reach \"$stage\""
recorded=$(grep '^state digest: ' "$work/recorder") || fail "career_weeks_run printed no digest"
seed=$(sed -n 's/^# .*gamehost --seed \([0-9]*\).*/\1/p' "$work/timeline.txt" | head -1)
frames=$(sed -n 's/^# frames \([0-9]*\)$/\1/p' "$work/timeline.txt")
[ -n "$seed" ] && [ -n "$frames" ] || fail "the timeline names no seed or frame count"

"$gamehost" --data "$data" --home "$work/home" --seed "$seed" --frames "$frames" \
  --input "$work/timeline.txt" --state-digest --state-dump "$work/replayed.dump" >"$work/out" 2>&1 ||
  { tail -30 "$work/out"; fail "gamehost failed"; }
if log_faults "$work/out"; then fail "the replay logged faults"; fi
replayed=$(grep '^state digest: ' "$work/out") || fail "gamehost printed no digest"
if [ "$replayed" != "$recorded" ]; then
  echo "recorded: $recorded"
  echo "replayed: $replayed"
  diff "$work/recorded.dump" "$work/replayed.dump" | head -30 || true
  fail "the replay of $frames frames did not end where the run did"
fi
echo "career_weeks_run to \"$stage\" and its replay of $frames frames: $recorded"
