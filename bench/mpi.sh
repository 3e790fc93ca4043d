#!/usr/bin/env bash
# gatesim-mpi side by side: mpirun -n 1 against -n 2 on the EPFL multiplier with 1,000,000 vectors,
# in turns, the best of the rounds counting, every result compared byte for byte with gatesim's.
# Then the million-gate net (bench-work/random1m, made by run.sh or here) on 1, 2 and 4 ranks with
# 20,000 vectors: the slowest rank's load and the run with the program's build, as --stats reports
# them. Results go to a memory file system where there is one.
# usage: bench/mpi.sh BUILD_FOLDER   (BENCH_MPI_VECTORS, BENCH_MPI_ROUNDS, BENCH_MPI_OUT)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd) || exit 0
circuits=$(cd "$here/../.." && pwd)/shared/circuits
work=$build/bench-work/mpi
vectors=${BENCH_MPI_VECTORS:-1000000}
rounds=${BENCH_MPI_ROUNDS:-5}
gatesim=$build/gatesim
mpi=$build/gatesim-mpi

if [ ! -x "$mpi" ] || ! command -v mpirun >/dev/null; then
  echo "bench: mpi: gatesim-mpi or mpirun is missing; skipped" >&2
  exit 0
fi
if [ ! -d "$circuits" ]; then
  echo "bench: mpi: no public circuits at $circuits; skipped" >&2
  exit 0
fi
# hwloc's OpenGL probe would connect to every X server on the machine.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 HWLOC_COMPONENTS=-gl
run=(mpirun --oversubscribe --mca btl self,vader)
mkdir -p "$work"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
out=$(mktemp -d "${BENCH_MPI_OUT:-$shm}/gatesim-mpi.XXXXXX")
trap 'rm -rf "$out"' EXIT

best() { sort -g | head -n 1; }
# Wall seconds of the whole job, mpirun's start included, and the run's seconds from --stats.
timed() {  # name command... -> "wall run", the --stats line left in $out/name.stats
  local name=$1 start end
  shift
  start=$(date +%s%N)
  "$@" --stats > /dev/null 2> "$out/$name.stats" || { echo "fail fail"; return; }
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" -v r="$(sed -n 's/.* vectors in \([0-9.]*\) s.*/\1/p' "$out/$name.stats")" \
    'BEGIN { printf "%.4f %s\n", (b - a) / 1e9, r }'
}

net=$work/multiplier.txt
if [ ! -e "$net.in" ] || [ "$(wc -l < "$net.in")" -ne "$vectors" ]; then
  "$build/gatesim-import" -q -o "$net" --vectors "$vectors" --seed 1 "$circuits/epfl/multiplier.blif" || exit 0
fi
"$gatesim" "$net" "$net.in" -o "$out/expected"
n1=() n2=() free=() e1=() e2=() same=same
fa=$here/../examples/fa.txt
for round in $(seq "$rounds"); do
  # What a job costs that has almost nothing to do: mpirun's start, MPI's and the end.
  e1+=("$(timed e1 "${run[@]}" -n 1 "$mpi" "$fa" "$fa.in" -o "$out/e1")")
  e2+=("$(timed e2 "${run[@]}" -n 2 "$mpi" "$fa" "$fa.in" -o "$out/e2")")
  n1+=("$(timed n1 "${run[@]}" -n 1 "$mpi" "$net" "$net.in" -o "$out/n1")")
  n2+=("$(timed n2 "${run[@]}" -n 2 "$mpi" "$net" "$net.in" -o "$out/n2")")
  free+=("$(timed free "${run[@]}" -n 1 --bind-to none "$mpi" "$net" "$net.in" -o "$out/free")")
  for name in n1 n2 free; do cmp -s "$out/expected" "$out/$name" || same=differ; done
done
column() { printf '%s\n' "$@" | cut -d' ' -f"$field" | best; }
field=1; w1=$(column "${n1[@]}") w2=$(column "${n2[@]}") wf=$(column "${free[@]}")
ew1=$(column "${e1[@]}") ew2=$(column "${e2[@]}")
field=2; r1=$(column "${n1[@]}") r2=$(column "${n2[@]}") rf=$(column "${free[@]}")
ratio=$(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "x%.2f", a / b }')
echo
echo "| circuit | vectors | -n 1 s (run s) | -n 2 s (run s) | -n 1 / -n 2 | -n 1 --bind-to none s (run s) | 8-vector job -n 1 / -n 2 s | bytes |"
echo "|---|---|---|---|---|---|---|---|"
echo "| multiplier | $vectors | $w1 ($r1) | $w2 ($r2) | $ratio | $wf ($rf) | $ew1 / $ew2 | $same |"
rm -f "$out"/n1 "$out"/n2 "$out"/free "$out"/expected

# The million-gate net: every rank loads it whole, so its load is paid once per rank.
big=$build/bench-work/random1m/random1m.txt
if [ ! -e "$big" ]; then
  big=$work/random1m.txt
  [ -e "$big" ] || python3 -c "import sys; sys.path.insert(0, '$here'); import gen_circuits; gen_circuits.random_net('$work', 20000)" > /dev/null || exit 0
fi
# More lines than the one-pass engine takes, so that every rank builds the program.
if [ "$(wc -l < "$big.in")" -lt 20000 ]; then
  python3 -c "import sys; sys.path.insert(0, '$here'); import gen_circuits; gen_circuits.write_vectors('$out/big.in', 128, 20000, 6)" || exit 0
else
  head -n 20000 "$big.in" > "$out/big.in"
fi
echo
echo "| net | ranks | slowest load ms (best of $rounds) | run s of 20,000 vectors, the program's build included | each rank's peak MB |"
echo "|---|---|---|---|---|"
peaker=()
[ -x /usr/bin/time ] && peaker=(/usr/bin/time -f '%M' -a -o "$out/peak")
for ranks in 1 2 4; do
  loads=() runs=() peak=0
  for round in $(seq "$rounds"); do
    "${run[@]}" -n "$ranks" "${peaker[@]}" "$mpi" "$big" "$out/big.in" -o "$out/big.out" \
      --stats > /dev/null 2> "$out/big.stats" || continue
    loads+=("$(sed -n 's/.*load \([0-9]*\) ms.*/\1/p' "$out/big.stats")")
    runs+=("$(sed -n 's/.* vectors in \([0-9.]*\) s.*/\1/p' "$out/big.stats")")
  done
  [ -e "$out/peak" ] && peak=$(sort -g "$out/peak" | tail -n 1) && rm -f "$out/peak"
  echo "| random1m | $ranks | $(printf '%s\n' "${loads[@]}" | best) | $(printf '%s\n' "${runs[@]}" | best) | $(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }') |"
done
exit 0
