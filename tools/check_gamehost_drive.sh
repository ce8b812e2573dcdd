#!/usr/bin/env bash
# The tour of tavenor under gamehost (run.sh plays it): a timeline of key lines, written by
# drive_tour_recorder, drives the player's truck from the start through the fork, waits at the
# cross for the cars there and for its light, turns right onto the city road and stops there; the
# report at the end shows where it stands, its speed and gear. The truck's make, its wear and the
# traffic follow the seed, so a timeline of keys fits the seed it was recorded on: the committed
# tour is replayed at its own seed, and with RECORDER the recorder writes a tour for each of the
# seeds 1 to SEEDS (default 10) and each is replayed. Timelines with an impulse that does not
# exist, a frame going backwards or a value that is no finite number stop gamehost before the
# first frame, naming the line.
#
#     check_gamehost_drive.sh GAMEHOST DATA SMALL_MAP TOUR [RECORDER [SEEDS]]
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; tour="$4"; recorder="${5:-}"; seeds="${6:-10}"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# Replays a tour at a seed; fails unless the truck stands on the city road east of the cross.
replay() {
  local timeline="$1" seed="$2" frames line x y z speed gear
  frames=$(sed -n 's/^# frames \([0-9]*\)$/\1/p' "$timeline")
  [ -n "$frames" ] || { echo "$timeline has no frame count"; exit 1; }
  "$gamehost" --data "$data" --data "$small" --home "$work/home$seed" --seed "$seed" --frames "$frames" \
    --exec "map tavenor" --input "$timeline" --report >"$work/out$seed" 2>&1 ||
    { cat "$work/out$seed"; echo "gamehost failed on seed $seed"; exit 1; }
  rm -rf "$work/home$seed"
  line=$(grep -A1 '^report: player truck' "$work/out$seed" | tail -1)
  read -r x y z speed gear < <(echo "$line" |
    sed -n 's/^  truck in tavenor at \([^ ]*\) \([^ ]*\) \([^ ]*\) cm speed \([^ ]*\) km\/h gear \(.*\)$/\1 \2 \3 \4 \5/p')
  [ -n "${gear:-}" ] || { cat "$work/out$seed"; echo "no player truck in the report (seed $seed)"; exit 1; }
  awk -v x="$x" -v z="$z" -v s="$speed" 'BEGIN { exit !(x > 1500 && x < 6000 && z > -21500 && z < -20500 && s < 0.5) }' ||
    { echo "$line"; echo "seed $seed: the truck did not stop on the city road east of the cross"; exit 1; }
}

seed=$(sed -n 's/^# .*gamehost .*--seed \([0-9]*\) .*/\1/p' "$tour" | head -1)
[ -n "$seed" ] || { echo "$tour names no seed"; exit 1; }
replay "$tour" "$seed"
# A tour recorded for a seed and replayed.
record_and_replay() {
  local seed="$1"
  (cd "$work" && "$recorder" --out "$work/tour$seed.txt" --seed "$seed" >"$work/recorder$seed" 2>&1) ||
    { tail -30 "$work/recorder$seed"; echo "the recorder did not drive the tour on seed $seed"; exit 1; }
  replay "$work/tour$seed.txt" "$seed"
}
if [ -n "$recorder" ]; then
  # Two seeds at a time.
  for seed in $(seq 1 2 "$seeds"); do
    pids=(); failed=0
    record_and_replay "$seed" & pids+=($!)
    [ "$seed" -ge "$seeds" ] || { record_and_replay $((seed + 1)) & pids+=($!); }
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    [ "$failed" -eq 0 ] || exit 1
  done
fi

bad_lines=(
  "170 im_forward 1\n200 im_nothing 1\n:2:"
  "170 im_forward 1\n100 im_forward 0\n:2:"
  "170 im_forward nan\n:1:"
  "3 100 1\n4 600 1\n:2:"
)
for case in "${bad_lines[@]}"; do
  printf "${case%:*:}" >"$work/bad"
  where="${case##*\\n}"
  if "$gamehost" --data "$data" --data "$small" --home "$work/home" --frames 5 --exec "map tavenor" \
      --input "$work/bad" --report >"$work/bad_out" 2>&1; then
    echo "the timeline \"${case%:*:}\" was accepted"; exit 1
  fi
  grep -qF "$work/bad$where" "$work/bad_out" || { cat "$work/bad_out"; echo "no line number"; exit 1; }
  if grep -q '^report:' "$work/bad_out"; then echo "frames ran after a bad timeline"; exit 1; fi
done
echo "the tour stops on the city road on its own seed${recorder:+ and on seeds 1 to $seeds}; bad timelines stop before the first frame"
