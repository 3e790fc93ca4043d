#!/usr/bin/env bash
# gatesim-view's figures (bench/view.js): the full adder of examples/, and c432 and c6288 imported
# from the public circuits beside the repository when they are there.
# usage: bench/view.sh BUILD
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
circuits=$here/../../shared/circuits/iscas85
if [ ! -x "$build/gatesim-view" ] || [ ! -x /usr/bin/chromium ]; then
  echo "bench: gatesim-view or chromium missing, no figures of the page" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/../examples/fa.txt" "$here/../examples/fa.txt.in" "$here/../examples/ha.txt" "$work/"
pages=("$work/fa.txt.html")
for name in c432 c6288; do
  [ -f "$circuits/$name.bench" ] || continue
  "$build/gatesim-import" -q -o "$work/$name.txt" --vectors 100 "$circuits/$name.bench"
  # The same net with a vector file of 100,000 lines, which the page runs as it opens.
  "$build/gatesim-import" -q -o "$work/${name}_100000.txt" --vectors 100000 "$circuits/$name.bench"
  pages+=("$work/$name.txt.html" "$work/${name}_100000.txt.html")
done
# Descriptions over 64 MiB: three gates among lines the loader skips, and 764,000 gates.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
pad = "   a line that means nothing to the loader, standing for the bulk of a very large file ......\n"
with open(f"{work}/skipped64.txt", "w") as f:
    f.write("<net>\n<input id='a'>\n<input id='b'>\n<input id='c'>\n" + pad * (64 * 1024 * 1024 // len(pad) + 100))
    f.write("<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='p'>\n</gate>\n"
            "<gate type='xor'>\n<input id='p'>\n<input id='c'>\n<output id='y'>\n</gate>\n"
            "<output id='y'>\n</net>\n")
rng = random.Random(1)
with open(f"{work}/gates64.txt", "w") as f:
    f.write("<net>\n" + "".join(f"<input id='i{k}'>\n" for k in range(16)))
    wires, size, g = [f"i{k}" for k in range(16)], 0, 0
    while size < 65 * 1024 * 1024:
        text = (f"<gate type='{rng.choice(['and', 'or', 'xor'])}'>\n<input id='{rng.choice(wires[-64:])}'>\n"
                f"<input id='{rng.choice(wires[-2000:])}'>\n<output id='w{g}'>\n</gate>\n")
        f.write(text)
        size, g = size + len(text), g + 1
        wires.append(f"w{g - 1}")
    # The last gate's cone is most of the net; the 16th's is a handful of gates.
    f.write(f"<output id='w{g - 1}'>\n<output id='w16'>\n</net>\n")
PY
pages+=("$work/skipped64.txt.html" "$work/gates64.txt.html")
(cd "$work" && for page in "${pages[@]}"; do "$build/gatesim-view" "$(basename "${page%.html}")"; done)
# c6288 drawn whole as well, to show why it opens as cones.
[ -f "$work/c6288.txt.html" ] && pages+=("$work/c6288.txt.html#all")
echo
echo "### gatesim-view's page, headless Chromium"
NODE_PATH="$build/tools/view/npm/node_modules" node "$here/view.js" /usr/bin/chromium "${pages[@]}"
