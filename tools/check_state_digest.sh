#!/usr/bin/env bash
# Determinism check: the same seeded run of gamehost twice must print the same state digest, and
# that digest must be the one stored in the test data. A deliberate change of behaviour updates
# the stored file in the same commit.
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; stored_file="$4"
args=(--seed 7 --frames 600 --exec "map tavenor" --state-digest)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

run() {
  local n="$1"
  "$gamehost" --data "$data" --data "$small" --home "$work/home$n" --state-dump "$work/dump$n" "${args[@]}" \
    >"$work/out$n" 2>&1 || { cat "$work/out$n"; echo "gamehost failed (run $n)"; exit 1; }
  grep '^state digest: ' "$work/out$n" || true
}

# A seed that is no whole number in 0..2^32-1 is a usage error, not a silent seed of 0.
for bad in -1 4294967296 7x "" " 7"; do
  if "$gamehost" --data "$data" --data "$small" --home "$work/bad" --seed "$bad" --frames 0 >"$work/bad.out" 2>&1; then
    echo "gamehost accepted --seed \"$bad\""; exit 1
  fi
  grep -q -- '--seed needs a whole number' "$work/bad.out" || {
    cat "$work/bad.out"; echo "no usage message for --seed \"$bad\""; exit 1; }
done

first=$(run 1)
second=$(run 2)
[ -n "$first" ] || { cat "$work/out1"; echo "gamehost printed no state digest"; exit 1; }
if [ "$first" != "$second" ]; then
  echo "two runs of the same seed gave different states:"
  echo "  run 1: $first"
  echo "  run 2: $second"
  diff "$work/dump1" "$work/dump2" | head -40 || true
  exit 1
fi

stored=$(grep -v '^#' "$stored_file" | grep '^state digest: ' || true)
if [ "$first" != "$stored" ]; then
  echo "the state digest differs from the stored one in $stored_file:"
  echo "  stored: $stored"
  echo "  now:    $first"
  echo "When the change of behaviour is deliberate, put the new line into that file in the same"
  echo "commit. To see what changed, write the state of both versions with"
  echo "  gamehost --data DATA --data SMALL_MAP --home HOME --seed 7 --frames 600 --exec \"map tavenor\" --state-dump FILE"
  echo "and compare the files."
  exit 1
fi
echo "$first (repeatable, as stored)"
