#!/usr/bin/env bash
# The Python module beside the command line, on the EPFL multiplier and 1,000,000 random vectors:
# gatesim NET VECTORS -o /dev/null as a user runs it (the whole process, and the run that --stats
# times: compiling, reading, settling, writing), and gatesim.load then Net.run on the same vectors
# held in a numpy array, each round a process of its own; the loads beside gatesim_bench's, also a
# process a round. Rounds alternate so that the machine's other load falls on each alike; the best
# of the rounds counts. The module's results are compared with gatesim's result lines. The loads
# are timed again in rounds of their own, more of them: a load takes one of two times, by whether
# the kernel gives one of its arrays a huge page, in gatesim and the module alike, and the best of
# a few rounds may miss the faster one on one side only.
# usage: bench/python.sh BUILD_FOLDER   (BENCH_PYTHON_VECTORS, BENCH_PYTHON_ROUNDS, BENCH_PYTHON_LOAD_ROUNDS)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd) || exit 0
circuits=$(cd "$here/../.." && pwd)/shared/circuits
work=$build/bench-work/python
vectors=${BENCH_PYTHON_VECTORS:-1000000}
rounds=${BENCH_PYTHON_ROUNDS:-7}
loadRounds=${BENCH_PYTHON_LOAD_ROUNDS:-25}
gatesim=$build/gatesim
python=/usr/bin/python3

if [ ! -d "$circuits" ]; then
  echo "bench: python: no public circuits at $circuits; skipped" >&2
  exit 0
fi
if ! ls "$build"/python/gatesim.*.so > /dev/null 2>&1 || ! "$python" -c "import numpy" 2>/dev/null; then
  echo "bench: python: the module or numpy is missing; skipped" >&2
  exit 0
fi
mkdir -p "$work"
net=$work/multiplier.txt
if [ ! -e "$net.in" ] || [ "$(wc -l < "$net.in")" -ne "$vectors" ]; then
  "$build/gatesim-import" -q -o "$net" --vectors "$vectors" --seed 1 "$circuits/epfl/multiplier.blif" || exit 0
fi
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
expected=$(mktemp "$shm/gatesim-python.XXXXXX")
trap 'rm -f "$expected"' EXIT
"$gatesim" -q "$net" "$net.in" -o "$expected"

best() { sort -g | head -n 1; }
whole=() run=() cliLoad=() benchLoad=() pyLoad=() pyRun=() same=ok
for round in $(seq "$rounds"); do
  start=$(date +%s%N)
  stats=$("$gatesim" -q "$net" "$net.in" -o /dev/null --stats 2>&1 >/dev/null)
  end=$(date +%s%N)
  whole+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }')")
  run+=("$(sed -n 's/.* vectors in \([0-9.]*\) s.*/\1/p' <<< "$stats")")
  cliLoad+=("$(sed -n 's/^gatesim: load \([0-9]*\) ms.*/\1/p' <<< "$stats")")
  benchLoad+=("$("$build/bench/gatesim_bench" load "$net" 1 | sed -n 's/^load_ms=//p')")
  figures=$(PYTHONPATH=$build/python "$python" "$here/python_bench.py" "$net" "$net.in" \
    $([ "$round" -eq 1 ] && echo "$expected"))
  pyLoad+=("$(sed -n 's/^load_ms=//p' <<< "$figures")")
  pyRun+=("$(sed -n 's/^run_s=//p' <<< "$figures")")
  if [ "$round" -eq 1 ]; then same=$(sed -n 's/^same=//p' <<< "$figures"); fi
done
for round in $(seq "$loadRounds"); do
  benchLoad+=("$("$build/bench/gatesim_bench" load "$net" 1 | sed -n 's/^load_ms=//p')")
  pyLoad+=("$(PYTHONPATH=$build/python "$python" "$here/python_bench.py" "$net" | sed -n 's/^load_ms=//p')")
done
bw=$(printf '%s\n' "${whole[@]}" | best) br=$(printf '%s\n' "${run[@]}" | best)
bcl=$(printf '%s\n' "${cliLoad[@]}" | best) bbl=$(printf '%s\n' "${benchLoad[@]}" | best)
bpl=$(printf '%s\n' "${pyLoad[@]}" | best) bpr=$(printf '%s\n' "${pyRun[@]}" | best)
echo
echo "| EPFL multiplier, $vectors vectors | gatesim -o /dev/null s | its run s (--stats) | Net.run s (x whole, x run) | gatesim_bench load ms | gatesim's load ms (--stats) | gatesim.load ms (x bench) | results |"
echo "|---|---|---|---|---|---|---|---|"
echo "| best of $rounds, loads of $((rounds + loadRounds)) | $bw | $br | $bpr ($(awk -v a="$bpr" -v b="$bw" 'BEGIN { printf "x%.2f", a / b }'), $(awk -v a="$bpr" -v b="$br" 'BEGIN { printf "x%.2f", a / b }')) | $bbl | $bcl | $bpl ($(awk -v a="$bpl" -v b="$bbl" 'BEGIN { printf "x%.2f", a / b }')) | $same |"
exit 0
