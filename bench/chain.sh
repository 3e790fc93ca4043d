#!/usr/bin/env bash
# A deep chain of sub-network files: file k has one gate whose type names file k+1, 100,000 deep,
# the last file's gate reading a wire nothing drives (one finding). Side by side, in turns, the best
# of the rounds counting: gatesim's load of the tree alone (LoadNet), gatesim's whole command-line
# run on its two vectors, and gatesim-check on the same tree and vector file; the check over the load.
# usage: bench/chain.sh BUILD_FOLDER   (BENCH_CHAIN_DEPTH, BENCH_CHAIN_ROUNDS)
set -uo pipefail

build=$(cd "${1:-build}" && pwd) || exit 0
depth=${BENCH_CHAIN_DEPTH:-100000}
rounds=${BENCH_CHAIN_ROUNDS:-3}
bench=$build/bench/gatesim_bench
gatesim=$build/gatesim
checker=$build/gatesim-check
work=$build/bench-work/chain$depth
[ -x "$bench" ] && [ -x "$gatesim" ] && [ -x "$checker" ] || exit 0

# Made again only when this script changes.
stamp=$(sha256sum "$0" | cut -d' ' -f1)
if [ "$(cat "$work/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "bench: generating a chain of $depth sub-network files" >&2
  rm -rf "$work" && mkdir -p "$work"
  python3 - "$work" "$depth" <<'EOF' || exit 0
import os, sys
work, depth = sys.argv[1], int(sys.argv[2])
for k in range(depth):
    with open(os.path.join(work, "n%d.txt" % k), "w") as f:
        f.write("<net>\n<input id='a'>\n<gate type='n%d.txt'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
                "<output id='y'>\n</net>\n" % (k + 1))
with open(os.path.join(work, "n%d.txt" % depth), "w") as f:
    f.write("<net>\n<input id='a'>\n<gate type='or'>\n<input id='a'>\n<input id='q'>\n<output id='y'>\n</gate>\n"
            "<output id='y'>\n</net>\n")
with open(os.path.join(work, "n0.txt.in"), "w") as f:
    f.write("0\n1\n")
EOF
  echo "$stamp" > "$work/stamp"
fi

best() { sort -g | head -n 1; }
# Seconds and peak kilobytes of one run, "S KB".
timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }

load=() run=() check=() runPeak=() checkPeak=()
for round in $(seq "$rounds"); do
  ms=$(cd "$work" && "$bench" load n0.txt 1 | sed -n 's/^load_ms=//p')
  load+=("$(awk -v ms="${ms:-1e300}" 'BEGIN { printf "%.3f", ms / 1000 }')")
  read -r s kb <<< "$(cd "$work" && timed "$gatesim" n0.txt)"; run+=("$s"); runPeak+=("$kb")
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/check_time.txt" "$checker" n0.txt > "$work/check.txt")
  read -r s kb <<< "$(tail -n 1 "$work/check_time.txt")"; check+=("$s"); checkPeak+=("$kb")
done
findings=$(grep -c -E ': (warning|error): ' "$work/check.txt")
bl=$(printf '%s\n' "${load[@]}" | best) br=$(printf '%s\n' "${run[@]}" | best) bc=$(printf '%s\n' "${check[@]}" | best)
pr=$(printf '%s\n' "${runPeak[@]}" | sort -g | tail -n 1) pc=$(printf '%s\n' "${checkPeak[@]}" | sort -g | tail -n 1)

echo
echo "| chain depth | gatesim load s | gatesim run s | gatesim-check s (load x, run x) | peak MB run / check | check findings |"
echo "|---|---|---|---|---|---|"
awk -v d="$depth" -v l="$bl" -v r="$br" -v c="$bc" -v pr="$pr" -v pc="$pc" -v f="$findings" 'BEGIN {
  printf "| %d | %.2f | %.2f | %.2f (x%.2f, x%.2f) | %.0f / %.0f | %d |\n", d, l, r, c, c / l, c / r, pr / 1024, pc / 1024, f }'
exit 0
