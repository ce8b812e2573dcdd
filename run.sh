#!/usr/bin/env bash
# Installs what is missing, builds, and plays.
#   ./run.sh              with a display: the game in a window, from the start-up menu;
#                         without one: a recorded tour of tavenor played headless, its frame
#                         images and a contact sheet written under the home, and a summary
#   ./run.sh ARGS...      gamehost with these arguments (for example --frames 100 --exec "map
#                         tavenor"; see build/bin/gamehost --help)
# The home (saves, configuration, screenshots, frame images) is build/home unless VK_HOME names
# another folder.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the run needs: the module, the host libraries and the runner.
cmake --build build --target game gamehost hostengine hostshared qsm win32shim
home="${VK_HOME:-$PWD/build/home}"
mkdir -p "$home"
run=(build/bin/gamehost --data "$PWD/data" --home "$home")
[ $# -eq 0 ] || exec "${run[@]}" "$@"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Status 3: no window could be opened here; the tour below plays instead.
  status=0
  "${run[@]}" --window || status=$?
  [ $status -eq 3 ] || exit $status
  echo "no window could be opened on this display; playing the recorded tour instead"
fi
# The tour: a new career on the small test map (its overlay above data/), the truck driven by its
# keys from the start through the fork, waiting at the cross for the cars there and for its light,
# and right onto the city road (demo/drive/tavenor_tour.txt). A timeline of keys fits the seed it
# was recorded on (the truck's make, its wear and the traffic follow the seed): the tour names its
# seed, and the check records and replays tours for other seeds.
tour=demo/drive/tavenor_tour.txt
seed=$(sed -n 's/^# .*gamehost .*--seed \([0-9]*\) .*/\1/p' "$tour" | head -1)
frames=$(sed -n 's/^# frames \([0-9]*\)$/\1/p' "$tour")
rm -rf "$home/Varnok/frames"
exec "${run[@]}" --data "$PWD/testdata/tavenor_small" --seed "$seed" --frames "$frames" --exec "map tavenor" \
  --input "$tour" --frame-images 25 --contact-sheet --summary
