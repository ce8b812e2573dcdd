#!/usr/bin/env bash
# Instructions per query and per build of bench_bvtree, counted by callgrind: runs each benchmark
# alone for a fixed number of iterations and divides the inclusive count of each implementation's
# run_* function by its calls (64 queries or 1 build per iteration). Source annotation is off: its
# call lines name the run_* functions too and would be counted twice.
# Usage: bench/bvtree_callgrind.sh <build dir> [iterations of a query benchmark, default 16]
set -euo pipefail
bin="$1/bin/bench_bvtree"
iterations="${2:-16}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
printf "%-12s %14s %14s %8s\n" "" "reference" "current" "current/reference"
for kind in ${BVTREE_KINDS:-wheel_rays sight_lines truck_boxes build}; do
  n="$iterations"
  calls=$((n * 64))
  [ "$kind" = build ] && n=3 && calls=3
  BVTREE_BENCH_ITERATIONS="$n" valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
    "$bin" --benchmark_filter="^$kind(/|\$)" >/dev/null 2>&1
  callgrind_annotate --auto=no --inclusive=yes --threshold=100 "$out/cg" 2>/dev/null | awk -v k="$kind" \
    -v calls="$calls" '
    /run_(segment|box|build)</ {
      ir = $1; gsub(",", "", ir)
      if ($0 ~ /<cd_bv_query_t>/) cur += ir; else if ($0 ~ /<bvtree_reference::query_t>/) ref += ir
    }
    END { printf "%-12s %14d %14d %8.2f\n", k, ref / calls, cur / calls, (ref > 0 ? cur / ref : 0) }'
done
