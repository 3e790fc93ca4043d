#!/usr/bin/env bash
# A test table against the same vectors as a vector file: the EPFL multiplier imported with
# 1,000,000 random vectors, its results turned into a table of hexadecimal buses with
# --format test --bus, and gatesim --test on that table timed against gatesim on the vector file,
# in turns, the best of the rounds counting. The peak memory of tables of a tenth and of all the
# rows shows whether it grows with them.
# usage: bench/tables.sh BUILD_FOLDER   (BENCH_TABLE_ROWS, BENCH_TABLE_ROUNDS)
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 0
circuits=$(cd "$(dirname "$0")/../.." && pwd)/shared/circuits
work=$build/bench-work/tables
rows=${BENCH_TABLE_ROWS:-1000000}
rounds=${BENCH_TABLE_ROUNDS:-5}
gatesim=$build/gatesim
importer=$build/gatesim-import

if [ ! -d "$circuits" ]; then
  echo "bench: tables: no public circuits at $circuits; skipped" >&2
  exit 0
fi
mkdir -p "$work"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
out=$(mktemp -d "$shm/gatesim-tables.XXXXXX")
trap 'rm -rf "$out"' EXIT

net=$work/multiplier.txt
if [ ! -e "$net.in" ] || [ "$(wc -l < "$net.in")" -ne "$rows" ]; then
  "$importer" -q -o "$net" --vectors "$rows" --seed 1 "$circuits/epfl/multiplier.blif" || exit 0
  rm -f "$work/multiplier.test"
fi
if [ ! -e "$work/multiplier.test" ]; then
  "$gatesim" "$net" --format test --bus -o "$work/multiplier.test" || exit 0
fi
tenth=$((rows / 10))
head -n $((tenth + 2)) "$work/multiplier.test" > "$work/tenth.test"

best() { sort -g | head -n 1; }
# prefix... -> "seconds peak_kb", or "fail"
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$out/rss" "$@" > "$out/stdout" 2>/dev/null
  local status=$?
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" -v kb="$(tail -n 1 "$out/rss")" 'BEGIN { printf "%.4f %s\n", (b - a) / 1e9, kb }'
  return $status
}

vectorTimes=() tableTimes=() vectorPeak=0 tablePeak=0 passed=ok
for round in $(seq "$rounds"); do
  read -r seconds kb < <(measure "$gatesim" "$net" -o "$out/results.txt")
  vectorTimes+=("$seconds"); vectorPeak=$kb
  read -r seconds kb < <(measure "$gatesim" "$net" --test "$work/multiplier.test")
  tableTimes+=("$seconds"); tablePeak=$kb
  [ "$(cat "$out/stdout")" = "$rows passed, 0 failed" ] || passed="$(tail -n 1 "$out/stdout")"
done
read -r _ tenthPeak < <(measure "$gatesim" "$net" --test "$work/tenth.test")
vectors=$(printf '%s\n' "${vectorTimes[@]}" | best)
table=$(printf '%s\n' "${tableTimes[@]}" | best)
ratio=$(awk -v a="$table" -v b="$vectors" 'BEGIN { printf "x%.2f", a / b }')

echo
echo "| circuit | rows | vector file (s) | test table (s) | table / vectors | peak KB: vectors, table of $tenth rows, of $rows | rows |"
echo "|---|---|---|---|---|---|---|"
echo "| multiplier | $rows | $vectors | $table | $ratio | $vectorPeak, $tenthPeak, $tablePeak | $passed |"
exit 0
