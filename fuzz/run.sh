#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each
# for a bounded time from the seeds made of the examples and test fixtures.
# usage: fuzz/run.sh [seconds per target, default 180]
set -euo pipefail
seconds=${1:-180}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${JOBS:-2}

if ! command -v clang++ >/dev/null; then
  echo "fuzzing needs clang++ (Debian package clang)" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGATESIM_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets -- --no-print-directory >/dev/null

work="$build/fuzz-work"
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
python3 "$root/fuzz/make_seeds.py" "$work/seeds" "$root/examples" "$root/tests/fixtures" "$root/fuzz/seeds"

status=0
for target in description_tree_fuzz scanner_fuzz vector_run_fuzz; do
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  log="$work/$target.log"
  echo "== $target, $seconds s"
  # Leaks do not matter to a program that releases nothing before it ends.
  if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
       -dict="$root/fuzz/description.dict" -print_final_stats=1 \
       -artifact_prefix="$work/findings/$target-" "$corpus" "$work/seeds/$target" >"$log" 2>&1; then
    :
  else
    status=1
    echo "   FAILED, see $log and $work/findings" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|scanner check failed|vector lines differ)" "$log" | head -5 >&2 || true
  fi
  # The last status line holds the executions (#N) and the coverage (cov: edges, ft: features).
  grep -E "^#[0-9]+" "$log" | tail -1 | sed 's/^/   /' || true
done
exit $status
