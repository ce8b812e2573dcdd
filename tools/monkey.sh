#!/usr/bin/env bash
# Monkey runs: random input timelines (tools/monkey.py) through the menus, a career on tavenor, the
# editor and the large map, each in a home of its own. A run passes when gamehost ends with status
# 0 and its output holds no error, no sanitizer report and no warning of a missing file or a stale
# window (tools/log_check.sh); a failing run's timeline, dialog answers and output are kept. One
# error line is the player's own: the editor's open dialog takes a name that is no file, and the
# map's loader says "Cannot open /maps/NAME map file"; for a map the answers name to save and to
# open but no save wrote (its save answer went to an open dialog, which cancels), it is not counted.
#
#   tools/monkey.sh GAMEHOST DATA LARGE_TREE OUT RUNS FRAMES [JOBS] [FIRST_SEED] [WHERE...]
#
# GAMEHOST is best the sanitizer build's (build-asan/bin/gamehost), LARGE_TREE the generated large
# map (build-asan/maps/large); WHERE defaults to "menu career editor large", taken in turn.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/log_check.sh"
gamehost=$1; data=$2; large=$3; out=$4; runs=$5; frames=$6
jobs=${7:-2}; first=${8:-1}
shift $(( $# < 8 ? $# : 8 ))
places=("$@")
[ ${#places[@]} -gt 0 ] || places=(menu career editor large)
mkdir -p "$out"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_odr_violation=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The loader's error lines for the maps a run's answers name to save and to open that its home
# does not hold.
never_saved() {
  local run=$1 name
  grep -o '^file save [^ ]*' "$run/dialogs" 2>/dev/null | cut -d' ' -f3 | sort -u |
    while read -r name; do
      grep -qxF "file open $name" "$run/dialogs" || continue
      [ -e "$run/home/Varnok/maps/$name" ] || echo "error: Cannot open /maps/$name map file"
    done
}

one() {
  local seed=$1 where=$2
  local run="$out/$where-$seed"
  mkdir -p "$run"
  python3 "$here/monkey.py" --seed "$seed" --frames "$frames" --where "$where" \
    --dialogs "$run/dialogs" >"$run/timeline"
  local args=(--home "$run/home" --seed "$seed" --frames "$frames" --input "$run/timeline"
              --dialogs "$run/dialogs" --state-digest)
  case $where in
    menu) args+=(--data "$data") ;;
    career) args+=(--data "$data" --exec "map tavenor") ;;
    editor) args+=(--data "$data" --exec "edit tavenor") ;;
    large) args+=(--data "$large" --exec "map large") ;;
  esac
  local status=0
  "$gamehost" "${args[@]}" >"$run/output" 2>&1 || status=$?
  if [ "$status" != 0 ] ||
     log_faults "$run/output" | grep -vxF -f <(never_saved "$run") >"$run/faults"; then
    echo "FAIL $where seed $seed: status $status; $(head -n3 "$run/faults" 2>/dev/null | tr '\n' ' ')"
    return 1
  fi
  echo "ok   $where seed $seed: $(grep '^state digest' "$run/output" | cut -c15-31)"
  rm -rf "$run"
}

failed=0
pids=()
for i in $(seq 0 $((runs - 1))); do
  where=${places[$((i % ${#places[@]}))]}
  one $((first + i)) "$where" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=$((failed + 1))
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
echo "$runs monkey runs of $frames frames: $failed failed"
[ "$failed" = 0 ]
