#!/usr/bin/env bash
# A long fuzzing run of one target that goes on from the kept corpus and leaves it grown: JOBS
# processes share the work corpus until together they have made EXECUTIONS runs (or SECONDS have
# passed), then libFuzzer's merge keeps the smallest set of inputs that covers what all of them
# reached, in fuzz/corpus/TARGET. Inputs named crash-* there are regression files and always stay.
# Stopped early, it can be started again: the work corpus is kept in the build folder. With
# EXECUTIONS "merge", it only merges and reports the last run, for one whose end was cut off.
# usage: fuzz/campaign.sh TARGET EXECUTIONS|merge [JOBS, default 2] [SECONDS, default no limit]
# CAMPAIGN_FLAGS adds libFuzzer flags of the run's own (say, -entropic=0).
set -euo pipefail
target=$1
executions=$2
parallel=${3:-2}
seconds=${4:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/fuzz/common.sh"
build_targets
mkdir -p "$work/seeds/$target"

corpus=$(work_corpus "$target")
if [ "$executions" = merge ]; then
  logs=$(ls -d "$work/campaign-$target"-* | tail -n 1)
  started=$(stat -c %Y "$logs")
  ended=$(stat -c %Y "$(ls -t "$logs"/fuzz-*.log | head -n 1)")
else
  replay_corpus "$target"
  logs="$work/campaign-$target-$(date +%Y%m%d-%H%M%S)"
  mkdir -p "$logs"
  started=$(date +%s)
  # Each job runs its share of the executions; -reload lets it take up what the others found.
  (cd "$logs" && "$build/fuzz/$target" -jobs="$parallel" -workers="$parallel" -runs=$(( executions / parallel )) \
     -max_total_time="$seconds" -reload=10 "${fuzz_flags[@]}" $(dict_flag "$target") -print_final_stats=1 ${CAMPAIGN_FLAGS:-} \
     -artifact_prefix="$work/findings/$target-" "$corpus" "$work/seeds/$target" >/dev/null 2>&1) || true
  ended=$(date +%s)
fi

status=0
if grep -lE "$finding_pattern|ALARM: working on the last Unit" "$logs"/fuzz-*.log >/dev/null 2>&1; then
  status=1
  echo "FINDINGS: see $logs and $work/findings" >&2
fi

merged="$work/merged-$target"
rm -rf "$merged"
mkdir -p "$merged"
"$build/fuzz/$target" -merge=1 "${fuzz_flags[@]}" "$merged" "$corpus" >"$logs/merge.log" 2>&1
kept="$root/fuzz/corpus/$target"
mkdir -p "$kept"
find "$kept" -type f ! -name 'crash-*' -delete
cp "$merged"/* "$kept"/ 2>/dev/null || true

# One line for docs/RELIABILITY.md: executions, rate, coverage, features, corpus and peak memory.
stats() { cat "$logs"/fuzz-*.log | sed -n "s/$1/\\1/p"; }
# A job ended by a signal that the program under test handles prints no final figures: its last
# status line counts for it.
runs=$(for log in "$logs"/fuzz-*.log; do
         sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | grep . ||
           sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1
       done | awk '{ s += $1 } END { print s + 0 }')
rss=$({ stats '^stat::peak_rss_mb: *\([0-9]*\).*'; stats '^#.* rss: \([0-9]*\)Mb.*'; } | sort -n | tail -1)
cov=$(stats '^#.* cov: \([0-9]*\).*' | sort -n | tail -1)
ft=$(stats '^#.* ft: \([0-9]*\).*' | sort -n | tail -1)
files=$(find "$kept" -type f | wc -l)
bytes=$(du -sb "$kept" | cut -f1)
elapsed=$(( ended - started ))
echo "$target: $runs executions in $elapsed s ($(( $runs / (elapsed > 0 ? elapsed : 1) ))/s), $parallel jobs;" \
     "cov $cov, ft $ft; kept corpus $files inputs, $bytes bytes; peak ${rss:-?} MB a job"
exit $status
