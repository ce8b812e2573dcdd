#!/usr/bin/env bash
# The tree's layout against .clang-format, with clang-format 14 (another version lays some
# constructs out otherwise, so no other is taken).
#
#   tools/clang_format.sh check [ROOT]   lists every C++ file whose layout differs and fails (exit 1);
#                                        exit 77 (ctest's skip) when clang-format 14 is missing
#   tools/clang_format.sh fix [ROOT]     rewrites those files in place (whitespace only)
#
# The files are the committed *.cpp and *.h files (git ls-files), or every such file under ROOT
# outside build folders where ROOT is no git work tree. tools/ensure_deps.sh installs
# clang-format-14.
set -euo pipefail
mode=${1:-check}
root=${2:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 &&
    "$candidate" --version | grep -q "clang-format version 14\."; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "SKIPPED: clang-format 14 is not installed (tools/ensure_deps.sh installs clang-format-14)"
  exit 77
fi

list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.h'
  else
    find . \( -name 'build*' -prune \) -o \( -name '*.cpp' -o -name '*.h' \) -type f -print0
  fi
}

jobs=$(nproc 2>/dev/null || echo 2)
case "$mode" in
  check)
    # One line per file that differs; the whole list, not the first only.
    drift=$(list_files | xargs -0 -r -n 40 -P "$jobs" "$formatter" --dry-run 2>&1 |
      sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
    if [ -n "$drift" ]; then
      echo "$drift"
      echo "FAILED: $(echo "$drift" | wc -l) files differ from .clang-format; run tools/clang_format.sh fix"
      exit 1
    fi
    echo "clang_format: $(list_files | tr -cd '\0' | wc -c) files follow .clang-format"
    ;;
  fix)
    list_files | xargs -0 -r -n 40 -P "$jobs" "$formatter" -i
    ;;
  *)
    echo "usage: $0 check|fix [ROOT]" >&2
    exit 2
    ;;
esac
