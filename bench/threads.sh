#!/usr/bin/env bash
# The thread counts side by side: gatesim on the command line with --threads 1 and 2, and on one
# processor (taskset), run in turns so that the machine's other load falls on each alike; the best
# of the rounds counts. The result bytes of every run are compared with the first.
# usage: bench/threads.sh BUILD_FOLDER   (BENCH_THREAD_VECTORS, BENCH_THREAD_ROUNDS)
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
  "$gatesim" "$net" --threads 1 -o "$work/$name.first"
  for round in $(seq "$rounds"); do
    one+=("$(run_once taskset -c 0 "$gatesim" "$net" -o "$work/$name.one")")
    t1+=("$(run_once "$gatesim" "$net" --threads 1 -o "$work/$name.t1")")
    t2+=("$(run_once "$gatesim" "$net" --threads 2 -o "$work/$name.t2")")
    for out in one t1 t2; do cmp -s "$work/$name.first" "$work/$name.$out" || same=differ; done
  done
  b1=$(printf '%s\n' "${one[@]}" | best) bt1=$(printf '%s\n' "${t1[@]}" | best) bt2=$(printf '%s\n' "${t2[@]}" | best)
  ratio=$(awk -v a="$bt1" -v b="$bt2" 'BEGIN { printf "x%.2f", a / b }')
  echo "| $name | $vectors | $b1 | $bt1 | $bt2 | $ratio | $same |"
  rm -f "$work/$name.one" "$work/$name.t1" "$work/$name.t2"
done
exit 0
