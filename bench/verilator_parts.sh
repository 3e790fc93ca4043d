#!/usr/bin/env bash
# Builds the Verilator models of a net written as parts (verilog_export's parts/ folder) and the
# harness that runs them in turn, as PARTS_FOLDER/harness.
# usage: bench/verilator_parts.sh PARTS_FOLDER JOBS VERILATOR_OPTIONS...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
folder=$1
jobs=$2
# The bench's options for every model, none of which holds a space.
export VERILATOR_OPTIONS="${*:3}"
cd "$folder"
include=$(verilator --getenv VERILATOR_ROOT)/include

ls part_*.v | sed 's/^part_\([0-9]*\)\.v$/\1/' | xargs -P "$jobs" -I{} sh -c '
  verilator --cc $VERILATOR_OPTIONS --top-module part_{} --prefix Vpart_{} -Mdir obj_{} part_{}.v > obj_{}.log 2>&1 &&
  make -s -C obj_{} -f Vpart_{}.mk OPT_FAST=-O2 OPT_GLOBAL=-O2 Vpart_{}__ALL.a >> obj_{}.log 2>&1 ||
  { cat obj_{}.log >&2; exit 255; }'
# The run-time library once, from the first part's makefile.
make -s -C obj_0 -f Vpart_0.mk OPT_FAST=-O2 OPT_GLOBAL=-O2 verilated.o verilated_threads.o > /dev/null
flags=(-O2 -std=gnu++17 -faligned-new -I. -I"$include" -I"$include/vltstd" -DVM_COVERAGE=0 -DVM_SC=0 -DVM_TRACE=0
       -DVM_TRACE_FST=0 -DVM_TRACE_VCD=0)
for obj in obj_*/; do flags+=(-I"$obj"); done
g++ "${flags[@]}" -o harness "$here/verilator_parts_harness.cpp" obj_*/Vpart_*__ALL.a obj_0/verilated.o \
  obj_0/verilated_threads.o -pthread -latomic
