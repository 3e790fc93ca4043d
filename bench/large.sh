#!/usr/bin/env bash
# Large nets: random nets of 1, 4 and 16 million gates from the generator of random1m, generated into
# the bench work folder (never stored), and for each the load, the read+split of its lines, the
# program's build, and whole command-line runs for 1, 256, 2,000 and 100,000 vectors with their peak
# memory; then the runs of 2,000 vectors, which the one-pass engine takes, on 1, 2, 4 and 8 threads.
# Runs of one size are taken in turns, the best of the rounds counting.
# usage: bench/large.sh BUILD_FOLDER   (BENCH_LARGE_SIZES="1 4 16" in millions, BENCH_LARGE_ROUNDS)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(cd "${1:-build}" && pwd) || exit 0
work=$build/bench-work/large
sizes=${BENCH_LARGE_SIZES:-1 4 16}
rounds=${BENCH_LARGE_ROUNDS:-3}
bench=$build/bench/gatesim_bench
gatesim=$build/gatesim
mkdir -p "$work"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
out=$(mktemp -d "$shm/gatesim-large.XXXXXX")
trap 'rm -rf "$out"' EXIT

best() { sort -g | head -n 1; }
field() { sed -n "s/^$1=//p"; }
# Seconds and peak kilobytes of one run, "S KB".
timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }

echo
echo "| net | gates | file MB | load ms (ns/gate) | read+split ms (load x) | build ms (ns/gate, load x) | run 1 s (load x) | run 256 s (load x) | run 2k s (load x) | run 100k s (load x) | peak MB 1 / 2k / 100k (B/gate) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
threads_rows=()
for millions in $sizes; do
  name=random${millions}m
  gates=$((millions * 1000000))
  net=$(large_net "$work" "$millions") || continue
  [ -s "$net.2000" ] || head -n 2000 "$net.in" > "$net.2000"
  load=() lines=() build=() r1=() r256=() r2k=() r100k=() m1=() m2k=() m100k=() t1=() t2=() t4=() t8=()
  for round in $(seq "$rounds"); do
    load+=("$("$bench" load "$net" 1 | field load_ms)")
    lines+=("$("$bench" lines "$net" 1 | field lines_ms)")
    build+=("$("$bench" compiled "$net" "$net.1" 1 | field compile_ms)")
    read -r s kb <<< "$(timed "$gatesim" "$net" "$net.1" -o "$out/r")"; r1+=("$s"); m1+=("$kb")
    read -r s kb <<< "$(timed "$gatesim" "$net" "$net.256" -o "$out/r")"; r256+=("$s")
    read -r s kb <<< "$(timed "$gatesim" "$net" "$net.2000" -o "$out/r")"; r2k+=("$s"); m2k+=("$kb")
    for t in 1 2 4 8; do
      read -r s kb <<< "$(timed "$gatesim" --threads "$t" "$net" "$net.2000" -o "$out/r")"
      case $t in 1) t1+=("$s") ;; 2) t2+=("$s") ;; 4) t4+=("$s") ;; 8) t8+=("$s") ;; esac
    done
    read -r s kb <<< "$(timed "$gatesim" "$net" "$net.in" -o "$out/r")"; r100k+=("$s"); m100k+=("$kb")
  done
  bl=$(printf '%s\n' "${load[@]}" | best) bs=$(printf '%s\n' "${lines[@]}" | best) bb=$(printf '%s\n' "${build[@]}" | best)
  b1=$(printf '%s\n' "${r1[@]}" | best) b256=$(printf '%s\n' "${r256[@]}" | best) b100k=$(printf '%s\n' "${r100k[@]}" | best)
  b2k=$(printf '%s\n' "${r2k[@]}" | best)
  p1=$(printf '%s\n' "${m1[@]}" | sort -g | tail -n 1) p100k=$(printf '%s\n' "${m100k[@]}" | sort -g | tail -n 1)
  p2k=$(printf '%s\n' "${m2k[@]}" | sort -g | tail -n 1)
  size=$(stat -c %s "$net")
  awk -v n="$name" -v g="$gates" -v size="$size" -v l="$bl" -v s="$bs" -v b="$bb" -v r1="$b1" -v r256="$b256" \
      -v r2k="$b2k" -v r100k="$b100k" -v p1="$p1" -v p2k="$p2k" -v p100k="$p100k" 'BEGIN {
    printf "| %s | %d | %.0f | %.0f (%.0f) | %.0f (x%.2f) | %.0f (%.0f, x%.2f) | %.2f (x%.2f) | %.2f (x%.2f) | %.2f (x%.2f) | %.2f (x%.2f) | %.0f / %.0f / %.0f (%.0f) |\n",
      n, g, size / 1e6, l, l * 1e6 / g, s, l / s, b, b * 1e6 / g, b / l, r1, r1 * 1000 / l, r256, r256 * 1000 / l,
      r2k, r2k * 1000 / l, r100k, r100k * 1000 / l, p1 / 1024, p2k / 1024, p100k / 1024, p100k * 1024 / g }'
  threads_rows+=("$(awk -v n="$name" -v l="$bl" -v t1="$(printf '%s\n' "${t1[@]}" | best)" \
      -v t2="$(printf '%s\n' "${t2[@]}" | best)" -v t4="$(printf '%s\n' "${t4[@]}" | best)" \
      -v t8="$(printf '%s\n' "${t8[@]}" | best)" 'BEGIN {
    printf "| %s | %.0f | %.2f (x%.2f) | %.2f (x%.2f) | %.2f (x%.2f) | %.2f (x%.2f) |",
      n, l, t1, t1 * 1000 / l, t2, t2 * 1000 / l, t4, t4 * 1000 / l, t8, t8 * 1000 / l }')")
done
echo
echo "| net | load ms | run 2k, --threads 1 s (load x) | 2 | 4 | 8 |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${threads_rows[@]}"
exit 0
