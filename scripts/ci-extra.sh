#!/usr/bin/env bash
# What CI runs after make test: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the core of it (the program, its unit, end-to-end and fault tests)
# with ThreadSanitizer, then every fuzz target for a short bounded time.
# usage: scripts/ci-extra.sh [seconds per fuzz target, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
jobs=${JOBS:-2}
build="$root/build-asan"
bash "$root/scripts/install-deps.sh"

echo "== sanitizer build of the test suite"
# The page of gatesim-view holds no code of its own to sanitize: its engine is built with em++. The
# Python module would be loaded into Debian's python3, which lacks the sanitizer's runtime; what it
# runs is the program's own code, which this suite checks.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATESIM_SANITIZE=ON -DGATESIM_VIEW=OFF \
  -DGATESIM_PYTHON_MODULE=OFF >/dev/null
cmake --build "$build" -j "$jobs" -- --no-print-directory >/dev/null
# Leaks do not matter to a program that releases nothing before it ends.
(cd "$build" && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs")

echo "== thread-sanitizer build of the program and its tests"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATESIM_SANITIZE_THREADS=ON \
  -DGATESIM_PARTS="" >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" -- --no-print-directory >/dev/null
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs")

echo "== fuzz targets, $seconds s each"
bash "$root/fuzz/run.sh" "$seconds"
