#!/usr/bin/env bash
# The speed targets in one table, a row each, every row's commands run side by side in turns
# (rounds interleaved, medians counting), pinned with taskset, with the machine's load average
# before and after:
#   1. gatesim NET VEC -o OUT against cat VEC > copy, EPFL multiplier and ISCAS c6288, at the
#      default thread count and at 8;
#   2. the multiplier on more vectors, --threads 2, 4 and 8 against 1: whole runs, the run alone
#      (-o /dev/null, --stats) and the CPU time of the whole runs;
#   3. the same on c6288;
#   4. c7552 against its Verilator model end to end, the model's build apart;
#   5. the evaluation kernel on one processor (gatesim_bench kernel) against ABC's sim on the same
#      AIG (gatesim-export's Verilog, mapped by Yosys), with instructions per operation (callgrind);
#   6. a few thousand lines on a large random net (large.sh's) against its load.
# A row whose tool or circuits are missing says why. Results go to /dev/shm where there is one.
# usage: bench/speed_table.sh BUILD_FOLDER
#   (BENCH_SPEED_VECTORS 1000000, BENCH_SPEED_LONG_VECTORS 4000000, BENCH_SPEED_ROUNDS 7,
#    BENCH_SPEED_CPUS 0-7, BENCH_SPEED_KERNEL_PATTERNS 1000000, BENCH_SPEED_CALLGRIND 1,
#    BENCH_SPEED_LARGE 16 (millions of gates, 0 skips the row), BENCH_SPEED_LARGE_LINES 2000,
#    BENCH_SPEED_LARGE_ROUNDS 3, BENCH_VERILATOR_LIMIT 600, BENCH_JOBS 2, BENCH_ABC berkeley-abc)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(cd "${1:-build}" && pwd) || exit 0
work=$build/bench-work/speed
vectors=${BENCH_SPEED_VECTORS:-1000000}
longVectors=${BENCH_SPEED_LONG_VECTORS:-4000000}
rounds=${BENCH_SPEED_ROUNDS:-7}
cpus=${BENCH_SPEED_CPUS:-0-7}
patterns=${BENCH_SPEED_KERNEL_PATTERNS:-1000000}
callgrind=${BENCH_SPEED_CALLGRIND:-1}
largeMillions=${BENCH_SPEED_LARGE:-16}
largeLines=${BENCH_SPEED_LARGE_LINES:-2000}
largeRounds=${BENCH_SPEED_LARGE_ROUNDS:-3}
verilatorLimit=${BENCH_VERILATOR_LIMIT:-600}
jobs=${BENCH_JOBS:-2}
abcTool=${BENCH_ABC:-berkeley-abc}
gatesim=$build/gatesim
bench=$build/bench/gatesim_bench
# The kernel's processor: the first of the set.
one=$(echo "$cpus" | sed 's/[-,].*//')

if [ ! -x "$gatesim" ] || [ ! -x "$bench" ]; then
  echo "bench: speed table: the programs are not built in $build; skipped" >&2
  exit 0
fi
install_peers
mkdir -p "$work"
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
out=$(mktemp -d "$shm/gatesim-speed.XXXXXX")
trap 'rm -rf "$out"' EXIT

# Every timed run goes through measure LABEL COMMAND...: its wall seconds, its CPU seconds (user and
# system) and, from a --stats line, the run's own seconds are kept under LABEL. It runs on $cpus
# (cpus=N measure ... for another set).
declare -A wall=() cpu=() alone=() failed=()
measure() {
  local label=$1 start end
  shift
  start=$(now_ns)
  if ! /usr/bin/time -f '%U %S' -o "$out/time" taskset -c "$cpus" "$@" > "$out/stdout" 2> "$out/stderr"; then
    failed[$label]=1
    return
  fi
  end=$(now_ns)
  wall[$label]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') "
  cpu[$label]+="$(awk '{ s = $1 + $2 } END { printf "%.2f", s }' "$out/time") "
  local seconds
  seconds=$(sed -n 's/.* vectors in \([0-9.]*\) s,.*/\1/p' "$out/stderr")
  [ -n "$seconds" ] && alone[$label]+="$seconds "
}
# The median of a label's figures, or "fail" once one of its runs failed.
med() {  # med ARRAY LABEL
  local -n figures=$1
  [ -n "${failed[$2]:-}" ] && { echo fail; return; }
  printf '%s\n' ${figures[$2]:-} | median
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }'; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

loadBefore=$(loadavg)
startedAt=$(date -u '+%Y-%m-%d %H:%M UTC')
rows=()
row() { rows+=("| $1 | $2 | $3 | $4 |"); }

# Rows 1 to 3: the public circuits, all their runs in the same turns.
# The one-million-vector imports are threads.sh's own.
multiplier=$build/bench-work/threads/multiplier.txt
c6288=$build/bench-work/threads/c6288.txt
mkdir -p "$build/bench-work/threads"
long=$work/multiplier-long.txt
public=yes
for spec in "epfl/multiplier.blif $multiplier $vectors" "iscas85/c6288.bench $c6288 $vectors" \
    "epfl/multiplier.blif $long $longVectors"; do
  read -r source net count <<< "$spec"
  import_public "$build" "$source" "$net" "$count" || { public=; break; }
done
counts="1 2 4 8"
same=same
if [ -n "$public" ]; then
  echo "bench: speed table: rows 1 to 3, $rounds rounds" >&2
  # Every run's bytes against a first run on one thread.
  "$gatesim" "$multiplier" --threads 1 -o "$out/multiplier.first"
  "$gatesim" "$c6288" --threads 1 -o "$out/c6288.first"
  "$gatesim" "$long" --threads 1 -o "$out/long.first"
  # A result file is removed before the next run, so that freeing its pages (half a gigabyte on the
  # long file) falls on no run's time.
  check() { cmp -s "$out/$1.first" "$out/$2" || same="differ ($1)"; rm -f "$out/$2"; }
  for round in $(seq "$rounds"); do
    for name in multiplier c6288; do
      net=$build/bench-work/threads/$name.txt
      measure "copy.$name" sh -c 'cat "$0" > "$1"' "$net.in" "$out/copy"; rm -f "$out/copy"
      measure "default.$name" "$gatesim" "$net" -o "$out/r"; check "$name" r
      measure "eight.$name" "$gatesim" "$net" --threads 8 -o "$out/r"; check "$name" r
    done
    for t in $counts; do
      measure "long.$t" "$gatesim" "$long" --threads "$t" -o "$out/r"; check long r
      measure "longalone.$t" "$gatesim" "$long" --threads "$t" -o /dev/null --stats
      measure "c6288.$t" "$gatesim" "$c6288" --threads "$t" -o "$out/r"; check c6288 r
      measure "c6288alone.$t" "$gatesim" "$c6288" --threads "$t" -o /dev/null --stats
    done
  done
  rm -f "$out"/*.first
  defaultThreads=$(taskset -c "$cpus" nproc)
  for name in multiplier c6288; do
    c=$(med wall "copy.$name") d=$(med wall "default.$name") e=$(med wall "eight.$name")
    row "\`gatesim NET VEC -o OUT\` against \`cat VEC > copy\`, $name, $vectors vectors" \
      "copy $c; default ($defaultThreads threads) $d; --threads 8 $e" \
      "x$(ratio "$d" "$c") / x$(ratio "$e" "$c")" "≤ x1.5"
  done
  threadRow() {  # threadRow TITLE WHOLE_PREFIX ALONE_PREFIX TARGET
    local figures="" gains="" alones="" w1 a1 t w a
    w1=$(med wall "$2.1") a1=$(med alone "$3.1")
    for t in $counts; do
      w=$(med wall "$2.$t") a=$(med alone "$3.$t")
      figures+="$t: $w s ($a s alone, CPU $(med cpu "$2.$t") s); "
      [ "$t" = 1 ] && continue
      gains+="x$(ratio "$w1" "$w") / "
      alones+="x$(ratio "$a1" "$a") / "
    done
    row "$1" "${figures%; }" "whole ${gains% / }; alone ${alones% / }" "$4"
  }
  threadRow "multiplier, $longVectors vectors, \`--threads\` 2 / 4 / 8 against 1" long longalone "x1.5 / x3 / x6"
  threadRow "c6288, $vectors vectors, \`--threads\` 2 / 4 / 8 against 1" c6288 c6288alone \
    "never slower with more threads; ≥ x2 at 4"
else
  why="skipped: no public circuits at $bench_circuits (or the import failed)"
  row "\`gatesim NET VEC -o OUT\` against \`cat VEC > copy\`" "$why" "-" "≤ x1.5"
  row "multiplier, \`--threads\` 2 / 4 / 8 against 1" "$why" "-" "x1.5 / x3 / x6"
  row "c6288, \`--threads\` 2 / 4 / 8 against 1" "$why" "-" "never slower with more threads; ≥ x2 at 4"
fi

# Row 4: c7552 against its Verilator model, both reading VEC and writing the same CR LF lines.
verilatorRow() {
  local title="c7552 against Verilator end to end, $vectors vectors"
  local net=$work/c7552.txt export=$work/c7552-verilog
  command -v verilator >/dev/null || { row "$title" "skipped: verilator not installed" "-" "≥ x10"; return; }
  import_public "$build" iscas85/c7552.bench "$net" "$vectors" ||
    { row "$title" "skipped: no public circuits at $bench_circuits" "-" "≥ x10"; return; }
  "$build/bench/verilog_export" "$net" "$export" > "$out/export.txt" 2>&1 ||
    { row "$title" "skipped: not exported: $(sed -n 's/^why=//p' "$out/export.txt")" "-" "≥ x10"; return; }
  local inputs outputs start built
  inputs=$(sed -n 's/^inputs=//p' "$out/export.txt")
  outputs=$(sed -n 's/^outputs=//p' "$out/export.txt")
  echo "bench: speed table: building c7552's Verilator model" >&2
  start=$(now_ns)
  build_verilator_model "$export" "$inputs" "$outputs" "$jobs" "$verilatorLimit" > "$work/c7552-verilator.log" ||
    { row "$title" "skipped: the model did not build within $verilatorLimit s (see $work/c7552-verilator.log)" "-" "≥ x10"; return; }
  built=$(seconds_since "$start" | awk '{ printf "%.1f", $1 }')
  local harness=$export/verilator/harness bytes=same
  echo "bench: speed table: row 4, $rounds rounds" >&2
  for round in $(seq "$rounds"); do
    measure verilator "$harness" "$net.in" "$out/verilator" "$vectors"
    measure c7552.default "$gatesim" "$net" -o "$out/r" --crlf
    cmp -s "$out/r" "$out/verilator" || bytes=differ
    rm -f "$out/r"
    measure c7552.one "$gatesim" "$net" --threads 1 -o "$out/r" --crlf
    cmp -s "$out/r" "$out/verilator" || bytes=differ
    rm -f "$out/r" "$out/verilator"
  done
  local v d o
  v=$(med wall verilator) d=$(med wall c7552.default) o=$(med wall c7552.one)
  row "$title" "Verilator $v (build $built s apart); gatesim default $d, --threads 1 $o; bytes $bytes" \
    "x$(ratio "$v" "$d") / x$(ratio "$v" "$o") (one thread)" "≥ x10"
}
verilatorRow

# Row 5: the kernel alone on one processor against ABC's simulation of the same AIG.
kernelRow() {
  local title="evaluation kernel, one processor, multiplier, $patterns patterns"
  local net=$multiplier
  [ -e "$net" ] || import_public "$build" epfl/multiplier.blif "$net" "$vectors" ||
    { row "$title" "skipped: no public circuits at $bench_circuits" "-" "≤ 5 instructions per operation per 256 lanes; ≥ x2.5 ABC"; return; }
  local abc="" aig=$work/multiplier.aig nodes=""
  if ! command -v "$abcTool" >/dev/null; then
    abc="ABC not available"
  elif ! command -v yosys >/dev/null || [ ! -x "$build/gatesim-export" ]; then
    abc="ABC not available: no yosys or gatesim-export to write the AIG"
  else
    # The AIG of the net gatesim runs: its own Verilog, mapped to and and not gates, nothing optimized.
    "$build/gatesim-export" -o "$work/multiplier.v" "$net" &&
      yosys -q -p "read_verilog $work/multiplier.v; hierarchy -auto-top; flatten; aigmap; write_aiger $aig" \
        > "$out/yosys.txt" 2>&1 ||
      abc="ABC not available: the AIG could not be written ($(tail -n 1 "$out/yosys.txt" 2>/dev/null))"
    [ -z "$abc" ] && nodes=$("$abcTool" -c "read_aiger $aig; print_stats" 2>/dev/null | sed -n 's/.* and = *\([0-9]*\).*/\1/p')
    [ -z "$abc" ] && [ -z "$nodes" ] && abc="ABC not available: it could not read the AIG"
  fi
  # ABC's patterns are 32 bits a word; its time is that of a process minus one that only reads.
  local words=$(((patterns + 31) / 32))
  local simulate="read_aiger $aig; strash; sim -n -m -F 1 -W $words" read="read_aiger $aig; strash"
  echo "bench: speed table: row 5, $rounds rounds" >&2
  local kernel=() laneOps=() abcOwn=() round
  for round in $(seq "$rounds"); do
    taskset -c "$one" "$bench" kernel "$net" "$patterns" > "$out/kernel.txt"
    kernel+=("$(sed -n 's/^kernel_seconds=//p' "$out/kernel.txt")")
    laneOps+=("$(sed -n 's/^kernel_lane_ops_per_second=//p' "$out/kernel.txt")")
    if [ -z "$abc" ]; then
      cpus=$one measure abc.sim "$abcTool" -c "$simulate"
      abcOwn+=("$(sed -n 's/.*did not assert the outputs\. *Time = *\([0-9.]*\) sec.*/\1/p' "$out/stdout" | head -n 1)")
      cpus=$one measure abc.read "$abcTool" -c "$read"
    fi
  done
  local operations k
  operations=$(taskset -c "$one" "$bench" kernel "$net" 256 | sed -n 's/^operations=//p')
  k=$(printf '%s\n' "${kernel[@]}" | median)
  # Instructions of the kernel: a run of P patterns against one of none, over operations times batches.
  local perOp="" abcPerNode="" small=65536
  if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
    instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'; }
    local full empty
    full=$(instructions "$bench" kernel "$net" "$small") empty=$(instructions "$bench" kernel "$net" 0)
    perOp=$(awk -v a="$full" -v b="$empty" -v ops="$operations" -v n="$small" \
      'BEGIN { if (a > b && ops > 0) printf "%.1f", (a - b) / (ops * n / 256) }')
    if [ -z "$abc" ]; then
      full=$(instructions "$abcTool" -c "read_aiger $aig; strash; sim -n -m -F 1 -W $((small / 32))")
      empty=$(instructions "$abcTool" -c "$read")
      abcPerNode=$(awk -v a="$full" -v b="$empty" -v nodes="$nodes" -v n="$small" \
        'BEGIN { if (a > b && nodes > 0) printf "%.1f", (a - b) / (nodes * n / 256) }')
    fi
  fi
  local measured="gatesim $k s, $operations operations, $(printf '%s\n' "${laneOps[@]}" | median) lane operations/s"
  [ -n "$nodes" ] && measured+=", $(awk -v n="$nodes" -v p="$patterns" -v s="$k" 'BEGIN { printf "%.3g", n * p / s }') AIG nodes/s"
  [ -n "$perOp" ] && measured+=", $perOp instructions per operation per 256 lanes"
  local figure="-"
  if [ -z "$abc" ]; then
    local s r
    s=$(med wall abc.sim) r=$(med wall abc.read)
    local a
    a=$(awk -v s="$s" -v r="$r" 'BEGIN { printf "%.4f", s - r }')
    measured+="; ABC sim -n on $nodes AIG nodes $a s (process $s less reading $r; its own figure $(printf '%s\n' "${abcOwn[@]}" | median) s)"
    measured+=", $(awk -v n="$nodes" -v p="$patterns" -v s="$a" 'BEGIN { if (s > 0) printf "%.3g", n * p / s }') AIG nodes/s"
    [ -n "$abcPerNode" ] && measured+=", $abcPerNode instructions per AIG node per 256 lanes"
    figure="x$(ratio "$a" "$k") ABC"
  else
    measured+="; $abc"
  fi
  row "$title" "$measured" "$figure" "≤ 5 instructions per operation per 256 lanes; ≥ x2.5 ABC"
}
kernelRow

# Row 6: a short vector file on a large net, against the net's load.
largeRow() {
  local title="$largeLines lines on a ${largeMillions}M-gate random net against its load"
  [ "$largeMillions" = 0 ] && { row "$largeLines lines on a large random net against its load" "skipped: BENCH_SPEED_LARGE=0" "-" "≤ x1.3"; return; }
  local net
  net=$(large_net "$build/bench-work/large" "$largeMillions") ||
    { row "$title" "skipped: the net could not be generated" "-" "≤ x1.3"; return; }
  [ -e "$net.$largeLines" ] && [ "$(wc -l < "$net.$largeLines")" = "$largeLines" ] || head -n "$largeLines" "$net.in" > "$net.$largeLines"
  echo "bench: speed table: row 6, $largeRounds rounds" >&2
  local load=() engine round
  for round in $(seq "$largeRounds"); do
    load+=("$(taskset -c "$cpus" "$bench" load "$net" 1 | sed -n 's/^load_ms=//p')")
    measure large "$gatesim" "$net" "$net.$largeLines" -o "$out/r" --stats
    engine=$(sed -n 's/.*; engine \([^;]*\);.*/\1/p' "$out/stderr")
    rm -f "$out/r"
  done
  local l w
  l=$(printf '%s\n' "${load[@]}" | median | awk '{ printf "%.3f", $1 / 1000 }')
  w=$(med wall large)
  row "$title" "load $l s; whole run $w s (run alone $(med alone large) s, CPU $(med cpu large) s, engine $engine)" \
    "x$(ratio "$w" "$l")" "≤ x1.3"
}
largeRow

echo
echo "Speed targets, started $startedAt, $(nproc) processors ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)), pinned to $cpus (the kernel to $one), $rounds rounds in turns (row 6: $largeRounds), medians in seconds; load average $loadBefore before, $(loadavg) after; result bytes of rows 1 to 3 against one thread: $same."
echo
echo "| measure | medians | measured | target |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit 0
