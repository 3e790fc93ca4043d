#!/usr/bin/env python3
"""gatesim --test TABLE, --junit and --format, and gatesim-check --test, from the outside: failing
and passing rows against results worked out by hand, the exit statuses, JUnit XML validated by
xmllint against the schema in fixtures/tables, the named results, and random nets whose generated
tables pass while a table of a net with one gate changed fails where the results differ.

  tables_test.py GATESIM GATESIM_CHECK FIXTURES   (GATESIM_CHECK "none" in a build without the tools)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

GATESIM, CHECK, FIXTURES = map(os.path.abspath, sys.argv[1:4])
SCHEMA = os.path.join(FIXTURES, "tables", "junit.xsd")

# A full adder from two half adders' gates: sum s and carry cout of x, y and cin.
FULL_ADDER = """<net>
<input id='x'>
<input id='y'>
<input id='cin'>
<gate type='xor'>
<input id='x'>
<input id='y'>
<output id='p'>
</gate>
<gate type='xor'>
<input id='p'>
<input id='cin'>
<output id='s'>
</gate>
<gate type='and'>
<input id='x'>
<input id='y'>
<output id='g'>
</gate>
<gate type='and'>
<input id='p'>
<input id='cin'>
<output id='k'>
</gate>
<gate type='or'>
<input id='g'>
<input id='k'>
<output id='cout'>
</gate>
<output id='s'>
<output id='cout'>
</net>
"""


def ripple_adder(bits):
    """A ripple adder of bits bits: inputs a[0..], b[0..], outputs s[0..] and c."""
    lines = ["<net>"]
    lines += ["<input id='a[%d]'>" % k for k in range(bits)] + ["<input id='b[%d]'>" % k for k in range(bits)]
    carry = None
    for k in range(bits):
        a, b = "a[%d]" % k, "b[%d]" % k
        def gate(kind, ins, out):
            lines.extend(["<gate type='%s'>" % kind] + ["<input id='%s'>" % i for i in ins] + ["<output id='%s'>" % out, "</gate>"])
        if carry is None:
            gate("xor", [a, b], "s[%d]" % k)
            gate("and", [a, b], "c%d" % k)
        else:
            gate("xor", [a, b], "p%d" % k)
            gate("xor", ["p%d" % k, carry], "s[%d]" % k)
            gate("and", [a, b], "g%d" % k)
            gate("and", ["p%d" % k, carry], "q%d" % k)
            gate("or", ["g%d" % k, "q%d" % k], "c%d" % k)
        carry = "c%d" % k
    lines += ["<output id='s[%d]'>" % k for k in range(bits)] + ["<output id='%s'>" % carry, "</net>"]
    return "\n".join(lines) + "\n", carry


class Tables(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-tables-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_in(self, program, *args, stdin=b""):
        return subprocess.run([program, *args], input=stdin, capture_output=True, cwd=self.dir, timeout=300)

    def gatesim(self, *args, stdin=b""):
        return self.run_in(GATESIM, *args, stdin=stdin)

    def test_failing_rows_are_told_by_line_with_every_output_that_differs(self):
        self.write("fa.txt", FULL_ADDER)
        # Worked out by hand: x+y+cin = 2*cout + s, and a gate acts only once all its inputs are
        # known, so an unknown cin leaves cout unknown even where x and y carry. Lines 4, 6 and 10
        # are wrong on purpose.
        self.write("fa.test", "# full adder\n"
                              "x y cin | s cout\n"
                              "0 0 0   | 0 0\n"
                              "1 1 0   | 0 0\n"
                              "1 0 1   | 0 1\n"
                              "1 1 1   | 1 0\n"
                              "0 1 1   | x 1   # the sum not checked\n"
                              "\n"
                              "0 0 2   | 2 2\n"
                              "1 1 2   | 2 1\n")
        done = self.gatesim("fa.txt", "--test", "fa.test", "--junit", "fa.xml")
        self.assertEqual(done.stdout.decode(),
                         "fa.test:4: output 'cout' is 1, expected 0 (inputs x=1 y=1 cin=0)\n"
                         "fa.test:6: output 'cout' is 1, expected 0 (inputs x=1 y=1 cin=1)\n"
                         "fa.test:10: output 'cout' is 2, expected 1 (inputs x=1 y=1 cin=2)\n"
                         "4 passed, 3 failed\n")
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.returncode, 3)
        self.validate(os.path.join(self.dir, "fa.xml"))
        with open(os.path.join(self.dir, "fa.xml")) as f:
            xml = f.read()
        self.assertEqual(xml.count("<testcase "), 7)
        self.assertIn('<testsuite name="fa.test" tests="7" failures="3" errors="0"', xml)
        self.assertIn('<testcase name="fa.test:4" classname="fa.txt">\n      <failure message="output &apos;cout&apos; '
                      'is 1, expected 0" type="mismatch">fa.test:4: output &apos;cout&apos; is 1, expected 0 (inputs x=1 '
                      'y=1 cin=0)</failure>', xml)

        # Every row right: status 0, the summary alone.
        self.write("good.test", "cin x y s cout\n* * * (cin^x^y) ((cin+x+y)>>1)\n")
        for args in ([], ["--threads", "1"], ["--threads", "3"]):
            done = self.gatesim("fa.txt", "--test", "good.test", *args)
            self.assertEqual((done.stdout, done.returncode), (b"8 passed, 0 failed\n", 0), args)

    def test_buses_in_any_form_against_a_ripple_adder(self):
        net, carry = ripple_adder(8)
        self.write("add8.txt", net)
        # 200 + 100 = 300: s = 44, carry 1, in every form of value; line 4 expects a wrong sum, line 8
        # a wrong low nibble under an unchecked high one.
        self.write("add8.test", "a[8] b[8] | s[8] %s\n"
                                "200 100 | 44 1\n"
                                "0xc8 0o144 | 0b00101100 1\n"
                                "11001000 0x64 | 45 1\n"
                                "for i in 250..255\n (i) 6 | (i+6) 1\nend\n"
                                "0 0x0f | 0x-e 0\n" % carry)
        done = self.gatesim("add8.txt", "--test", "add8.test")
        self.assertEqual(done.stdout.decode(),
                         "add8.test:4: output 's[8]' is 44, expected 45 (inputs a[8]=200 b[8]=100)\n"
                         "add8.test:8: output 's[8]' is 00001111, expected xxxx1110 (inputs a[8]=0 b[8]=15)\n"
                         "8 passed, 2 failed\n")
        self.assertEqual(done.returncode, 3)

    def test_errors_and_command_line(self):
        self.write("fa.txt", FULL_ADDER)
        self.write("bad.test", "x y cinn s\n")
        self.write("late.test", "x y cin s\n0 0 0 0\n0 0 0 0 0\n")
        self.write("fa.xml", "kept")
        cases = [
            (["fa.txt", "--test", "bad.test"], 1,
             "gatesim: error: bad.test:1:5: 'cinn' is neither an input nor an output of the net; did you mean 'cin'?.\n"),
            (["fa.txt", "--test", "late.test", "--junit", "fa.xml"], 1,
             "gatesim: error: late.test:3:9: a value beyond the header's 4 columns.\n"),
            (["fa.txt", "--test", "none.test"], 1, "gatesim: error: none.test: File not found.\n"),
            (["fa.txt", "--junit", "x.xml"], 2, "gatesim: --junit needs --test TABLE\n"),
            (["fa.txt", "v", "--test", "late.test"], 2, "gatesim: --test TABLE takes the place of VECTORS\n"),
            (["fa.txt", "--format", "xml"], 2,
             "gatesim: invalid format 'xml' for --format (lines, table, csv, jsonl or test)\n"),
            (["fa.txt", "--bus"], 2, "gatesim: --bus needs --format table, csv, jsonl or test\n"),
        ]
        for args, status, error in cases:
            with self.subTest(args=args):
                done = self.gatesim(*args)
                self.assertEqual(done.returncode, status)
                self.assertEqual(done.stderr.decode().split("Usage:")[0], error)
        # No partial JUnit file: the one there stays as it was.
        with open(os.path.join(self.dir, "fa.xml")) as f:
            self.assertEqual(f.read(), "kept")
        # The rows before a fault are told, with no summary after them.
        self.write("failing.test", "x y cin s\n1 0 0 0\n0 0 0 0\n0 0 0 0 0\n")
        done = self.gatesim("fa.txt", "--test", "failing.test")
        self.assertEqual((done.returncode, done.stdout.decode()),
                         (1, "failing.test:2: output 's' is 1, expected 0 (inputs x=1 y=0 cin=0)\n"))
        self.assertEqual(done.stderr.decode(), "gatesim: error: failing.test:4:9: a value beyond the header's 4 columns.\n")

    @unittest.skipIf(os.path.basename(CHECK) == "none", "built without the tools")
    def test_check_tells_the_faults_of_a_table_at_their_places(self):
        self.write("fa.txt", FULL_ADDER)
        self.write("fa.txt.in", "000\n")
        self.write("fa.test", "x y cin | s cout\n0 0 0 0 0\n0 0 0 | 0\n0 0 0 0 3\n")
        done = self.run_in(CHECK, "fa.txt", "--test", "fa.test")
        lines = [l for l in done.stdout.decode().splitlines() if ": error: " in l]
        self.assertEqual(lines, ["fa.test:3:10: error: the row has 4 values, the header 5 columns",
                                 "fa.test:4:9: error: '3' is too wide for output 'cout' of 1 bit"])
        self.assertEqual(done.returncode, 1)
        self.write("fa.test", "x y cin | s cout\n* * * | (x^y^cin) x\n")
        done = self.run_in(CHECK, "fa.txt", "--test", "fa.test")
        self.assertEqual((done.stdout, done.returncode), (b"", 0))

    def test_named_results(self):
        net, _ = ripple_adder(2)
        self.write("add2.txt", net)
        vectors = b"0000\n1011\n01\n"  # a[0] a[1] b[0] b[1]: 1+3, 2+3, and b unknown
        expected = {
            "table": "a[0] a[1] b[0] b[1] | s[0] s[1] c1\n"
                     "0    0    0    0    | 0    0    0\n"
                     "1    0    1    1    | 0    0    1\n"
                     "0    1    2    2    | 2    2    2\n",
            "csv": "a[0],a[1],b[0],b[1],s[0],s[1],c1\n0,0,0,0,0,0,0\n1,0,1,1,0,0,1\n0,1,2,2,2,2,2\n",
            "jsonl": '{"vector":1,"inputs":{"a[0]":0,"a[1]":0,"b[0]":0,"b[1]":0},"outputs":{"s[0]":0,"s[1]":0,"c1":0}}\n'
                     '{"vector":2,"inputs":{"a[0]":1,"a[1]":0,"b[0]":1,"b[1]":1},"outputs":{"s[0]":0,"s[1]":0,"c1":1}}\n'
                     '{"vector":3,"inputs":{"a[0]":0,"a[1]":1,"b[0]":2,"b[1]":2},"outputs":{"s[0]":2,"s[1]":2,"c1":2}}\n',
        }
        for format, text in expected.items():
            done = self.gatesim("add2.txt", "-", "--format", format, stdin=vectors)
            self.assertEqual((done.stdout.decode(), done.returncode), (text, 0), format)
        done = self.gatesim("add2.txt", "-", "--format", "table", "--bus", stdin=vectors)
        self.assertEqual(done.stdout.decode(), "a[2] b[2] | s[2] c1\n"
                                               "0x0  0x0  | 0x0  0\n"
                                               "0x1  0x3  | 0x0  1\n"
                                               "0x2  22   | 22   2\n")
        done = self.gatesim("add2.txt", "-", "--format", "csv", "--bus", stdin=vectors)
        self.assertEqual(done.stdout.decode(), "a[2],b[2],s[2],c1\n00,00,00,0\n01,11,00,1\n10,22,22,2\n")
        # The default stays the result lines, byte for byte.
        plain = self.gatesim("add2.txt", "-", stdin=vectors)
        self.assertEqual(plain.stdout, b"000\n001\n222\n")
        self.assertEqual(self.gatesim("add2.txt", "-", "--format", "lines", stdin=vectors).stdout, plain.stdout)

    def test_generated_tables_pass_and_a_changed_gate_fails_them(self):
        rng = random.Random(32)
        told = 0
        for trial in range(24):
            inputs = rng.randint(2, 6)
            bus = trial % 2 == 0
            names = ["i[%d]" % k if bus else "i%d" % k for k in range(inputs)]
            wires = list(names)
            gates = []
            for g in range(rng.randint(3, 25)):
                kind = rng.choice(["and", "or", "xor", "not"])
                ins = [rng.choice(wires)] if kind == "not" else rng.sample(wires, min(len(wires), rng.randint(2, 3)))
                out = "w%d" % g
                gates.append([kind, ins, out])
                wires.append(out)
            outputs = rng.sample(wires[inputs:], min(len(wires) - inputs, rng.randint(1, 4)))

            def description(gates):
                lines = ["<net>"] + ["<input id='%s'>" % n for n in names]
                for kind, ins, out in gates:
                    lines += ["<gate type='%s'>" % kind] + ["<input id='%s'>" % i for i in ins] + ["<output id='%s'>" % out, "</gate>"]
                return "\n".join(lines + ["<output id='%s'>" % o for o in outputs] + ["</net>"]) + "\n"

            self.write("r.txt", description(gates))
            vectors = "".join(format(v, "0%db" % inputs)[::-1] + "\n" for v in range(2 ** inputs))
            # Some lines short, so that the table holds unknown inputs and outputs that must be unknown.
            vectors += "1\n"
            self.write("r.txt.in", vectors)
            args = ["--format", "test"] + (["--bus"] if bus else [])
            made = self.gatesim("r.txt", "-o", "r.test", *args)
            self.assertEqual(made.returncode, 0, made.stderr)
            done = self.gatesim("r.txt", "--test", "r.test")
            rows = 2 ** inputs + 1
            self.assertEqual((done.stdout.decode(), done.returncode), ("%d passed, 0 failed\n" % rows, 0))

            # One gate of two or more inputs of another kind.
            changeable = [g for g in gates if g[0] != "not"]
            if not changeable:
                continue
            planted = [list(g) for g in gates]
            target = planted[gates.index(rng.choice(changeable))]
            target[0] = rng.choice([k for k in ("and", "or", "xor") if k != target[0]])
            self.write("p.txt", description(planted))
            self.write("p.txt.in", vectors)
            before = self.gatesim("r.txt").stdout.splitlines()
            after = self.gatesim("p.txt").stdout.splitlines()
            differing = sum(1 for b, a in zip(before, after) if b != a)
            done = self.gatesim("p.txt", "--test", "r.test")
            self.assertEqual(done.stdout.decode().splitlines()[-1], "%d passed, %d failed" % (rows - differing, differing))
            self.assertEqual(done.returncode, 3 if differing else 0)
            told += differing > 0
        self.assertGreaterEqual(told, 6)

    def validate(self, path):
        done = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_schema_refuses_what_is_not_junit(self):
        path = self.write("bad.xml", '<testsuites><testsuite name="t" tests="1" failures="0" errors="0">'
                                     '<testcase name="t:1"/></testsuite></testsuites>')
        done = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path], capture_output=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)


if __name__ == "__main__":
    if shutil.which("xmllint") is None:
        print("tables_test: xmllint (libxml2-utils) is not installed; skipped")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=1)
