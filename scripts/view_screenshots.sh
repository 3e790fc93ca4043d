#!/usr/bin/env bash
# Takes the README's pictures of gatesim-view again: the full adder of examples/ with a half adder
# opened, and the multiplexer with its select input unknown. Usage: scripts/view_screenshots.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/${1:-build}
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target gatesim-view gatesim-check >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/{fa.txt,fa.txt.in,ha.txt,mux.txt,mux.txt.in} "$work/"
(cd "$work" && "$build/gatesim-view" fa.txt && "$build/gatesim-view" mux.txt)
mkdir -p "$root/docs/images"
NODE_PATH=$build/tools/view/npm/node_modules node "$root/scripts/view_screenshots.js" /usr/bin/chromium \
  "$root/docs/images" "$work/fa.txt.html" "$work/mux.txt.html"
echo "wrote docs/images/view-full-adder.png and docs/images/view-mux-unknown.png"
