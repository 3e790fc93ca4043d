#!/usr/bin/env bash
# The reference loader (LoadNet from bytes in memory) and EvaluateNet built with emscripten's
# compiler and library, which has C++17's library and std::span, no more: what a view in a browser
# builds. The full adder is then loaded and settled under Node.js. 77 where em++ or node is missing.
# usage: tests/e2e/browser_core.sh SOURCE_FOLDER
set -euo pipefail
root=$(cd "$1" && pwd)
for tool in em++ node; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed (scripts/packages/core.txt)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The core alone: nothing of platform/ goes in.
sources=(sim/net.cpp sim/zeroed_words.cpp sim/page_warmer.cpp load/loader.cpp load/scanner.cpp load/tokens.cpp
         load/wire_names.cpp load/line_teller.cpp load/description_files.cpp load/description_lines.cpp
         load/file_blocks.cpp)
cd "$root"
# Old emscripten's loader fetches the module, which Node.js does not do for a path: it is read at once.
em++ -std=c++20 -O1 -Wall -Wextra -Werror -fexceptions -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -I. \
    tests/e2e/browser_core/main.cpp "${sources[@]}" -o "$work/core.js"
node "$work/core.js" > "$work/got"
cat > "$work/want" <<'END'
000 00
100 10
010 10
110 01
001 10
101 01
011 01
111 11
EFOpenError: Cannot open file "nothere.txt". No such file or directory
END
diff "$work/want" "$work/got"
