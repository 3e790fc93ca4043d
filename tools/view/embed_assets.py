"""Writes a C++ source holding the page's parts as string_views: embed_assets.py OUT key=FILE..."""
import sys

names = {"html": "kViewHtml", "css": "kViewCss", "page": "kViewPage", "api": "kViewApi",
         "engine": "kViewEngine", "wasm": "kViewWasm", "elk": "kViewElk"}
out, parts = sys.argv[1], [a.split("=", 1) for a in sys.argv[2:]]
with open(out.replace(".cpp", ".h"), "w") as header:
    header.write("#pragma once\n#include <string_view>\n")
    for key, _ in parts:
        header.write(f"extern const std::string_view {names[key]};\n")
with open(out, "w") as source:
    source.write('#include "view_assets.h"\n')
    for key, path in parts:
        data = open(path, "rb").read()
        # Octal escapes in string literals of a bounded length, which compile fast at any size.
        source.write(f"static const char {names[key]}Bytes[] =\n")
        for start in range(0, len(data), 4096):
            chunk = data[start:start + 4096]
            source.write('"' + "".join(f"\\{b:03o}" for b in chunk) + '"\n')
        source.write(";\n")
        source.write(f"const std::string_view {names[key]}({names[key]}Bytes, {len(data)});\n")
