#!/usr/bin/env bash
# The window at the display's pace: gamehost --window under a virtual X server that this script
# starts itself (Xvfb, no vsync) plays "map tavenor" with its traffic for a fixed real time, at
# 800 x 600 (the default graphics mode, 640 x 480, drawn into an 800 x 600 window) and at
# 1920 x 1080 (the mode 1920 x 1080 in a window of that size), each on the direct path (drawn
# straight into the window at its size, the world stepped as real time passes) and on the copy
# path of the first window sessions (--window-copy: drawn off screen at the mode's size, read back
# and copied into the window, one step a frame paced to 20 ms). Prints for every run the frames
# shown a second, the game's time over real time and the work of a frame (median, 90th and 99th
# percentile), then the direct path's figures over the copy path's.
#
#   bench/window.sh [BUILD] [SECONDS] [RUNS] [CORES]
#
# BUILD is a build tree holding bin/gamehost (build-rel), SECONDS the real time of a run (20), RUNS
# how often each configuration runs, in turns (2), CORES the processors gamehost is pinned to with
# taskset (4-7; Xvfb gets the one below them).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-rel}
seconds=${2:-20}
runs=${3:-2}
cores=${4:-4-7}
gamehost="$build/bin/gamehost"
[ -x "$gamehost" ] || { echo "no $gamehost (cmake --build $build --target gamehost)"; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (tools/ensure_deps.sh installs it)"; exit 1; }
first_core=${cores%%[-,]*}
xvfb_core=$(( first_core > 0 ? first_core - 1 : 0 ))

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
taskset -c "$xvfb_core" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

echo "machine: $(nproc) processors, $(uptime | sed 's/.*load/load/')"
echo "map: tavenor ($(wc -c <"$here/data/maps/tavenor.mbd") bytes), traffic on; gamehost on cores $cores"

# A home for each size, kept for its runs (the rasteriser's shader cache warm after the first).
home_of() {
  local home="$work/home_$1"
  if [ ! -d "$home" ]; then
    mkdir -p "$home/Varnok"
    [ "$1" = 1920x1080 ] && echo 'set r_mode "1920x1080x32x0"' >"$home/Varnok/config.cfg"
  fi
  echo "$home"
}

# One run: prints "<frames a second> <game over real> <median> <p90> <p99>".
run() {
  local size=$1 path=$2 secs=$3
  local extra=()
  [ "$path" = copy ] && extra=(--window-copy)
  SDL_AUDIODRIVER=dummy taskset -c "$cores" "$gamehost" --data "$here/data" --home "$(home_of "$size")" \
    --seed 3 --exec "map tavenor" --window "$size" "${extra[@]}" --seconds "$secs" --frame-stats \
    >"$work/out" 2>&1 || { tail -20 "$work/out"; echo "gamehost failed"; exit 1; }
  sed -nE 's/^frame stats: .* \(([0-9.]+) a second\); .* \(([0-9.]+) of real time\); work a frame median ([0-9.]+) ms, p90 ([0-9.]+) ms, p99 ([0-9.]+) ms$/\1 \2 \3 \4 \5/p' \
    "$work/out"
}

# A short run of each size first fills its shader cache.
for size in 800x600 1920x1080; do run "$size" direct 3 >/dev/null; done

declare -A sum
printf '%-10s %-7s %4s %12s %10s %9s %9s %9s\n' size path run "frames/s" "game/real" "median" "p90" "p99"
for n in $(seq "$runs"); do
  for size in 800x600 1920x1080; do
    for path in direct copy; do
      read -r fps ratio median p90 p99 < <(run "$size" "$path" "$seconds")
      printf '%-10s %-7s %4d %12.1f %10.3f %7.2f ms %6.2f ms %6.2f ms\n' "$size" "$path" "$n" \
        "$fps" "$ratio" "$median" "$p90" "$p99"
      sum[$size,$path]=$(python3 -c "print(${sum[$size,$path]:-0} + $fps)")
    done
  done
done
for size in 800x600 1920x1080; do
  python3 -c "
d, c = ${sum[$size,direct]} / $runs, ${sum[$size,copy]} / $runs
print('$size: direct %.1f frames a second, copy %.1f: %.2fx' % (d, c, d / c))"
done
echo "machine after: $(uptime | sed 's/.*load/load/')"
