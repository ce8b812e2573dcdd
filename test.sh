#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan (without the benchmark programs),
# and runs every test: each test program in a few shards and once more in shuffled order.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVK_SANITIZE=ON -DVK_BENCH=OFF >/dev/null
cmake --build build-asan
# intercept_tls_get_addr=0: this toolchain's sanitizer runtime (GCC 12 with glibc 2.36) can record
# a bogus dynamic-TLS range for the module and its leak checker then crashes at exit ("Tracer
# caught signal 11"); the module keeps nothing in thread-local storage.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_odr_violation=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
