#!/usr/bin/env bash
# The behaviour layers in a tavenor session: the demo overlay makes the data tree's signal a free
# item, so the segment server makes an instance of it and the model library's driver builds its
# block.
# The input starts behaviour 0 of layer 0, then sets the arm feature, which starts the transition's
# behaviour; the report shows the first behaviour's held descriptors, the transition's running one
# and the events. Two runs print the same state digest, and each ends with every guard lock back
# (gamehost fails otherwise).
set -euo pipefail
gamehost="$1"; data="$2"; small="$3"; demo="$4"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
run() {
  "$gamehost" --data "$data" --data "$small" --data "$demo" --home "$work/home$1" --seed 3 \
    --frames 380 --exec "map tavenor" --input "$demo/signal_input.txt" --report --state-digest \
    >"$work/out$1" 2>&1 || { cat "$work/out$1"; echo "gamehost failed (run $1)"; exit 1; }
}
run 1
run 2
expect() {
  grep -qF -- "$1" "$work/out1" || { sed -n '/report: models/,$p' "$work/out1"; echo "missing: $1"; exit 1; }
}
signal=/models/behaviour/signal
expect "model $signal/signal.qsm block $signal/signal.info.xml loaded layers 1 looks 2 sounds 1"
expect "layer 0 $signal/signal.layer.xml features 3 behaviours 6 animations 5 states 1 0 0"
expect "running layer 0 behaviour 1"
expect "descriptor 0 animation $signal/idle.qsa frame 29.00 weight 0.80"
expect "descriptor 1 animation $signal/blink.qsa frame 9.00 weight 1.00"
expect "descriptor 3 animation $signal/raise.qsa frame 12.00 weight 1.00"
expect 'event info "idle begins"'
expect "event sound \"0 /sounds/behaviour/bell.ogg\""
expect 'event question "may the arm rise"'
# The first behaviour's descriptors come before the transition's, the events after them.
order=$(sed -n '/report: models/,$p' "$work/out1" | grep -E '^    (descriptor|event)' | tr '\n' ' ')
case "$order" in
  *idle.qsa*raise.qsa*'event info'*'event question'*) ;;
  *) echo "report out of order: $order"; exit 1 ;;
esac
first=$(grep '^state digest: ' "$work/out1")
second=$(grep '^state digest: ' "$work/out2")
[ "$first" = "$second" ] || { echo "two runs differ:"; echo "  $first"; echo "  $second"; exit 1; }
echo "the signal runs its behaviour and its transition in a tavenor session ($first)"
