#!/usr/bin/env bash
# gamehost --record writes what it was given so that --input replays it to the same state: a
# Shift press (no character, a modifier) and a letter typed into the new game's name field replay
# to the same name and the same state digest, which covers the text the shown windows show. A
# recording that the disk cuts short (here a file-size limit) fails the run with a message.
set -euo pipefail
gamehost="$1"; data="$2"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { tail -20 "$work/out" 2>/dev/null; echo "$1"; exit 1; }

# New game, the name field, Shift pressed and released, then "b" typed.
cat >"$work/typed.txt" <<'TIMELINE'
30 mouse 400 420 0
31 mouse 400 420 1
32 mouse 400 420 0
100 mouse 640 508 0
101 mouse 640 508 1
102 mouse 640 508 0
110 key lshift down 0x0 1
112 key lshift up 0x0 1
114 key b down b
115 key b up b
TIMELINE
args=(--data "$data" --seed 1 --frames 150 --report --state-digest)
"$gamehost" "${args[@]}" --home "$work/live" --input "$work/typed.txt" --record "$work/rec.txt" \
  >"$work/out" 2>&1 || fail "the recorded run failed"
live_name=$(grep -m1 'view 100 ui.comp.common.inputline' "$work/out") || fail "no name field shown"
live=$(grep '^state digest: ' "$work/out")
cp "$work/out" "$work/live.out"
"$gamehost" "${args[@]}" --home "$work/replay" --input "$work/rec.txt" >"$work/out" 2>&1 ||
  fail "the replay failed"
replay_name=$(grep -m1 'view 100 ui.comp.common.inputline' "$work/out") || fail "no name field in the replay"
replay=$(grep '^state digest: ' "$work/out")
[ "$live_name" = "$replay_name" ] || fail "the replay typed another name: live $live_name, replay $replay_name"
[ "$live" = "$replay" ] || fail "the replay's digest differs: live $live, replay $replay"

# The shown text is part of the digest: the same run with a "0" typed before the "b" ends elsewhere.
sed 's/^114 key b down b$/113 key 11 down 48\n113 key 11 up 48\n114 key b down b/' "$work/typed.txt" \
  >"$work/zero.txt"
"$gamehost" "${args[@]}" --home "$work/zero" --input "$work/zero.txt" >"$work/out" 2>&1 ||
  fail "the run with a 0 failed"
zero=$(grep '^state digest: ' "$work/out")
[ "${zero%% entities=*}" != "${live%% entities=*}" ] || fail "a name typed otherwise leaves the same digest"

# A recording cut by a file-size limit (writes past it refused, as on a full disk).
for f in $(seq 200 400); do echo "$f mouse $((f % 800)) 300 0"; done >"$work/many.txt"
status=0
prlimit --fsize=2048 "$gamehost" --data "$data" --home "$work/cut" --frames 401 \
  --input "$work/many.txt" --record "$work/cut.txt" >"$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a cut recording ended with status $status"
grep -q "^gamehost: the recording $work/cut.txt is cut short: File too large" "$work/out" ||
  fail "a cut recording gave no message"
echo "a Shift press and a letter replay to the name $(echo "$live_name" | grep -o '"[^"]*"' | head -n1)" \
  "and ${live%% entities=*}; a cut recording fails the run"
