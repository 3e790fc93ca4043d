#!/usr/bin/env python3
"""Turns llvm-cov's export into the tables of docs/RELIABILITY.md: lines and functions covered per
folder of the repository, then the functions of sim/, load/ and app/ that nothing ran.

usage: coverage_table.py COVERAGE_JSON REPOSITORY_ROOT
"""

import collections
import json
import os
import subprocess
import sys

FOLDERS_WITHOUT_GAPS = ("sim/", "load/", "app/")
# The benchmarks are run by make bench, not by the tests.
NOT_IN_THE_SUITE = ("bench/",)


def folder_of(relative):
    parts = relative.split("/")
    return "/".join(parts[:2]) + "/" if parts[0] in ("tools", "platform") and len(parts) > 2 else parts[0] + "/"


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def main(path, root):
    root = os.path.realpath(root) + "/"
    data = json.load(open(path))["data"][0]
    lines = collections.defaultdict(lambda: [0, 0])
    functions = collections.defaultdict(lambda: [0, 0])
    for entry in data["files"]:
        name = os.path.realpath(entry["filename"])
        if not name.startswith(root) or "/tests/" in name or "/build" in name[len(root):len(root) + 6]:
            continue
        relative = name[len(root):]
        if relative.startswith(NOT_IN_THE_SUITE):
            continue
        summary = entry["summary"]
        folder = folder_of(relative)
        lines[folder][0] += summary["lines"]["covered"]
        lines[folder][1] += summary["lines"]["count"]

    # A function is one entry per instantiation and per binary; it counts as reached if any was.
    reached = {}
    for function in data["functions"]:
        name = os.path.realpath(function["filenames"][0])
        if not name.startswith(root):
            continue
        relative = name[len(root):]
        if relative.startswith(("tests/", "build") + NOT_IN_THE_SUITE) or "/tests/" in relative:
            continue
        line = function["regions"][0][0] if function["regions"] else 0
        key = (relative, line, function["name"])
        reached[key] = reached.get(key, False) or function["count"] > 0
    by_place = {}
    for (relative, line, name), was in reached.items():
        by_place.setdefault((relative, line), [name, False])
        by_place[(relative, line)][1] |= was
    for (relative, _), (_, was) in by_place.items():
        functions[folder_of(relative)][0] += was
        functions[folder_of(relative)][1] += 1

    print("| folder | lines covered | functions reached |")
    print("|---|---|---|")
    total = [0, 0, 0, 0]
    for folder in sorted(lines):
        covered, count = lines[folder]
        done, all_ = functions[folder]
        total = [total[0] + covered, total[1] + count, total[2] + done, total[3] + all_]
        print(f"| `{folder}` | {covered:,} of {count:,} ({100 * covered / max(count, 1):.1f}%) | "
              f"{done} of {all_} ({100 * done / max(all_, 1):.1f}%) |")
    print(f"| all | {total[0]:,} of {total[1]:,} ({100 * total[0] / max(total[1], 1):.1f}%) | "
          f"{total[2]} of {total[3]} ({100 * total[2] / max(total[3], 1):.1f}%) |")

    # Lines with counted code, none of it run: a segment is [line, column, count, has count, entry, gap].
    unrun = []
    for entry in data["files"]:
        name = os.path.realpath(entry["filename"])
        relative = name[len(root):] if name.startswith(root) else ""
        if not relative.startswith(FOLDERS_WITHOUT_GAPS):
            continue
        counts = collections.defaultdict(list)
        for line, _, count, has_count, _, gap in (segment[:6] for segment in entry["segments"]):
            if has_count and not gap:
                counts[line].append(count)
        unrun += [f"{relative}:{line}" for line, seen in sorted(counts.items()) if max(seen) == 0]

    missed = sorted((relative, line, name) for (relative, line), (name, was) in by_place.items()
                    if not was and relative.startswith(FOLDERS_WITHOUT_GAPS))
    print()
    print("Functions of sim/, load/ and app/ that nothing reached:")
    shown = demangle([name.split(":", 1)[-1] for _, _, name in missed])
    for (relative, line, _), name in zip(missed, shown):
        print(f"- `{relative}:{line}` {name}")
    if not missed:
        print("none")
    print()
    print("Lines of sim/, load/ and app/ that nothing ran:")
    for place in unrun:
        print(f"- `{place}`")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
