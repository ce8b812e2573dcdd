#!/usr/bin/env bash
# The same run, four times at once, each process with its own address layout: the same timeline,
# seed and data must end in the same state digest and with status 0 every time. The timeline is a
# monkey run through the menus into a career, with the game menu, a graphics mode set, the stored
# configuration executed, and the menu opened from the menu. Nothing whose order follows addresses
# (a walk over a hash set of pointers) may reach the state.
set -euo pipefail
gamehost="$1"; data="$2"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/log_check.sh"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
frames=1500
{
  python3 "$here/monkey.py" --seed 11 --frames "$frames" --where menu | grep -v '^#'
  cat <<'TIMELINE'
30 mouse 400 420 0
31 mouse 400 420 1
32 mouse 400 420 0
400 exec map tavenor
700 key esc down
702 key esc up
710 exec set r_mode 800x600x32x0
712 exec exec config.cfg
720 exec menu
724 exec menu
900 exec map tavenor
1200 exec game_menu
TIMELINE
} | sort -s -n -k1,1 >"$work/timeline"
run() {
  "$gamehost" --data "$data" --home "$work/home$1" --seed 5 --frames "$frames" \
    --input "$work/timeline" --state-digest >"$work/out$1" 2>&1
  echo $? >"$work/status$1"
}
for i in 1 2 3 4; do run "$i" & done
wait
first=""
for i in 1 2 3 4; do
  status=$(cat "$work/status$i")
  [ "$status" = 0 ] || { tail -20 "$work/out$i"; echo "run $i ended with status $status"; exit 1; }
  if log_faults "$work/out$i"; then echo "run $i logged faults"; exit 1; fi
  digest=$(grep '^state digest: ' "$work/out$i") || { echo "run $i printed no digest"; exit 1; }
  [ -z "$first" ] && first=$digest
  [ "$digest" = "$first" ] || { echo "run $i ended elsewhere: $digest, run 1: $first"; exit 1; }
done
echo "four runs at once, each its own address layout, ended in $first"
