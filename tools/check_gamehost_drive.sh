#!/usr/bin/env bash
# The scripted tavenor drive under gamehost: the timeline of impulse lines drives the player's
# truck from the start through the fork, right at the cross and to a stop on the city road east of
# it, and --report shows where it stands, its speed and gear. Timelines with an impulse that does
# not exist, a frame going backwards or a value that is no finite number stop gamehost before the
# first frame, naming the line.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; timeline="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# Seed 31: the career gives the player the basic truck, which the timeline was written for (the
# start-up menu's scene draws random numbers before the career picks its trucks), and the traffic,
# which drives on the roads' lanes, leaves the truck's way clear: the timeline does not wait, and on
# most seeds cars stand at the cross's red light in the truck's lane when it gets there.
"$gamehost" --data "$data" --data "$small" --home "$work/home" --seed 31 --frames 1400 --exec "map tavenor" \
  --input "$timeline" --report >"$work/out" 2>&1 || { cat "$work/out"; echo "gamehost failed"; exit 1; }
line=$(grep -A1 '^report: player truck' "$work/out" | tail -1)
read -r x y z speed gear < <(echo "$line" |
  sed -n 's/^  truck in tavenor at \([^ ]*\) \([^ ]*\) \([^ ]*\) cm speed \([^ ]*\) km\/h gear \(.*\)$/\1 \2 \3 \4 \5/p')
[ -n "${gear:-}" ] || { cat "$work/out"; echo "no player truck in the report"; exit 1; }
awk -v x="$x" -v z="$z" -v s="$speed" 'BEGIN { exit !(x > 1500 && x < 6000 && z > -21500 && z < -20500 && s < 0.5) }' ||
  { echo "$line"; echo "the truck did not stop on the city road east of the cross"; exit 1; }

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
echo "the scripted drive stops on the city road; bad timelines stop before the first frame"
