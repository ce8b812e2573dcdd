#!/usr/bin/env bash
# Installs what is missing, builds, and plays the main job headless on data/.
# Extra arguments go to gamehost (for example --frames 100 --exec "map tavenor").
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the run needs: the module, the host libraries and the runner.
cmake --build build --target game gamehost hostengine hostshared qsm win32shim
home="${VK_HOME:-$PWD/build/home}"
mkdir -p "$home"
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--frames 300)
exec build/bin/gamehost --data "$PWD/data" --home "$home" "${args[@]}"
