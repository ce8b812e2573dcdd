#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan (without the benchmark programs),
# and runs every test: each test program in a few shards and once more in shuffled order.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure_deps.sh
# The career run's replay (demo/freight/career_run.txt, some 200,000 frames) takes a Release
# gamehost: the sanitizer build's plays the career map at about 100 frames a second of processor
# time, most of an hour for it; a Release one with --draws-at-reports at 2,000 to 3,700.
replay=()
if [ -f demo/freight/career_run.txt ]; then
  cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-rel --target gamehost
  replay=(-DVK_REPLAY_GAMEHOST="$PWD/build-rel/bin/gamehost")
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVK_SANITIZE=ON -DVK_BENCH=OFF \
  "${replay[@]}" >/dev/null
cmake --build build-asan
# intercept_tls_get_addr=0: this toolchain's sanitizer runtime (GCC 12 with glibc 2.36) can record
# a bogus dynamic-TLS range for the module and its leak checker then crashes at exit ("Tracer
# caught signal 11"); the module keeps nothing in thread-local storage.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_odr_violation=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
