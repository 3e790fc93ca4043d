#!/usr/bin/env bash
# Line and function coverage of the test suite together with a replay of every fuzz target's kept
# corpus, measured with clang's source-based coverage: a table per folder, then every function of
# sim/, load/ and app/ that neither reached.
# usage: scripts/coverage.sh [build folder, default build-cov] [replay]
# With "replay", the profiles of the suite's last run are kept and only the corpora run again: for
# corpora that have grown since.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Absolute: the fuzz targets move into a folder of their own, and write their profiles at exit.
build=$(realpath -m "${1:-$root/build-cov}")
mode=${2:-all}
jobs=${JOBS:-2}
bash "$root/scripts/install-deps.sh" llvm
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$jobs" -- --no-print-directory >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets -- --no-print-directory >/dev/null

profiles="$build/profiles"
# Every process of the suite, gatesim started by a script included, writes a profile of its own.
export LLVM_PROFILE_FILE="$profiles/%p-%m.profraw"
if [ "$mode" = replay ]; then
  rm -f "$profiles"/replay-*.profraw
else
  rm -rf "$profiles"
  mkdir -p "$profiles"
  (cd "$build" && ctest -j "$jobs" --output-on-failure >"$build/coverage-ctest.log" 2>&1) ||
    echo "some tests failed, see $build/coverage-ctest.log" >&2
fi
for binary in "$build"/fuzz/*_fuzz; do
  target=$(basename "$binary")
  corpus="$root/fuzz/corpus/$target"
  [ -d "$corpus" ] || continue
  LLVM_PROFILE_FILE="$profiles/replay-$target.profraw" "$binary" -runs=0 -detect_leaks=0 -max_len=4096 \
    -timeout=20 "$corpus" >/dev/null 2>&1 || echo "replaying $target failed" >&2
done

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
objects=()
while IFS= read -r binary; do
  objects+=(-object "$binary")
done < <(find "$build" -path "$build/CMakeFiles" -prune -o -type f -perm -u+x -print |
         while read -r f; do file -b "$f" | grep -q '^ELF.*executable' && echo "$f"; done)
llvm-cov export -format=text -skip-expansions -instr-profile="$build/coverage.profdata" "${objects[@]:1}" \
  >"$build/coverage.json"
python3 "$root/scripts/coverage_table.py" "$build/coverage.json" "$root"
