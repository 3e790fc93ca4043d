#!/usr/bin/env python3
"""gatesim --vcd on examples, random nets and an imported ISCAS circuit: the result lines are those of
the run without it, GTKWave's vcd2fst takes the dump, and the dump read back through fst2vcd holds,
at every time step, the vector line's inputs and the result line's outputs.

Usage: vcd_test.py GATESIM ROOT CIRCUITS. Exits 77 when vcd2fst or fst2vcd is absent."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

GATESIM, ROOT, CIRCUITS = map(os.path.abspath, sys.argv[1:4])
IMPORT = os.path.join(os.path.dirname(GATESIM), "gatesim-import")
EXAMPLES = os.path.join(ROOT, "examples")
ID = re.compile(r"id='([^']*)'")


def gatesim(*args, cwd=None):
    return subprocess.run([GATESIM, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, timeout=300)


def pins(description):
    """The net's input names and output names, each spelled as the wire's first mention."""
    first = {}
    inputs, outputs = [], []
    in_inputs, in_gate = True, False
    for line in description.splitlines()[1:]:
        match = ID.search(line)
        name = match.group(1) if match else None
        if name is not None:
            name = first.setdefault(name.lower(), name)
        if in_inputs and line.startswith("<input"):
            inputs.append(name)
            continue
        in_inputs = False
        if line.startswith("<gate"):
            in_gate = True
        elif line.startswith("</gate>"):
            in_gate = False
        elif line.startswith("<output") and not in_gate:
            outputs.append(name)
    return inputs, outputs


class Dump:
    """A VCD as fst2vcd writes it: the scopes' variables, and the values of chosen ones by time step."""

    def __init__(self, text):
        self.tokens = text.split()
        self.variables = {}  # scope path (tuple) -> {name: code}
        scope = []
        i = 0
        while self.tokens[i] != "$enddefinitions":
            token = self.tokens[i]
            if token == "$scope":
                scope.append(self.tokens[i + 2])
                self.variables.setdefault(tuple(scope), {})
                i = self.tokens.index("$end", i)
            elif token == "$upscope":
                scope.pop()
                i += 1
            elif token == "$var":
                end = self.tokens.index("$end", i)
                code, name = self.tokens[i + 3], "".join(self.tokens[i + 4:end])
                self.variables[tuple(scope)][name] = code
                i = end
            elif token.startswith("$"):
                i = self.tokens.index("$end", i)
            i += 1
        self.changes = self.tokens[i + 2:]

    def steps(self, codes, count):
        """The values of codes at each of count time steps, each a string in the order of codes."""
        current = {}
        steps = []
        wanted = set(codes)
        for token in self.changes:
            if token.startswith("#"):
                time = int(token[1:])
                while len(steps) < min(time, count):
                    steps.append("".join(current.get(c, "?") for c in codes))
            elif token[0] in "01xzXZ" and token[1:] in wanted:
                current[token[1:]] = token[0].lower()
        while len(steps) < count:
            steps.append("".join(current.get(c, "?") for c in codes))
        return steps


def expected_inputs(line, count):
    return "".join(("0" if line[k] == "0" else "1") if k < len(line) else "x" for k in range(count))


class Waveforms(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-vcd-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check(self, net, vectors, top, wires=False):
        """Runs net on the vector file with --vcd and checks the dump; returns it, read back."""
        vcd, fst = os.path.join(self.dir, "run.vcd"), os.path.join(self.dir, "run.fst")
        plain = gatesim(net, vectors)
        # Random nets have outputs that name no wire, which the note after the run tells.
        self.assertEqual(plain.returncode, 0)
        self.assertTrue(plain.stderr == b"" or plain.stderr.startswith(b"gatesim: note: "), plain.stderr)
        dumped = gatesim(net, vectors, "--vcd", vcd, *(["--vcd-wires"] if wires else []))
        self.assertEqual((dumped.returncode, dumped.stderr), (0, plain.stderr))
        self.assertTrue(dumped.stdout == plain.stdout, "the result lines differ from the run without --vcd")

        converted = subprocess.run(["vcd2fst", vcd, fst], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(converted.returncode, 0, converted.stdout)
        back = subprocess.run(["fst2vcd", fst], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(back.returncode, 0, back.stderr)
        dump = Dump(back.stdout.decode())

        with open(net) as file:
            inputs, outputs = pins(file.read())
        with open(vectors, "rb") as file:
            lines = [l.rstrip(b"\r").decode() for l in file.read().split(b"\n")]
        if lines and lines[-1] == "":
            lines.pop()
        results = dumped.stdout.decode().splitlines()
        self.assertEqual(len(results), len(lines))
        variables = dump.variables[(top,)]
        codes = [variables[name] for name in inputs + outputs]
        for step, (got, line, result) in enumerate(zip(dump.steps(codes, len(lines)), lines, results)):
            self.assertEqual(got, expected_inputs(line, len(inputs)) + result.replace("2", "x"),
                             f"time {step}: vector {line!r}, result {result}")
        return dump

    def test_examples(self):
        half = os.path.join(self.dir, "ha.txt.in")
        with open(half, "wb") as file:
            file.write(b"00\n10\n1\n\n11\r\n01x\n0\n")
        self.check(os.path.join(EXAMPLES, "ha.txt"), half, "ha")
        self.check(os.path.join(EXAMPLES, "passes.txt"), os.path.join(EXAMPLES, "passes.txt.in"), "passes")
        full = os.path.join(EXAMPLES, "fa.txt")
        for wires in (False, True):
            with self.subTest(wires=wires):
                dump = self.check(full, full + ".in", "fa", wires)
                for gate in ("ha_0", "ha_1"):
                    self.assertEqual(sorted(dump.variables[("fa", gate)]), ["a", "b", "c", "s"])
                self.assertEqual("s1" in dump.variables[("fa",)], wires)
                # The first half adder's pins are the full adder's x and y.
                scope, top = dump.variables[("fa", "ha_0")], dump.variables[("fa",)]
                self.assertEqual(dump.steps([scope["a"], scope["b"]], 8), dump.steps([top["x"], top["y"]], 8))

    def test_random_nets(self):
        shutil.copy(os.path.join(EXAMPLES, "ha.txt"), self.dir)
        rng = random.Random(20261217)
        for n in range(6):
            with self.subTest(n=n):
                inputs = rng.randint(1, 12)
                wires = [rng.choice(["i", "I"]) + str(k) for k in range(inputs)]
                text = "<net>\n" + "".join(f"<input id='{w}'>\n" for w in wires)
                # In signal-flow order; with n odd, some gates are half adders.
                for g in range(rng.randint(5, 60)):
                    kind = rng.choice(["and", "or", "xor", "not"] + (["ha.txt"] if n % 2 else []))
                    ins = 2 if kind == "ha.txt" else rng.randint(1, 3)
                    text += f"<gate type='{kind}'>\n"
                    text += "".join(f"<input id='{rng.choice(wires).swapcase()}'>\n" for _ in range(ins))
                    for o in range(2 if kind == "ha.txt" else 1):
                        wires.append(f"g{g}_{o}")
                        text += f"<output id='{wires[-1]}'>\n"
                    text += "</gate>\n"
                names = rng.sample(wires, min(len(wires), rng.randint(1, 8))) + ["none"]
                text += "".join(f"<output id='{w}'>\n" for w in names) + "</net>\n"
                net = os.path.join(self.dir, "random.txt")
                with open(net, "w") as file:
                    file.write(text)
                vectors = os.path.join(self.dir, "random.in")
                with open(vectors, "w", newline="") as file:
                    for _ in range(1500):
                        length = inputs if rng.random() < 0.9 else rng.randint(0, inputs + 2)
                        file.write("".join(rng.choice("01x") for _ in range(length)) + rng.choice(["\n", "\r\n"]))
                self.check(net, vectors, "random", wires=n % 3 == 2)

    def test_iscas_circuit(self):
        bench = os.path.join(CIRCUITS, "iscas85", "c880.bench")
        if not os.path.exists(bench) or not os.path.exists(IMPORT):
            self.skipTest(f"needs {bench} and {IMPORT}")
        net = os.path.join(self.dir, "c880.txt")
        made = subprocess.run([IMPORT, "-q", "-o", net, "--vectors", "400", "--seed", "5", bench],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(made.returncode, 0, made.stderr)
        for wires in (False, True):
            with self.subTest(wires=wires):
                self.check(net, net + ".in", "c880", wires)


class CommandLine(unittest.TestCase):
    def test_the_file_is_named_from_the_starting_folder(self):
        # The load enters the description's folder; the dump still lands where gatesim started.
        with tempfile.TemporaryDirectory() as folder:
            done = gatesim(os.path.join(EXAMPLES, "fa.txt"), "--vcd", "fa.vcd", cwd=folder)
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            with open(os.path.join(folder, "fa.vcd")) as file:
                self.assertIn("$scope module ha_1 $end", file.read())
            self.assertFalse(os.path.exists(os.path.join(EXAMPLES, "fa.vcd")))

    def test_a_failed_run_leaves_neither_file(self):
        with tempfile.TemporaryDirectory() as folder:
            net = os.path.join(folder, "net.txt")
            with open(net, "w") as file:
                file.write("<net>\n<input id='a'>\n<gate type='missing.txt'>\n<input id='a'>\n"
                           "<output id='y'>\n</gate>\n<output id='y'>\n</net>\n")
            with open(net + ".in", "w") as file:
                file.write("0\n1\n")
            done = gatesim("net.txt", "-o", "out.txt", "--vcd", "run.vcd", cwd=folder)
            self.assertEqual(done.returncode, 1)
            self.assertRegex(done.stderr, rb"\Agatesim: error: Cannot open file \".*missing\.txt\"")
            self.assertEqual(sorted(os.listdir(folder)), ["net.txt", "net.txt.in"])
            done = gatesim("net.txt", "--vcd", "no/such/folder/run.vcd", cwd=folder)
            self.assertEqual((done.returncode, done.stdout), (1, b""))
            self.assertTrue(done.stderr.startswith(b"gatesim: error: "), done.stderr)

    def test_usage_errors(self):
        for args, message in [(["--vcd-wires"], b"--vcd-wires needs --vcd FILE"),
                              (["--vcd", ""], b"--vcd needs a file name")]:
            with self.subTest(args=args):
                done = gatesim(os.path.join(EXAMPLES, "ha.txt"), *args)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertTrue(done.stderr.startswith(b"gatesim: " + message + b"\n"), done.stderr)


if __name__ == "__main__":
    missing = [tool for tool in ("vcd2fst", "fst2vcd") if not shutil.which(tool)]
    if missing:
        # The command line's own checks need no peer tool.
        outcome = unittest.main(argv=sys.argv[:1], defaultTest="CommandLine", exit=False).result
        print(f"skipped: {' and '.join(missing)} not found (Debian package gtkwave)")
        sys.exit(77 if outcome.wasSuccessful() else 1)
    unittest.main(argv=sys.argv[:1])
