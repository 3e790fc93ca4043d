#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the descriptions in the given folders.

usage: make_seeds.py OUTPUT_FOLDER SOURCE_FOLDER...

A description and the sub-network files it names (up to three, renamed a, b and c as the targets
expect) become one seed of the description tree target; with its vector file before them, one of
the vector run target; each of its lines, one of the scanner target.
"""

import os
import re
import sys

SEPARATOR = b"\n=====\n"
TYPE = re.compile(rb"type='([^']*)'")


def tree_of(folder, name):
    """The top text and its sub-network texts, with the file names replaced by a, b and c."""
    order, texts = [name], {}
    for current in order:
        path = os.path.join(folder, current.decode(errors="replace"))
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            texts[current] = f.read()
        for sub in TYPE.findall(texts[current]):
            if sub not in (b"and", b"or", b"xor", b"not") and sub not in order and len(order) < 4:
                order.append(sub)
    rename = {old: new for old, new in zip(order, [b"t", b"a", b"b", b"c"])}
    parts = []
    for current in order:
        if current in texts:
            parts.append(TYPE.sub(lambda m: b"type='" + rename.get(m.group(1), m.group(1)) + b"'",
                                  texts[current]))
    return parts


def main(argv):
    out = argv[1]
    for target in ("description_tree_fuzz", "vector_run_fuzz", "scanner_fuzz"):
        os.makedirs(os.path.join(out, target), exist_ok=True)
    count = 0
    for folder in argv[2:]:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".txt"):
                continue
            parts = tree_of(folder, name.encode())
            if not parts:
                continue
            stem = os.path.basename(os.path.normpath(folder)) + "_" + name
            vectors_path = os.path.join(folder, name + ".in")
            vectors = b"00\n01\n10\n11\n1\n\n"
            if os.path.isfile(vectors_path):
                with open(vectors_path, "rb") as f:
                    vectors = f.read()
            with open(os.path.join(out, "description_tree_fuzz", stem), "wb") as f:
                f.write(SEPARATOR.join(parts))
            with open(os.path.join(out, "vector_run_fuzz", stem), "wb") as f:
                f.write(SEPARATOR.join([vectors] + parts))
            for number, line in enumerate(parts[0].splitlines()):
                for attribute in (b"id", b"type"):
                    seed = bytes([len(attribute)]) + attribute + line.strip()
                    with open(os.path.join(out, "scanner_fuzz", "%s_%d_%s" % (stem, number, attribute.decode())),
                              "wb") as f:
                        f.write(seed)
            count += 1
    print("seeds from %d descriptions" % count)


if __name__ == "__main__":
    main(sys.argv)
