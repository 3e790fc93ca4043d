#!/usr/bin/env bash
# The thread counts side by side: gatesim on the command line with --threads 1, 2, 4 and 8, beside a
# copy of the vector file (cat VEC > copy), all pinned to the same processors (taskset) and run in
# turns so that the machine's other load falls on each alike; the median of the rounds counts. With
# a second build folder, its gatesim runs in the same turns, for a before and after. The result
# bytes of every run are compared with the first. Results go to a memory file system where there is
# one, so that the disk's write-back of the runs before (130 MB each on the multiplier) does not fall
# on the runs after.
# usage: bench/threads.sh BUILD_FOLDER [OTHER_BUILD_FOLDER]
#   (BENCH_THREAD_VECTORS, BENCH_THREAD_ROUNDS, BENCH_THREAD_OUT, BENCH_THREAD_CPUS)
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 0
other=
if [ -n "${2:-}" ]; then other=$(cd "$2" && pwd) || exit 0; fi
source "$(dirname "$0")/lib.sh"
circuits=$bench_circuits
work=$build/bench-work/threads
vectors=${BENCH_THREAD_VECTORS:-1000000}
rounds=${BENCH_THREAD_ROUNDS:-7}
cpus=${BENCH_THREAD_CPUS:-0-7}
counts="1 2 4 8"

if [ ! -d "$circuits" ]; then
  echo "bench: threads: no public circuits at $circuits; skipped" >&2
  exit 0
fi
mkdir -p "$work"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
out=$(mktemp -d "${BENCH_THREAD_OUT:-$shm}/gatesim-threads.XXXXXX")
trap 'rm -rf "$out"' EXIT

run_once() {  # command... -> seconds
  local start end
  start=$(date +%s%N)
  taskset -c "$cpus" "$@" > /dev/null 2>&1 || { echo "fail"; return; }
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

builds=("$build")
[ -n "$other" ] && builds+=("$other")
echo
echo "Processors $cpus, $rounds rounds in turns, medians in seconds; ratios against --threads 1 of the same build."
echo
echo "| circuit | vectors | gatesim of | cat VEC > copy | --threads 1 | 2 | 4 | 8 | x2 / x4 / x8 | 1 thread / copy | bytes |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for source in epfl/multiplier.blif iscas85/c6288.bench; do
  name=$(basename "$source" | sed 's/\..*//')
  net=$work/$name.txt
  import_public "$build" "$source" "$net" "$vectors" || continue
  declare -A times=()
  copy=()
  same=ok
  "$build/gatesim" "$net" --threads 1 -o "$out/$name.first"
  for round in $(seq "$rounds"); do
    copy+=("$(run_once sh -c 'cat "$0" > "$1"' "$net.in" "$out/$name.copy")")
    for b in "${!builds[@]}"; do
      for t in $counts; do
        times[$b.$t]+="$(run_once "${builds[$b]}/gatesim" "$net" --threads "$t" -o "$out/$name.$b.$t") "
        cmp -s "$out/$name.first" "$out/$name.$b.$t" || same=differ
      done
    done
  done
  c=$(printf '%s\n' "${copy[@]}" | median)
  for b in "${!builds[@]}"; do
    declare -A m=()
    for t in $counts; do m[$t]=$(printf '%s\n' ${times[$b.$t]} | median); done
    ratios=$(awk -v a="${m[1]}" -v b="${m[2]}" -v c="${m[4]}" -v d="${m[8]}" 'BEGIN { printf "x%.2f / x%.2f / x%.2f", a / b, a / c, a / d }')
    copies=$(awk -v a="${m[1]}" -v c="$c" 'BEGIN { printf "x%.1f", a / c }')
    label=$([ "$b" = 0 ] && echo "$build" || echo "$other")
    echo "| $name | $vectors | $(basename "$(dirname "$label")")/$(basename "$label") | $c | ${m[1]} | ${m[2]} | ${m[4]} | ${m[8]} | $ratios | $copies | $same |"
    unset m
  done
  unset times
  rm -f "$out/$name".*
done
exit 0
