#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the descriptions in the given folders.

usage: make_seeds.py OUTPUT_FOLDER SOURCE_FOLDER...

A description and the sub-network files it names (up to three, renamed a, b and c as the targets
expect) become one seed of the description tree target; with its vector file before them, one of
the vector run target, and with a byte of options before that, one of the command line target;
with its vector file after them, one of the check target; each of its lines, one of the scanner
target. The check target also gets the cases of gatesim-check's own tests, beside this script in
tools/tests/fixtures/check. Each .bench and .blif file becomes a seed of the import target.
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


TARGETS = ("description_tree_fuzz", "vector_run_fuzz", "scanner_fuzz", "command_line_fuzz", "check_fuzz",
           "import_fuzz")
CHECK_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "tests", "fixtures", "check")


def write(out, target, name, data):
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def check_case_seeds(out):
    """Every description of gatesim-check's test cases, with its vector file where it has one."""
    count = 0
    for kind in ("findings", "explain"):
        root = os.path.join(CHECK_CASES, kind)
        if not os.path.isdir(root):
            continue
        for case in sorted(os.listdir(root)):
            folder = os.path.join(root, case)
            names = sorted(os.listdir(folder)) if os.path.isdir(folder) else [case]
            folder = folder if os.path.isdir(folder) else root
            for name in names:
                if not name.endswith(".txt") or name == "expected.txt":
                    continue
                parts = tree_of(folder, name.encode())
                vectors_path = os.path.join(folder, name + ".in")
                if os.path.isfile(vectors_path):
                    with open(vectors_path, "rb") as f:
                        parts += [b""] * (4 - len(parts)) + [f.read()]
                write(out, "check_fuzz", "check_%s_%s_%s" % (kind, case, name), SEPARATOR.join(parts))
                count += 1
    return count


def more_lines(vectors, least=9):
    """The vector lines repeated until there are at least least of them."""
    lines = vectors.splitlines(keepends=True)
    if not lines or len(lines) >= least:
        return vectors
    if not lines[-1].endswith(b"\n"):
        lines[-1] += b"\n"
    return b"".join(lines * -(-least // len(lines)))


def main(argv):
    out = argv[1]
    for target in TARGETS:
        os.makedirs(os.path.join(out, target), exist_ok=True)
    count = check_case_seeds(out)
    for folder in argv[2:]:
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            stem = os.path.basename(os.path.normpath(folder)) + "_" + name
            # An even first byte picks the .bench reader, an odd one the BLIF reader.
            if name.endswith(".bench") or name.endswith(".blif"):
                with open(os.path.join(folder, name), "rb") as f:
                    write(out, "import_fuzz", stem, (b"0" if name.endswith(".bench") else b"1") + f.read())
                count += 1
                continue
            if not name.endswith(".txt"):
                continue
            parts = tree_of(folder, name.encode())
            if not parts:
                continue
            vectors_path = os.path.join(folder, name + ".in")
            vectors = b"00\n01\n10\n11\n1\n\n"
            if os.path.isfile(vectors_path):
                with open(vectors_path, "rb") as f:
                    vectors = f.read()
            write(out, "description_tree_fuzz", stem, SEPARATOR.join(parts))
            write(out, "vector_run_fuzz", stem, SEPARATOR.join([vectors] + parts))
            # Options: 1 to 4 threads, --crlf on every other seed, and on every third a writer thread
            # that feeds the pipe 64 bytes at a time. More than 8 lines, so that the run compiles
            # the net where the one-pass engine cannot take it, and spreads it over the threads.
            options = (count % 4) | (count % 2) << 3 | (0xA0 if count % 3 == 0 else 0)
            write(out, "command_line_fuzz", stem, bytes([options]) + SEPARATOR.join([more_lines(vectors)] + parts))
            write(out, "check_fuzz", stem, SEPARATOR.join(parts + [b""] * (4 - len(parts)) + [vectors]))
            for number, line in enumerate(parts[0].splitlines()):
                for attribute in (b"id", b"type"):
                    seed = bytes([len(attribute)]) + attribute + line.strip()
                    write(out, "scanner_fuzz", "%s_%d_%s" % (stem, number, attribute.decode()), seed)
            count += 1
    print("seeds from %d descriptions and netlists" % count)


if __name__ == "__main__":
    main(sys.argv)
