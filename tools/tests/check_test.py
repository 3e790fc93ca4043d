#!/usr/bin/env python3
"""gatesim-check as its users meet it.

usage: check_test.py fixtures BIN_DIR FIXTURES   each case folder's exact output and exit status
       check_test.py formats BIN_DIR FIXTURES    the JSON lines and SARIF forms
       check_test.py options BIN_DIR FIXTURES    -W switches, usage errors, unreadable files
       check_test.py clean BIN_DIR REPO          no finding on the examples and the benchmark's
                                                 generated nets
       check_test.py fixits BIN_DIR FIXTURES [CORPUS]  every fix-it, applied, removes its finding and
                                                 changes what the loader reads (over the fixtures and
                                                 the check fuzz target's corpus, when given; in
                                                 CHECK_JOBS processes, default one a processor)
       check_test.py scale BIN_DIR               10,000 nested files and a ring of a million gates
       check_test.py long-lines BIN_DIR          vector lines of 512 MiB, checked and explained in
                                                 the memory a short line takes
       check_test.py imported BIN_DIR CIRCUITS   none on every circuit gatesim-import reads there
                                                 (skipped, 77, when the folder is absent)

A case folder holds the files of a description, "args" (one argument a line; default: top.txt)
and "expected.txt": the standard output, then a line "[exit N]". With CHECK_UPDATE=1 the fixtures
mode writes expected.txt instead of comparing, for a reviewer to read in the diff.
"""
import json
import multiprocessing
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(binary, args, cwd):
    done = subprocess.run([binary] + args, cwd=cwd, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def case_args(folder):
    path = os.path.join(folder, "args")
    if not os.path.exists(path):
        return ["top.txt"]
    with open(path) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def fixtures(check, root):
    cases = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    if not cases:
        fail("no cases in " + root)
    for case in cases:
        folder = os.path.join(root, case)
        code, out, err = run(check, case_args(folder), folder)
        got = out + "[exit %d]\n" % code
        expected_path = os.path.join(folder, "expected.txt")
        if os.environ.get("CHECK_UPDATE") == "1":
            with open(expected_path, "w") as f:
                f.write(got)
            continue
        with open(expected_path) as f:
            expected = f.read()
        if got != expected:
            fail("%s: output differs\n--- expected\n%s--- got\n%s--- stderr\n%s" % (case, expected, got, err))
        else:
            print("ok", case)


def formats(check, root):
    folder = os.path.join(root, "attributes")
    code, text, _ = run(check, ["top.txt"], folder)
    code_json, out, err = run(check, ["--format=json", "top.txt"], folder)
    if code_json != code:
        fail("json: exit %d, text gave %d" % (code_json, code))
    findings = [json.loads(line) for line in out.splitlines()]
    headers = [line for line in text.splitlines() if ": warning: " in line or ": error: " in line]
    if len(findings) != len(headers):
        fail("json: %d findings, text shows %d" % (len(findings), len(headers)))
    for finding, header in zip(findings, headers):
        for key in ("file", "line", "column", "severity", "check", "message", "notes", "fixits"):
            if key not in finding:
                fail("json: no %r in %r" % (key, finding))
        where = "%s:%d:%d: %s: %s" % (finding["file"], finding["line"], finding["column"], finding["severity"], finding["message"])
        if not header.startswith(where):
            fail("json finding %r does not match the text's %r" % (where, header))
    fixed = [f for f in findings if f["fixits"]]
    if not fixed or not all({"line", "column", "length", "text"} <= set(fix) for f in fixed for fix in f["fixits"]):
        fail("json: fix-its missing or incomplete")

    _, cycles, _ = run(check, ["--format=json", "../cycles/top.txt"], folder)
    expected_results = len(findings) + len(cycles.splitlines())
    code_sarif, out, err = run(check, ["--format=sarif", "top.txt", "../cycles/top.txt"], folder)
    if code_sarif != 1:
        fail("sarif: exit %d" % code_sarif)
    log = json.loads(out)
    if log.get("version") != "2.1.0" or "sarif-2.1.0" not in log.get("$schema", ""):
        fail("sarif: version or schema missing")
    runs = log.get("runs")
    if not isinstance(runs, list) or len(runs) != 1:
        fail("sarif: one run expected")
        return
    driver = runs[0]["tool"]["driver"]
    if driver.get("name") != "gatesim-check":
        fail("sarif: driver name")
    rule_ids = [rule["id"] for rule in driver.get("rules", [])]
    results = runs[0].get("results", [])
    if len(results) != expected_results:
        fail("sarif: %d results, expected %d" % (len(results), expected_results))
    levels = {"error", "warning", "note", "none"}
    for result in results:
        if "text" not in result.get("message", {}):
            fail("sarif: result without message text")
        if result.get("level") not in levels:
            fail("sarif: level %r" % result.get("level"))
        if result["ruleId"] not in rule_ids or rule_ids[result["ruleIndex"]] != result["ruleId"]:
            fail("sarif: rule %r not described" % result["ruleId"])
        for location in result["locations"] + result.get("relatedLocations", []):
            physical = location["physicalLocation"]
            uri = physical["artifactLocation"]["uri"]
            region = physical.get("region", {})
            if not uri or region.get("startLine", 1) < 1 or region.get("startColumn", 1) < 1:
                fail("sarif: bad location %r" % physical)
        for fix in result.get("fixes", []):
            for change in fix["artifactChanges"]:
                for replacement in change["replacements"]:
                    if "deletedRegion" not in replacement or "text" not in replacement["insertedContent"]:
                        fail("sarif: bad replacement %r" % replacement)
    uris = {r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] for r in results}
    if uris != {"top.txt", "../cycles/top.txt"}:
        fail("sarif: files %r" % uris)
    summed_up(check, os.path.join(root, "summed_up"))
    print("ok formats")


def summed_up(check, folder):
    """Every line that a note of the text sums up has a place of its own in JSON and SARIF."""
    wanted = {  # (file, line of the finding): every line it must point at
        ("top.txt", 7): set(range(8, 40)),  # the 8 blocks after the output line, each of their lines
        ("top.txt", 41): set(range(41, 49)),  # the lines after </net>
        ("open.txt", 3): set(range(5, 13)),  # the gate lines inside the open block
    }
    _, out, _ = run(check, ["--format=json", "top.txt", "open.txt"], folder)
    json_lines = {}
    for finding in map(json.loads, out.splitlines()):
        json_lines[(finding["file"], finding["line"])] = {finding["line"]} | {note["line"] for note in finding["notes"]}
    _, out, _ = run(check, ["--format=sarif", "top.txt", "open.txt"], folder)
    sarif_lines = {}
    for result in json.loads(out)["runs"][0]["results"]:
        places = [location["physicalLocation"] for location in result["locations"] + result.get("relatedLocations", [])]
        key = (places[0]["artifactLocation"]["uri"], places[0]["region"]["startLine"])
        sarif_lines[key] = {place["region"]["startLine"] for place in places}
        ids = [location["id"] for location in result.get("relatedLocations", [])]
        if ids != list(range(len(ids))):
            fail("sarif: related location ids %r" % ids)
    for form, found in (("json", json_lines), ("sarif", sarif_lines)):
        for key, lines in wanted.items():
            missing = lines - found.get(key, set())
            if missing:
                fail("%s: %s:%d does not point at lines %s" % (form, key[0], key[1], sorted(missing)))


def options(check, root):
    wires = os.path.join(root, "wires")
    cases = [
        # arguments, exit status, text that must be in the output, text that must not
        (["-Wno-name-case", "top.txt"], 1, "[-Wmultiple-drivers]", "[-Wname-case]"),
        (["-W", "no-name-case", "top.txt"], 1, "[-Wmultiple-drivers]", "[-Wname-case]"),
        # A check named no-... is turned off with -Wno-no-..., and -Wno-... names it, not a check "output".
        (["-Wno-no-output", "../gate_shapes/top.txt"], 1, "[-Wnot-without-input]", "[-Wno-output]"),
        (["-Wno-output", "../gate_shapes/top.txt"], 1, "[-Wno-output]", ""),
        (["-Wno-nul-byte", "../nul_byte/top.txt"], 1, "[-Wnet-end]", "[-Wnul-byte]"),
        (["-Werror", "top.txt"], 1, "error: wire 'w' is read", "warning:"),
        (["-Werror", "top.txt"], 1, "[-Werror,-Wundriven]", "[-Wundriven]"),
        (["-Wpasses", "--no-vectors", "../passes/top.txt"], 0, "info: a vector needs 2 passes", "warning"),
        (["-Weverything", "../passes/top.txt"], 0, "[-Wpasses]", "warning"),
        (["-Wall", "../passes/top.txt"], 0, "", "[-Wpasses]"),
        # Grouping lines between gate blocks are infos, off by default; the one that ends the inputs is not.
        (["../grouping_lines/top.txt"], 1, "top.txt:3:2: warning: unknown element '<gates'", "grouping-line"),
        (["-Wno-vector-short", "-Wno-vector-char", "-Wno-vector-cr", "-Wno-vector-ctrl-z", "../vectors/top.txt"], 0, "", "warning"),
        (["--no-vectors", "../vectors/top.txt"], 0, "", "warning"),
        (["--vectors", "../vectors/top.txt.in", "../passes/top.txt"], 1, "top.txt.in:5:2: warning: line gives 1 of the 2 inputs; input 'b' stays unknown", ""),
    ]
    for args, status, wanted, unwanted in cases:
        code, out, err = run(check, args, wires)
        if code != status or wanted not in out or (unwanted and unwanted in out):
            fail("%s: exit %d (want %d), output:\n%s%s" % (" ".join(args), code, status, out, err))
    usage = [["-Wnaem-case", "top.txt"], ["--format=xml", "top.txt"], [], ["--svg", "x.svg", "top.txt"],
             ["--explain", "1", "--expand", "top.txt"], ["--all", "top.txt"], ["--output", "y", "top.txt"],
             ["--explain", "1", "--output", "no-such-output", "top.txt"],
             ["--vectors", "a.in", "top.txt", "top.txt"], ["--bogus", "top.txt"]]
    for args in usage:
        code, out, err = run(check, args, wires)
        if code != 2 or "Try 'gatesim-check --help'" not in err or out:
            fail("%s: exit %d, stdout %r, stderr %r" % (" ".join(args), code, out, err))
    code, out, err = run(check, ["-Wnaem-case", "top.txt"], wires)
    if "did you mean 'name-case'?" not in err:
        fail("unknown -W name without its suggestion: " + err)
    code, out, err = run(check, ["missing.txt"], wires)
    if code != 2 or "missing.txt: error: cannot open: No such file or directory" not in out:
        fail("missing file: exit %d, %r %r" % (code, out, err))
    code, out, err = run(check, ["--vectors", "missing.in", "top.txt"], wires)
    if code != 2 or "missing.in: error: cannot open" not in out:
        fail("missing vector file: exit %d, %r %r" % (code, out, err))
    code, out, err = run(check, ["--help"], wires)
    if code != 0 or "Usage: gatesim-check" not in out:
        fail("--help")
    code, out, err = run(check, ["--list-checks"], wires)
    if code != 0 or "passes (off by default)" not in out or "cycle: " not in out:
        fail("--list-checks: " + out)
    # Sub-network types resolve against the description's folder, wherever the tool is started.
    repo_examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    fa = os.path.relpath(os.path.join(repo_examples, "fa.txt"), wires)
    code, out, err = run(check, [fa], wires)
    if code != 0 or out or err:
        fail("%s from another folder: exit %d, %r %r" % (fa, code, out, err))
    code, out, err = run(check, ["--explain", "10", fa], wires)
    wanted = fa + ":4:12: 'cin' is primary input 3, which the vector line (2 characters) does not give"
    if code != 0 or "sum = 2\n" not in out or wanted not in out:
        fail("--explain 10 %s: exit %d\n%s%s" % (fa, code, out, err))
    with tempfile.TemporaryDirectory() as work:
        diagram = os.path.join(work, "fa.dot")
        code, out, err = run(check, ["--explain", "@2", "--svg", diagram, fa], wires)
        with open(diagram) as f:
            dot = f.read() if code == 0 else ""
        if code != 0 or "vector 100 (line 2 of " not in out or not dot.startswith("digraph") or "#1f3a93" not in dot:
            fail("--explain @2 --svg: exit %d\n%s%s" % (code, out, err))
        expanded = os.path.join(work, "fa-expanded.dot")
        code, out, err = run(check, ["--explain", "@2", "--svg", expanded, "--expand", fa], wires)
        with open(expanded) as f:
            clusters = f.read() if code == 0 else ""
        if code != 0 or "subgraph \"cluster_" not in clusters or "subgraph \"cluster_" in dot:
            fail("--explain @2 --svg --expand: exit %d\n%s%s" % (code, out, err))
    for args in (["--explain", "@99", fa], ["--explain", "1", "missing.txt"]):
        code, out, err = run(check, args, wires)
        if code != 2 or "error: " not in err:
            fail("%s: exit %d, %r" % (" ".join(args), code, err))
    # A file named twice, or reached through another file, is checked once.
    code, once, _ = run(check, ["top.txt"], wires)
    code, twice, _ = run(check, ["top.txt", "./top.txt"], wires)
    if once != twice:
        fail("a file named twice was reported twice:\n" + twice)
    print("ok options")


def check_clean(check, descriptions):
    for description in descriptions:
        code, out, err = run(check, [os.path.basename(description)], os.path.dirname(description))
        if code != 0 or out or err:
            fail("%s: exit %d\n%s%s" % (description, code, out, err))


def clean(check, repo):
    examples = os.path.join(repo, "examples")
    checked = [os.path.join(examples, name) for name in sorted(os.listdir(examples)) if name.endswith(".txt")]
    with tempfile.TemporaryDirectory() as work:
        sys.path.insert(0, os.path.join(repo, "bench"))
        import gen_circuits
        # The benchmark's generators, at sizes that take a moment; a random net of fewer gates is
        # the first gates of the larger one.
        for name, build in [("adder64", gen_circuits.adder), ("multiplier16", gen_circuits.multiplier),
                            ("random", lambda f, v: gen_circuits.random_net(f, v, 20000, "random20k")),
                            ("hierarchy", gen_circuits.hierarchy)]:
            folder = os.path.join(work, name)
            os.makedirs(folder)
            checked.append(build(folder, 50))
        check_clean(check, checked)
    print("checked %d descriptions" % len(checked))
    return 0


def imported(check, circuits):
    if not os.path.isdir(circuits):
        print("skipped: %s is not there; the examples and generated nets are checked by another test" % circuits)
        return 77
    importer = os.path.join(os.path.dirname(check), "gatesim-import")
    count = 0
    with tempfile.TemporaryDirectory() as work:
        for sub in sorted(os.listdir(circuits)):
            source_folder = os.path.join(circuits, sub)
            if not os.path.isdir(source_folder):
                continue
            for source in sorted(os.listdir(source_folder)):
                if not source.endswith((".bench", ".blif")):
                    continue
                target = os.path.join(work, sub, source + ".txt")
                os.makedirs(os.path.dirname(target), exist_ok=True)
                done = subprocess.run([importer, "-q", "-o", target, "--vectors", "20", "--seed", "3",
                                       os.path.join(source_folder, source)], capture_output=True, timeout=600)
                if done.returncode != 0:
                    fail("import of %s failed: %s" % (source, done.stderr.decode()))
                    continue
                check_clean(check, [target])
                count += 1
    print("checked %d imported circuits" % count)
    if count == 0:
        fail("no circuit found under " + circuits)
    return 0


def scale(check):
    """Deep and long structures that a recursive walk would not survive."""
    with tempfile.TemporaryDirectory() as work:
        depth = 10000
        for level in range(depth):
            below = "<gate type='n%d.txt'>\n<input id='x'>\n<output id='y'>\n</gate>\n" % (level + 1) if level + 1 < depth else \
                "<gate type='not'>\n<input id='x'>\n<output id='y'>\n</gate>\n"
            with open(os.path.join(work, "n%d.txt" % level), "w") as f:
                f.write("<net>\n<input id='x'>\n" + below + "<output id='y'>\n</net>\n")
        code, out, err = run(check, ["n0.txt"], work)
        if code != 0 or out or err:
            fail("%d nested files: exit %d\n%s%s" % (depth, code, out[-2000:], err[-2000:]))
        gates = 1000000
        with open(os.path.join(work, "ring.txt"), "w") as f:
            f.write("<net>\n<input id='a'>\n")
            f.write("".join("<gate type='not'>\n<input id='w%d'>\n<output id='w%d'>\n</gate>\n" % (g, (g + 1) % gates)
                            for g in range(gates)))
            f.write("<output id='w0'>\n</net>\n")
        code, out, err = run(check, ["ring.txt"], work)
        wanted = "ring.txt:3:1: warning: these %d gates feed each other through 'w1' -> 'w2' -> " % gates
        if code != 1 or wanted not in out or "its wires stay 2, and so does output 'w0'" not in out:
            fail("a ring of %d gates: exit %d\n%s%s" % (gates, code, out[-2000:], err[-2000:]))
    print("ok scale")


HALF_ADDER = ("<net>\n<input id='a'>\n<input id='b'>\n<gate type='xor'>\n<input id='a'>\n<input id='b'>\n"
              "<output id='s'>\n</gate>\n<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='c'>\n"
              "</gate>\n<output id='s'>\n<output id='c'>\n</net>\n")
MIB = 1 << 20
LONG = 512 * MIB
MARGIN = 256 * MIB

# Writes "01", then a line of size ones, to standard output.
GENERATOR = r"""
import os, sys
size = int(sys.argv[1])
chunk = memoryview(b"1" * min(size, 1 << 20))
os.write(1, b"01\n")
for left in range(size, 0, -len(chunk)):
    view = chunk[:left]
    while view:
        view = view[os.write(1, view):]
os.write(1, b"\n")
"""


def run_limited(check, args, cwd, limit, size=None):
    """gatesim-check under an address-space limit, its vectors streamed when size is given."""
    generator = None
    if size is not None:
        generator = subprocess.Popen([sys.executable, "-c", GENERATOR, str(size)], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
    try:
        done = subprocess.run([check] + args, cwd=cwd, capture_output=True, timeout=600,
                              stdin=generator.stdout if generator else subprocess.DEVNULL,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    finally:
        if generator:
            generator.kill()
            generator.wait()
            generator.stdout.close()
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def need(succeeds):
    """The smallest address space, to 4 MiB, in which succeeds(limit) holds."""
    low, high = 0, 4 << 30
    if not succeeds(high):
        return None
    while high - low > 4 * MIB:
        middle = (low + high) // 2
        if succeeds(middle):
            high = middle
        else:
            low = middle
    return high


def long_lines(check):
    """A line far longer than the margin over a short line's need: its findings, its excerpt left out,
    and --explain @N, whose title shows the line's start."""
    if os.environ.get("GATESIM_SANITIZED"):
        print("skipped: address-space limits do not apply to a sanitizer build")
        return 77
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "ha.txt"), "w") as f:
            f.write(HALF_ADDER)
        # A sparse file: its hole reads as NULs, which the inputs never reach.
        def sparse(name, hole):
            with open(os.path.join(work, name), "wb") as f:
                f.write(b"x1")
                f.seek(2 + hole)
                f.write(b"\r1\x1a00\r\n1\n")
        # The short line is longer than any part of a line the check keeps: the long one must take no
        # more than it does.
        sparse("short.in", 4 * MIB)
        sparse("long.in", LONG)

        def findings(name, hole):
            return ("{0}:1:1: warning: character 'x' is taken as 1 (input 'a') [-Wvector-char]\n"
                    "{0}:1:{1}: warning: lone CR is dropped and the line goes on [-Wvector-cr]\n"
                    "{0}:1:{2}: warning: Ctrl-Z ends the text of the line; the rest of the line (2 characters) "
                    "is ignored [-Wvector-ctrl-z]\n"
                    "{0}:2:2: warning: line gives 1 of the 2 inputs; input 'b' stays unknown [-Wvector-short]\n"
                    "    2 | 1\n"
                    "      |  ^\n"
                    "4 warnings.\n").format(name, hole + 3, hole + 5)

        def explained(size):
            shown = min(size, 1000)
            more = "" if size == shown else " and %d more characters" % (size - shown)
            return "vector %s%s (line 2 of /dev/stdin)\ns = 0\nc = 1\npasses: 1\n" % ("1" * shown, more)

        short_lines = need(lambda limit: run_limited(check, ["ha.txt", "--vectors", "short.in"], work, limit) ==
                           (1, findings("short.in", 4 * MIB), ""))
        explain = ["--explain", "@2", "--vectors", "/dev/stdin", "ha.txt"]
        short_explain = need(lambda limit: run_limited(check, explain, work, limit, 4 * MIB) ==
                             (0, explained(4 * MIB), ""))
        if short_lines is None or short_explain is None:
            fail("the short lines are not checked and explained in 4 GiB")
            return 0
        got = run_limited(check, ["ha.txt", "--vectors", "long.in"], work, short_lines + MARGIN)
        # The short line's excerpt is shown; the long one's is not.
        if got != (1, findings("long.in", LONG), ""):
            fail("checks of a line of %d MiB within %d MiB: exit %d\n%s%s" % (
                LONG // MIB, (short_lines + MARGIN) // MIB, got[0], got[1][:3000], got[2][:2000]))
        got = run_limited(check, explain, work, short_explain + MARGIN, LONG)
        if got != (0, explained(LONG), ""):
            fail("--explain @2 of a line of %d MiB within %d MiB: exit %d\n%s%s" % (
                LONG // MIB, (short_explain + MARGIN) // MIB, got[0], got[1][:3000], got[2][:2000]))
    print("ok long-lines (limits of %d and %d MiB)" % ((short_lines + MARGIN) // MIB, (short_explain + MARGIN) // MIB))
    return 0


# Lines end at CR, LF or CR LF, as the loader reads them; the ends are kept to write the file back.
LINE_END = re.compile(rb"\r\n|\r|\n")


def apply_fixits(text, fixits):
    pieces = LINE_END.split(text)
    ends = LINE_END.findall(text) + [b""]
    # From the right, so that earlier columns of the same line stay where they were.
    for fix in sorted(fixits, key=lambda f: (f["line"], f["column"]), reverse=True):
        i = fix["line"] - 1
        at = fix["column"] - 1
        line = pieces[i]
        pieces[i] = line[:at] + fix["text"].encode() + line[at + fix["length"]:]
    return b"".join(p + e for p, e in zip(pieces, ends))


def descriptions_of(args):
    return [a for a in args if not a.startswith("-")]


def loaded(trace, folder, args):
    """What the loader read from the descriptions, line by line, and the nets it made (load_trace)."""
    return [subprocess.run([trace, d], cwd=folder, capture_output=True, timeout=300).stdout for d in descriptions_of(args)]


# The findings whose fix-it may leave what the loader reads as it was: a value that runs to the
# line's end reads the same once an apostrophe closes it, but only this loader reads it so; the
# format leaves such a line to each reader.
READ_ALIKE = ("no closing apostrophe: the value runs to the end of the line, so the ",)


def check_fixits_of(check, trace, folder, args, name):
    """Applies each finding's fix-its to a copy of the folder; counts the fix-its tried."""
    code, out, err = run(check, ["--format=json", "-Weverything"] + args, folder)
    findings = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    fixed = [f for f in findings if f["fixits"]]
    if not fixed:
        return 0
    before = loaded(trace, folder, args)
    for finding in fixed:
        where = "%s: %s:%d [%s] %s" % (name, finding["file"], finding["line"], finding["check"], finding["message"])
        if any(fix["file"] != finding["file"] for fix in finding["fixits"]):
            fail(where + ": a fix-it in another file")
            continue
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "case")
            shutil.copytree(folder, copy)
            path = os.path.join(copy, finding["file"])
            with open(path, "rb") as f:
                text = f.read()
            with open(path, "wb") as f:
                f.write(apply_fixits(text, finding["fixits"]))
            _, out, _ = run(check, ["--format=json", "-Weverything"] + args, copy)
            after = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
            if any(f["file"] == finding["file"] and f["line"] == finding["line"] and f["check"] == finding["check"]
                   for f in after):
                fail(where + ": the finding stays once its fix-it is applied")
            if loaded(trace, copy, args) == before and not finding["message"].startswith(READ_ALIKE):
                fail(where + ": applying its fix-it leaves what the loader reads as it was")
    return len(fixed)


def cut_corpus_entry(data, folder):
    """A check fuzz input as its target writes it: files t, a, b, c and t.in, cut at lines "====="."""
    parts = data.split(b"\n=====\n", 4)
    for name, part in zip(["t", "a", "b", "c", "t.in"], parts):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(part)


def fixits_of_entry(job):
    """One fixture folder or corpus entry, in a worker: (fix-its tried, failures)."""
    check, trace, source, is_corpus = job
    del failures[:]
    if is_corpus:
        with open(source, "rb") as f:
            data = f.read()
        # Inputs with many gates only measure the machine, as the fuzz target says; it skips them too.
        if data.lower().count(b"gate") - data.lower().count(b"/gate") > 16 or b"type=" not in data and b"<" not in data:
            return 0, []
        with tempfile.TemporaryDirectory() as folder:
            cut_corpus_entry(data, folder)
            tried = check_fixits_of(check, trace, folder, ["t"], "corpus " + os.path.basename(source))
    else:
        tried = check_fixits_of(check, trace, source, case_args(source), os.path.basename(source))
    return tried, list(failures)


def worker_count():
    wanted = os.environ.get("CHECK_JOBS")
    return int(wanted) if wanted else len(os.sched_getaffinity(0))


def fixits(check, root, corpus):
    """Every fix-it of the fixtures and, when given, of every entry in the corpus folder, in a pool of
    processes (CHECK_JOBS, default one a processor)."""
    trace = os.path.join(os.path.dirname(check), "load_trace")
    jobs = [(check, trace, os.path.join(root, d), False)
            for d in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, d))]
    if corpus and os.path.isdir(corpus):
        jobs += [(check, trace, os.path.join(corpus, e), True) for e in sorted(os.listdir(corpus))]
    tried = {False: 0, True: 0}
    with multiprocessing.Pool(worker_count()) as pool:
        for job, (count, failed) in zip(jobs, pool.imap(fixits_of_entry, jobs, 4)):
            tried[job[3]] += count
            failures.extend(failed)
    if tried[False] == 0:
        fail("no fixture gives a fix-it")
    print("ok fixits: %d from the fixtures, %d from the corpus" % (tried[False], tried[True]))


def main():
    mode, bins = sys.argv[1], sys.argv[2]
    check = os.path.abspath(os.path.join(bins, "gatesim-check"))
    status = 0
    if mode == "fixtures":
        fixtures(check, sys.argv[3])
    elif mode == "formats":
        formats(check, sys.argv[3])
    elif mode == "options":
        options(check, sys.argv[3])
    elif mode == "clean":
        status = clean(check, sys.argv[3])
    elif mode == "fixits":
        fixits(check, sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    elif mode == "scale":
        scale(check)
    elif mode == "long-lines":
        status = long_lines(check)
    elif mode == "imported":
        status = imported(check, sys.argv[3])
    else:
        sys.exit("unknown mode " + mode)
    if failures:
        sys.exit(1)
    sys.exit(status)


if __name__ == "__main__":
    main()
