# Helpers the bench scripts share; sourced, never run. Each one reports and never exits.

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The public circuits sit beside the repository, as the tests find them.
bench_circuits=$(cd "$bench_here/../.." && pwd)/shared/circuits

now_ns() { date +%s%N; }
seconds_since() { awk -v from="$1" -v to="$(now_ns)" 'BEGIN { printf "%.6f", (to - from) / 1e9 }'; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The peers come from Debian; the tests never need them, so only the bench installs them.
install_peers() {
  local missing=()
  command -v verilator >/dev/null || missing+=(verilator)
  command -v iverilog >/dev/null || missing+=(iverilog)
  command -v berkeley-abc >/dev/null || missing+=(berkeley-abc)
  [ ${#missing[@]} -eq 0 ] && return
  if [ "$(id -u)" -eq 0 ]; then
    echo "bench: installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null 2>&1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1
  else
    echo "bench: ${missing[*]} missing and not root; their figures stay empty" >&2
  fi
}

# Verilator 5.006's bit-op-tree optimization gives wrong results on the random nets (from 3,000
# gates on; a known fault, its issue 4059), so it is turned off.
verilatorOptions=(-O3 --x-assign fast --x-initial fast -fno-const-bit-op-tree -Wno-fatal -Wno-lint -Wno-style)

# Builds FOLDER/verilator/harness from verilog_export's FOLDER/circuit.v and the bench's harness.
# usage: build_verilator_model FOLDER INPUTS OUTPUTS JOBS LIMIT_SECONDS   (its log on standard output)
build_verilator_model() {
  local folder=$1 inputs=$2 outputs=$3 jobs=$4 limit=$5
  rm -rf "$folder/verilator"
  (cd "$folder" && timeout "$limit" verilator --cc --exe --build -j "$jobs" "${verilatorOptions[@]}" \
    --top-module gatesim_top -Mdir verilator -o harness \
    -MAKEFLAGS OPT_FAST=-O2 -MAKEFLAGS OPT_GLOBAL=-O2 -CFLAGS "-O2 -DINPUTS=$inputs -DOUTPUTS=$outputs" \
    circuit.v "$bench_here/verilator_harness.cpp" 2>&1)
}

# A public circuit imported as NET (a description) with VECTORS random vectors of seed 1 in NET.in,
# made again only when the vector count differs. Fails when the circuits or the import are missing.
# usage: import_public BUILD SOURCE NET VECTORS   (SOURCE relative to the circuits: epfl/multiplier.blif)
import_public() {
  local build=$1 source=$2 net=$3 vectors=$4
  [ -e "$bench_circuits/$source" ] || return 1
  if [ ! -e "$net.in" ] || [ "$(wc -l < "$net.in")" -ne "$vectors" ]; then
    "$build/gatesim-import" -q -o "$net" --vectors "$vectors" --seed 1 "$bench_circuits/$source" || return 1
  fi
}

# A random net of MILLIONS million gates from random1m's generator, with 100,000 vectors in NET.in and
# the first 1 and 256 of them in NET.1 and NET.256, made again only when the generator changed.
# usage: large_net FOLDER MILLIONS   (prints the description's path; fails when it cannot be made)
large_net() {
  local folder=$1 millions=$2 net stamp
  net=$folder/random${millions}m.txt
  stamp=$(sha256sum "$bench_here/gen_circuits.py" | cut -d' ' -f1)
  if [ "$(cat "$net.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "bench: generating random${millions}m" >&2
    mkdir -p "$folder"
    python3 "$bench_here/gen_circuits.py" --random "$net" "$((millions * 1000000))" 100000 >&2 || return 1
    head -n 1 "$net.in" > "$net.1"
    head -n 256 "$net.in" > "$net.256"
    echo "$stamp" > "$net.stamp"
  fi
  echo "$net"
}
