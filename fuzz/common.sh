# What fuzz/run.sh and fuzz/campaign.sh share: the build of the targets, their seeds, their
# dictionaries and the replay of the kept corpus. Sourced, with root set to the repository.
# FUZZ_SANITIZERS=undefined builds with UBSan alone, in a folder of its own, for the volume of a
# long campaign: the deep targets run four to six times as fast without AddressSanitizer. The kept
# corpus such a campaign leaves is replayed under both sanitizers by fuzz/run.sh, as CI runs it.
sanitizers=${FUZZ_SANITIZERS:-address,undefined}
case $sanitizers in
  address,undefined) build=${FUZZ_BUILD:-$root/build-fuzz} sanitize_flags=(-DGATESIM_SANITIZE=ON) ;;
  undefined) build=${FUZZ_BUILD:-$root/build-fuzz-undefined}
    sanitize_flags=(-DGATESIM_SANITIZE=OFF -DGATESIM_SANITIZE_UNDEFINED=ON) ;;
  *) echo "FUZZ_SANITIZERS is address,undefined or undefined, not $sanitizers" >&2; exit 1 ;;
esac
jobs=${JOBS:-2}
work="$build/fuzz-work"
# Leaks do not matter to a program that releases nothing before it ends.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# -detect_leaks=0 too: libFuzzer would otherwise run an input again to look for leaks whenever
# its mallocs and frees do not match.
fuzz_flags=(-max_len=4096 -timeout=20 -rss_limit_mb=2048 -detect_leaks=0)

# The lines of a log that tell what a target found: a sanitizer's or libFuzzer's report (a timeout
# included), or a check of the targets' own.
finding_pattern='^(==[0-9]+== ?ERROR|SUMMARY|fuzz check failed|scanner check failed)'

build_targets() {
  if ! command -v clang++ >/dev/null; then
    echo "fuzzing needs clang++ (Debian package clang)" >&2
    exit 1
  fi
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "${sanitize_flags[@]}" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
  cmake --build "$build" -j "$jobs" --target fuzz_targets -- --no-print-directory >/dev/null
  rm -rf "$work/seeds"
  mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
  python3 "$root/fuzz/make_seeds.py" "$work/seeds" "$root/examples" "$root/tests/fixtures" "$root/fuzz/seeds" \
    "$root/tools/tests/fixtures" >/dev/null
}

# Every target the build made, by name.
targets() {
  for binary in "$build"/fuzz/*_fuzz; do
    [ -x "$binary" ] && basename "$binary"
  done
}

# The dictionary a target names in its first lines ("// dict: fuzz/NAME.dict"), as a flag.
dict_flag() {
  local dict
  dict=$(sed -n 's|^// dict: *||p' "$root/fuzz/$1.cpp" | head -1)
  [ -n "$dict" ] && echo "-dict=$root/$dict"
}

# Runs every input of the target's kept corpus once (-runs=0 stops after the inputs given); fails
# on the first that aborts. The folder is given whole, since each target moves into a folder of
# its own when it starts.
replay_corpus() {
  local target=$1 corpus="$root/fuzz/corpus/$1" log="$work/$1.replay.log"
  [ -d "$corpus" ] || return 0
  if "$build/fuzz/$target" -runs=0 "${fuzz_flags[@]}" -artifact_prefix="$work/findings/$target-" "$corpus" \
       >"$log" 2>&1; then
    echo "   replayed $(find "$corpus" -type f | wc -l) kept inputs: $(grep -E '^#[0-9]+' "$log" | tail -1)"
  else
    echo "   FAILED replaying the kept corpus, see $log" >&2
    grep -E "$finding_pattern" "$log" | tail -5 >&2 || true
    return 1
  fi
}

# The work corpus of a target, filled with the kept corpus so that a run goes on from it.
work_corpus() {
  local corpus="$work/corpus/$1"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$1" ] && cp -n "$root/fuzz/corpus/$1"/* "$corpus"/ 2>/dev/null
  echo "$corpus"
}
