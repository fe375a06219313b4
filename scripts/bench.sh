#!/usr/bin/env bash
# Builds the benchmarks and runs them:
#   1. the micro-benchmarks (Google Benchmark, bench/*_bench.cpp);
#   2. the start-up and memory benchmark: the program against a bare WebKitGTK window
#      (bench/floor_webview.c) on the same stand-in page, under Xvfb.
# Usage: scripts/bench.sh [options of bench/startup_bench.py, e.g. --runs 20 --json out.json]
# SELVARINE_BENCH_MICRO=0 skips the micro-benchmarks; SELVARINE_BENCH_BUILD names the
# build directory (build/bench by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" test
build=${SELVARINE_BENCH_BUILD:-$root/build/bench}
origin=http://127.0.0.1:47811

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVARINE_BUILD_BENCH=ON \
  -DSELVARINE_BUILD_TESTS=OFF -DSELVARINE_MAKER_ORIGIN="$origin" >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ "${SELVARINE_BENCH_MICRO:-1}" != 0 ]; then
  for target in "$build"/bench/*_bench; do
    [ -x "$target" ] || continue
    echo "== $(basename "$target")"
    "$target"
  done
fi

echo "== start-up and memory against the floor"
bench=(python3 "$root/bench/startup_bench.py" --program "$build/src/selvarine-desktop"
  --floor "$build/bench/floor_webview" "$@")
export SELVARINE_MAKER_ORIGIN="$origin"
# In a network namespace of its own (where root may make one) the stand-in site's port
# cannot clash with a test run on the same machine.
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' bench "${bench[@]}"
else
  "${bench[@]}"
fi
