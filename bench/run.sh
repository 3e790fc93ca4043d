#!/usr/bin/env bash
# make bench: generates the benchmark circuits, measures gatesim and two peer simulators on them
# side by side and prints one table. It reports; it never fails a build.
# usage: bench/run.sh BUILD_FOLDER
# Knobs (environment): BENCH_SMALL_VECTORS (adder, multiplier), BENCH_LARGE_VECTORS (the two big
# nets), BENCH_REFERENCE_SECONDS, BENCH_JOBS, BENCH_VERILATOR_LIMIT (seconds for one model build),
# BENCH_VERILATOR_MAX_GATES (larger flat nets are cut into part models), BENCH_VERILATOR_PART_GATES,
# BENCH_VERILATOR_PARTS_LIMIT (seconds for all of them), BENCH_VERILATOR_PARTS_VECTORS, BENCH_ICARUS_LIMIT
# (seconds for its compile and run), BENCH_ICARUS_VECTORS, BENCH_CIRCUITS (a subset, by name).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(cd "${1:-build}" && pwd) || { echo "bench: no build folder ${1:-build}" >&2; exit 0; }
work=$build/bench-work
small=${BENCH_SMALL_VECTORS:-1000000}
large=${BENCH_LARGE_VECTORS:-100000}
referenceSeconds=${BENCH_REFERENCE_SECONDS:-5}
jobs=${BENCH_JOBS:-2}
verilatorLimit=${BENCH_VERILATOR_LIMIT:-600}
# Verilator 5.006's front end grows about with the square of a flat net's gates (113 s at 100,000
# random gates, 604 s at 200,000): a larger flat net is cut into parts of consecutive gates, each
# a model of its own, which one harness runs in turn.
verilatorMaxGates=${BENCH_VERILATOR_MAX_GATES:-200000}
verilatorPartGates=${BENCH_VERILATOR_PART_GATES:-40000}
verilatorPartsLimit=${BENCH_VERILATOR_PARTS_LIMIT:-2400}
# The part models run at about a hundred vectors a second on random1m: they get fewer vectors.
verilatorPartsVectors=${BENCH_VERILATOR_PARTS_VECTORS:-10000}
icarusLimit=${BENCH_ICARUS_LIMIT:-300}
circuits=${BENCH_CIRCUITS:-adder64 multiplier16 random1m random100k hierarchy65536}
bench=$build/bench/gatesim_bench
exporter=$build/bench/verilog_export
gatesim=$build/gatesim
checker=$build/gatesim-check

if [ ! -x "$bench" ] || [ ! -x "$exporter" ] || [ ! -x "$gatesim" ]; then
  echo "bench: the bench programs are not built in $build" >&2
  exit 0
fi

# The smaller of two numbers; an empty second one counts as none yet.
smaller() { awk -v a="$1" -v b="${2:-1e300}" 'BEGIN { print (a < b) ? a : b }'; }
install_peers

# The circuits are made again only when the generator or the vector counts change.
mkdir -p "$work"
stamp="$(sha256sum "$here/gen_circuits.py" | cut -d' ' -f1) $small $large"
if [ "$(cat "$work/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "bench: generating circuits into $work"
  rm -rf "${work:?}"/*
  python3 "$here/gen_circuits.py" "$work" "$small" "$large" >/dev/null || { echo "bench: generator failed" >&2; exit 0; }
  echo "$stamp" > "$work/stamp"
fi

# Result lines of gatesim's output: everything between "vystup:" and the closing prompt.
result_lines() { sed -n '/^vystup:\r$/,/^stiskem klavesy enter ukoncite program\r$/p' "$1" | sed '1d;$d'; }

# "ok", or how many of the first N lines differ.
compare_prefix() {
  local ours=$1 theirs=$2 count
  count=$(wc -l < "$theirs")
  [ "$count" -gt 0 ] || { echo "no output"; return; }
  local differ
  differ=$(head -n "$count" "$ours" | cmp -l - "$theirs" 2>/dev/null | wc -l)
  if head -n "$count" "$ours" | cmp -s - "$theirs"; then echo "ok/$count"; else echo "DIFFER($differ bytes)/$count"; fi
}

measure() {
  local name=$1 folder=$work/$1 description vectors out count width
  description=$folder/$name.txt
  vectors=$description.in
  out=$folder/results
  mkdir -p "$out"
  local figures=$out/figures.txt
  : > "$figures"
  record() { echo "$1=$2" >> "$figures"; }
  record circuit "$name"
  count=$(wc -l < "$vectors")
  record vectors "$count"

  # Loading and reading+splitting are timed in turn, five rounds of one process each, so that both
  # bests come from the same state of a shared machine.
  local round loadBest="" linesBest="" ms
  for round in 1 2 3 4 5; do
    "$bench" load "$description" 1 > "$out/load.txt" 2>>"$out/errors.txt"
    ms=$(sed -n 's/^load_ms=//p' "$out/load.txt")
    loadBest=$(smaller "${ms:-1e300}" "$loadBest")
    "$bench" lines "$description" 1 > "$out/lines.txt" 2>>"$out/errors.txt"
    ms=$(sed -n 's/^lines_ms=//p' "$out/lines.txt")
    linesBest=$(smaller "${ms:-1e300}" "$linesBest")
  done
  record load_ms "$loadBest"
  grep -v '^load_ms=' "$out/load.txt" >> "$figures"
  record lines_ms "$linesBest"
  grep -v '^lines_ms=' "$out/lines.txt" >> "$figures"
  "$bench" reference "$description" "$vectors" "$count" "$referenceSeconds" "$out/reference.txt" \
    >> "$figures" 2>>"$out/errors.txt"
  "$bench" compiled "$description" "$vectors" "$count" >> "$figures" 2>>"$out/errors.txt"

  # The whole run as a user makes it, results into a file, and the I/O floor beside it, each the
  # best of three runs taken in turn; peak memory of the gatesim process.
  local start round best="" bestFloor="" bestFloorLoop="" seconds floorMs
  for round in 1 2 3; do
    start=$(now_ns)
    (cd "$folder" && printf '\n%s\n\n\n' "$description" |
      /usr/bin/time -f '%M' -o "$out/rss.txt" "$gatesim" > "$out/gatesim.txt" 2>>"$out/errors.txt")
    seconds=$(seconds_since "$start")
    best=$(smaller "$seconds" "$best")
    if [ "$round" -eq 1 ]; then
      record peak_kb "$(tail -n 1 "$out/rss.txt")"
      record gatesim_load_ms "$(sed -n '3p' "$out/gatesim.txt" | tr -d '\r')"
      result_lines "$out/gatesim.txt" > "$out/gatesim_lines.txt"
      record result_lines "$(wc -l < "$out/gatesim_lines.txt")"
      width=$(head -n 1 "$out/gatesim_lines.txt" | tr -d '\r' | wc -L)
    fi
    # The floor as a process started the same way, so that both figures hold a process start.
    start=$(now_ns)
    (cd "$folder" && /usr/bin/time -f '%M' -o "$out/floor_rss.txt" "$bench" floor "$vectors" "$out/floor.txt" \
      "$width" > "$out/floor_figures.txt" 2>>"$out/errors.txt")
    seconds=$(seconds_since "$start")
    bestFloor=$(smaller "$seconds" "$bestFloor")
    floorMs=$(sed -n 's/^floor_ms=//p' "$out/floor_figures.txt")
    bestFloorLoop=$(smaller "$floorMs" "$bestFloorLoop")
    rm -f "$out/floor.txt"
  done
  record whole_seconds "$best"

  # gatesim-check on the same description and its vector file, as a user runs it: best of three,
  # with its peak memory, set against the load and the whole run's peak above.
  if [ -x "$checker" ]; then
    local checkBest=""
    for round in 1 2 3; do
      start=$(now_ns)
      (cd "$folder" && /usr/bin/time -f '%M' -o "$out/check_rss.txt" "$checker" "$description" > "$out/check.txt" \
        2>>"$out/errors.txt")
      seconds=$(seconds_since "$start")
      checkBest=$(smaller "$seconds" "$checkBest")
    done
    record check_seconds "$checkBest"
    record check_peak_kb "$(tail -n 1 "$out/check_rss.txt")"
    record check_findings "$(grep -c -E ': (warning|error): ' "$out/check.txt")"
  fi
  record floor_seconds "$bestFloor"
  record floor_loop_ms "$bestFloorLoop"
  record reference_check "$(compare_prefix "$out/gatesim_lines.txt" "$out/reference.txt")"

  local export=$folder/verilog
  if ! "$exporter" "$description" "$export" "$verilatorMaxGates" "$verilatorPartGates" > "$out/export.txt" \
      2>>"$out/errors.txt"; then
    record peers "not exported: $(sed -n 's/^why=//p' "$out/export.txt")"
    return
  fi
  local inputs outputs
  inputs=$(sed -n 's/^inputs=//p' "$out/export.txt")
  outputs=$(sed -n 's/^outputs=//p' "$out/export.txt")

  # A built Verilator harness over the first LIMIT vectors, with its figures.
  # A model of tens of thousands of gates settles in one function whose frame can pass 8 MiB.
  run_verilator() {
    start=$(now_ns)
    (ulimit -s "$(ulimit -H -s)"; "$1" "$vectors" "$out/verilator.txt" "$2") 2>>"$out/errors.txt"
    record verilator_run_seconds "$(seconds_since "$start")"
    record verilator_vectors "$(wc -l < "$out/verilator.txt")"
    record verilator_check "$(compare_prefix "$out/gatesim_lines.txt" "$out/verilator.txt")"
  }
  local flatGates parts
  flatGates=$(sed -n 's/^module_gates=//p' "$out/export.txt")
  parts=$(sed -n 's/^parts=//p' "$out/export.txt")
  if command -v verilator >/dev/null && [ "${parts:-0}" -gt 0 ]; then
    start=$(now_ns)
    if timeout "$verilatorPartsLimit" bash "$here/verilator_parts.sh" "$export/parts" "$jobs" \
        "${verilatorOptions[@]}" > "$out/verilator_build.txt" 2>&1; then
      record verilator_build_seconds "$(seconds_since "$start")"
      record verilator_parts "$parts models of up to $verilatorPartGates gates"
      run_verilator "$export/parts/harness" "$verilatorPartsVectors"
    else
      record verilator_skipped "the $parts part models did not build within ${verilatorPartsLimit} s"
    fi
    rm -rf "$out/verilator.txt" "$export/parts"/obj_*
  elif command -v verilator >/dev/null && [ "${flatGates:-0}" -gt "$verilatorMaxGates" ]; then
    record verilator_skipped "not tried: a module of ${flatGates} gates, over ${verilatorMaxGates}, not flat"
  elif command -v verilator >/dev/null; then
    start=$(now_ns)
    if build_verilator_model "$export" "$inputs" "$outputs" "$jobs" "$verilatorLimit" > "$out/verilator_build.txt"; then
      record verilator_build_seconds "$(seconds_since "$start")"
      run_verilator "$export/verilator/harness" "$count"
    else
      record verilator_skipped "model build did not finish within ${verilatorLimit} s"
    fi
    rm -f "$out/verilator.txt"
  fi

  if command -v iverilog >/dev/null; then
    # Icarus settles event by event, with every glitch of deep logic: it gets few vectors and one
    # time budget for its compile and run together.
    local limit
    case $name in adder64) limit=2000 ;; multiplier16) limit=1000 ;; *) limit=1 ;; esac
    limit=${BENCH_ICARUS_VECTORS:-$limit}
    start=$(now_ns)
    if (cd "$export" && timeout "$icarusLimit" iverilog -g2012 -o icarus.vvp -s gatesim_tb circuit.v testbench.v \
          > "$out/icarus_build.txt" 2>&1); then
      local built left
      built=$(seconds_since "$start")
      record icarus_build_seconds "$built"
      left=$(awk -v limit="$icarusLimit" -v used="$built" 'BEGIN { printf "%d", limit - used + 1 }')
      rm -f "$out/icarus_stamp" "$out/icarus.txt"
      local started
      started=$(now_ns)
      timeout "$left" vvp -n "$export/icarus.vvp" +vectors="$vectors" +results="$out/icarus.txt" \
        +stamp="$out/icarus_stamp" +limit="$limit" >/dev/null 2>>"$out/errors.txt"
      local finished=$?
      local ended
      ended=$(awk -v ns="$(now_ns)" 'BEGIN { printf "%.6f", ns / 1e9 }')
      if [ $finished -eq 0 ] && [ -e "$out/icarus_stamp" ]; then
        record icarus_elaboration_seconds "$(awk -v a="$(stat -c %.9Y "$out/icarus_stamp")" -v b="$started" 'BEGIN { printf "%.6f", a - b / 1e9 }')"
        record icarus_run_seconds "$(awk -v a="$(stat -c %.9Y "$out/icarus_stamp")" -v b="$ended" 'BEGIN { printf "%.6f", b - a }')"
        record icarus_vectors "$(wc -l < "$out/icarus.txt")"
        record icarus_check "$(compare_prefix "$out/gatesim_lines.txt" "$out/icarus.txt")"
      else
        record icarus_skipped "no result for $limit vector(s) within ${icarusLimit} s, compile ${built} s included"
      fi
    else
      record icarus_skipped "compile did not finish within ${icarusLimit} s"
    fi
    rm -f "$out/icarus.txt"
  fi
}

date_line="$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
for name in $circuits; do
  echo "bench: measuring $name" >&2
  measure "$name"
done
figureFiles=()
for name in $circuits; do figureFiles+=("$work/$name/results/figures.txt"); done
python3 "$here/table.py" "$date_line" "${figureFiles[@]}" | tee "$work/table.md"
bash "$here/threads.sh" "$build" | tee -a "$work/table.md"
bash "$here/speed_table.sh" "$build" | tee -a "$work/table.md"
bash "$here/tables.sh" "$build" | tee -a "$work/table.md"
bash "$here/large.sh" "$build" | tee -a "$work/table.md"
bash "$here/chain.sh" "$build" | tee -a "$work/table.md"
bash "$here/mpi.sh" "$build" | tee -a "$work/table.md"
bash "$here/python.sh" "$build" | tee -a "$work/table.md"
bash "$here/view.sh" "$build" | tee -a "$work/table.md"
exit 0
