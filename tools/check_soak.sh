#!/usr/bin/env bash
# The soak: game_tests' soak case (the large generated map driven with full traffic) run twice at
# once, one run a core, for the given number of frames. Each run must pass (no error logged, the
# truck on its lane, the traffic full) and both must end in the same state digest.
# Usage: tools/check_soak.sh <game_tests> <frames>
set -euo pipefail
program="$1"; frames="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

for n in 1 2; do
  VK_SOAK_FRAMES="$frames" "$program" --gtest_filter='soak.*' >"$work/out$n" 2>&1 &
  pids[$n]=$!
done
status=0
for n in 1 2; do
  if ! wait "${pids[$n]}"; then
    cat "$work/out$n"; echo "soak run $n failed"; status=1
  fi
done
[ $status -eq 0 ] || exit 1
grep -q '^\[  SKIPPED \]' "$work/out1" && { cat "$work/out1"; echo "the soak was skipped"; exit 1; }
first=$(grep '^state digest: ' "$work/out1" || true)
second=$(grep '^state digest: ' "$work/out2" || true)
[ -n "$first" ] || { cat "$work/out1"; echo "the soak printed no state digest"; exit 1; }
grep '^soak: ' "$work/out1"
if [ "$first" != "$second" ]; then
  echo "two soak runs of the same seed gave different states:"
  echo "  run 1: $first"
  echo "  run 2: $second"
  exit 1
fi
echo "$first"
