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
  pages+=("$work/$name.txt.html")
done
(cd "$work" && for page in "${pages[@]}"; do "$build/gatesim-view" "$(basename "${page%.html}")"; done)
# c6288 drawn whole as well, to show why it opens as cones.
[ -f "$work/c6288.txt.html" ] && pages+=("$work/c6288.txt.html#all")
echo
echo "### gatesim-view's page, headless Chromium"
NODE_PATH="$build/tools/view/npm/node_modules" node "$here/view.js" /usr/bin/chromium "${pages[@]}"
