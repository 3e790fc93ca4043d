#!/usr/bin/env bash
# The thread counts side by side: gatesim on the command line with --threads 1 and 2, and on one
# processor (taskset), run in turns so that the machine's other load falls on each alike; the best
# of the rounds counts. The result bytes of every run are compared with the first. Results go to a
# memory file system where there is one, so that the disk's write-back of the runs before (130 MB
# each on the multiplier) does not fall on the runs after.
# usage: bench/threads.sh BUILD_FOLDER   (BENCH_THREAD_VECTORS, BENCH_THREAD_ROUNDS, BENCH_THREAD_OUT)
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 0
circuits=$(cd "$(dirname "$0")/../.." && pwd)/shared/circuits
work=$build/bench-work/threads
vectors=${BENCH_THREAD_VECTORS:-1000000}
rounds=${BENCH_THREAD_ROUNDS:-5}
gatesim=$build/gatesim
importer=$build/gatesim-import

if [ ! -d "$circuits" ]; then
  echo "bench: threads: no public circuits at $circuits; skipped" >&2
  exit 0
fi
mkdir -p "$work"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
out=$(mktemp -d "${BENCH_THREAD_OUT:-$shm}/gatesim-threads.XXXXXX")
trap 'rm -rf "$out"' EXIT

best() { sort -g | head -n 1; }
run_once() {  # prefix... net threads out -> seconds
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "fail"; return; }
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

echo
echo "| circuit | vectors | one processor (s) | --threads 1 (s) | --threads 2 (s) | 1 / 2 threads | bytes |"
echo "|---|---|---|---|---|---|---|"
for source in epfl/multiplier.blif iscas85/c6288.bench; do
  name=$(basename "$source" | sed 's/\..*//')
  net=$work/$name.txt
  if [ ! -e "$net.in" ] || [ "$(wc -l < "$net.in")" -ne "$vectors" ]; then
    "$importer" -q -o "$net" --vectors "$vectors" --seed 1 "$circuits/$source" || continue
  fi
  one=() t1=() t2=() same=ok
  "$gatesim" "$net" --threads 1 -o "$out/$name.first"
  for round in $(seq "$rounds"); do
    one+=("$(run_once taskset -c 0 "$gatesim" "$net" -o "$out/$name.one")")
    t1+=("$(run_once "$gatesim" "$net" --threads 1 -o "$out/$name.t1")")
    t2+=("$(run_once "$gatesim" "$net" --threads 2 -o "$out/$name.t2")")
    for run in one t1 t2; do cmp -s "$out/$name.first" "$out/$name.$run" || same=differ; done
  done
  b1=$(printf '%s\n' "${one[@]}" | best) bt1=$(printf '%s\n' "${t1[@]}" | best) bt2=$(printf '%s\n' "${t2[@]}" | best)
  ratio=$(awk -v a="$bt1" -v b="$bt2" 'BEGIN { printf "x%.2f", a / b }')
  echo "| $name | $vectors | $b1 | $bt1 | $bt2 | $ratio | $same |"
  rm -f "$out/$name".*
done
exit 0
