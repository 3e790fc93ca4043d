#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer; for each,
# replays the kept corpus (fuzz/corpus/TARGET) and then fuzzes for a bounded time from it and the
# seeds made of the examples and test fixtures. What the timed run finds stays in the build's work
# folder; fuzz/campaign.sh is what grows the kept corpus.
# usage: fuzz/run.sh [seconds per target, default 180]
set -euo pipefail
seconds=${1:-180}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/fuzz/common.sh"
build_targets

status=0
for target in $(targets); do
  echo "== $target, $seconds s"
  if ! replay_corpus "$target"; then
    status=1
    continue
  fi
  corpus=$(work_corpus "$target")
  mkdir -p "$work/seeds/$target"
  log="$work/$target.log"
  if "$build/fuzz/$target" -max_total_time="$seconds" "${fuzz_flags[@]}" $(dict_flag "$target") \
       -print_final_stats=1 -artifact_prefix="$work/findings/$target-" "$corpus" "$work/seeds/$target" \
       >"$log" 2>&1; then
    :
  else
    status=1
    echo "   FAILED, see $log and $work/findings" >&2
    grep -E "$finding_pattern" "$log" | head -5 >&2 || true
  fi
  # The last status line holds the executions (#N) and the coverage (cov: edges, ft: features).
  grep -E "^#[0-9]+" "$log" | tail -1 | sed 's/^/   /' || true
done
exit $status
