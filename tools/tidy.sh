#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the module's sources, or over the files or folders
# given, with the compile commands of the sanitizer build (made by ./test.sh; a missing one is
# configured here). Exits non-zero when a check finds anything. Not part of test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VK_TIDY_BUILD:-build-asan}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVK_SANITIZE=ON -DVK_BENCH=OFF >/dev/null
fi
folders=(engine physics frame road vehicles economy world ui screens behaviour editor game)
[ $# -gt 0 ] && folders=("$@")
mapfile -t files < <(find "${folders[@]}" -name '*.cpp' -not -path '*/tests/*' -not -path '*/fuzz/*' 2>/dev/null | sort)
[ ${#files[@]} -gt 0 ] || { echo "tidy: no sources in ${folders[*]}"; exit 1; }
echo "tidy: ${#files[@]} files"
printf '%s\0' "${files[@]}" |
  xargs -0 -n 4 -P "$(nproc)" clang-tidy -p "$build" --quiet 2> >(grep -v "warnings generated\|^Suppressed\|^Use -header-filter\|NOLINT" >&2)
echo "tidy: no findings"
