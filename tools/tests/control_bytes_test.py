#!/usr/bin/env python3
"""Control bytes in file names, wire names, gate types and lines never reach the terminal raw: every
program's messages show C0 bytes other than tab, and DEL, as \\xNN (ESC as \\x1b), on standard error
and in gatesim-check's text report, while JSON and SARIF keep the exact strings.

  control_bytes_test.py BUILD
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv[1])

# What a name holds, and how a message shows it.
NAMES = [
    ("ESC", b"\x1b[31m", b"\\x1b[31m"),
    ("BEL", b"\x07", b"\\x07"),
    ("OSC 52 clipboard write", b"\x1b]52;c;SGVsbG8h\x07", b"\\x1b]52;c;SGVsbG8h\\x07"),
    ("CR", b"\r", b"\\x0d"),
    ("DEL", b"\x7f", b"\\x7f"),
    ("tab", b"\t", b"\t"),
]
# Line ends and tabs only: what is left of a message once its names are escaped.
RAW_CONTROL = re.compile(rb"[\x00-\x08\x0b-\x1f\x7f]")

MISSING_SUB = (b"<net>\n<input id='a'>\n<gate type='missing.txt'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
               b"<output id='y'>\n</net>\n")


def wires_net(raw):
    """A wire driven twice and an output that names no wire, both named with raw."""
    return (b"<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='w" + raw + b"'>\n</gate>\n"
            b"<gate type='not'>\n<input id='a'>\n<output id='w" + raw + b"'>\n</gate>\n<output id='w" + raw +
            b"'>\n<output id='z" + raw + b"'>\n</net>\n")


def run(name, *args, cwd, stdin=b"", env=None):
    return subprocess.run([os.path.join(BUILD, name), *args], input=stdin, capture_output=True, cwd=cwd,
                          env=env, timeout=120)


class Messages(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gatesim-control-")
        self.addCleanup(shutil.rmtree, self.root)

    def folder(self, raw):
        """A folder named with raw, holding a net whose sub-network file is missing, and the wires net;
        its name as given on a command line, and its full name."""
        name = b"d" + raw
        path = os.path.join(self.root.encode(), name)
        os.mkdir(path)
        for file, text in ((b"net.txt", MISSING_SUB), (b"net.txt.in", b"1\n"), (b"wires.txt", wires_net(raw))):
            with open(os.path.join(path, file), "wb") as f:
                f.write(text)
        return name, path

    def for_each_name(self, check):
        for what, raw, shown in NAMES:
            with self.subTest(what):
                name, path = self.folder(raw)
                check(raw, shown, name, path)
                shutil.rmtree(path)

    def assert_no_raw_control(self, text):
        self.assertIsNone(RAW_CONTROL.search(text), text)

    def test_gatesim_dialogue_error_report(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        def check(raw, shown, name, path):
            done = run("gatesim", cwd=path, stdin=b"\nnet.txt\n\n\n", env=env)
            self.assertEqual(done.returncode, 1)
            full = os.path.join(self.root.encode(), b"d" + shown, b"missing.txt")
            self.assertRegex(done.stderr, b"\\AException EFOpenError in module gatesim at [0-9A-F]{8}\\.\r\n" +
                             re.escape(b'Cannot open file "' + full + b'". No such file or directory.\r\n\r\n') +
                             b"\\Z")
        self.for_each_name(check)

    def test_gatesim_command_line(self):
        def check(raw, shown, name, path):
            done = run("gatesim", name + b"/net.txt", cwd=self.root)
            full = os.path.join(self.root.encode(), b"d" + shown, b"missing.txt")
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, b'gatesim: error: Cannot open file "' + full +
                             b'". No such file or directory.\n')
            # A wrong command line quotes the argument it cannot place.
            done = run("gatesim", name + b"/net.txt", b"vectors", b"extra" + raw, cwd=self.root)
            self.assertEqual(done.returncode, 2)
            self.assertIn(b"extra" + shown, done.stderr)
            self.assert_no_raw_control(done.stderr)
        self.for_each_name(check)

    def test_gatesim_check_text_report_escapes_and_json_and_sarif_keep_exact_strings(self):
        def check(raw, shown, name, path):
            done = run("gatesim-check", name + b"/net.txt", cwd=self.root)
            self.assertEqual(done.returncode, 2)
            self.assertEqual(done.stdout, b"d" + shown + b"/net.txt:3:13: error: cannot open sub-network file "
                             b"'missing.txt', looked up as 'd" + shown + b"/missing.txt': No such file or directory\n"
                             b"    3 | <gate type='missing.txt'>\n"
                             b"      |             ^~~~~~~~~~~\n"
                             b"1 error.\n")
            done = run("gatesim-check", name + b"/absent.txt", cwd=self.root)
            self.assertEqual(done.stdout, b"d" + shown + b"/absent.txt: error: cannot open: No such file or directory\n"
                             b"1 error.\n")
            if raw == b"\r":
                return  # a CR ends a description line, so no wire name holds one
            done = run("gatesim-check", "-Wall", name + b"/wires.txt", cwd=self.root)
            messages = [line for line in done.stdout.split(b"\n") if line.startswith(b"d")]
            self.assertEqual(messages, [
                b"d" + shown + b"/wires.txt:7:1: warning: wire 'w" + shown + b"' is driven by 2 gates: in each pass "
                b"the last of them to act sets it [-Wmultiple-drivers]",
                b"d" + shown + b"/wires.txt:3:1: note: driven also here",
                b"d" + shown + b"/wires.txt:12:1: warning: output 'z" + shown + b"' names no wire: it prints 2; "
                b"did you mean 'w" + shown + b"'? [-Woutput-no-wire]"])
            self.assert_no_raw_control(done.stdout)

            text = raw.decode()
            done = run("gatesim-check", "-Wall", "--format", "json", name + b"/wires.txt", cwd=self.root)
            findings = [json.loads(line) for line in done.stdout.splitlines()]
            self.assertEqual([(f["file"], f["message"]) for f in findings], [
                ("d%s/wires.txt" % text, "wire 'w%s' is driven by 2 gates: in each pass the last of them to act "
                                         "sets it" % text),
                ("d%s/wires.txt" % text, "output 'z%s' names no wire: it prints 2; did you mean 'w%s'?" % (text, text))])
            done = run("gatesim-check", "-Wall", "--format", "sarif", name + b"/wires.txt", cwd=self.root)
            results = json.loads(done.stdout)["runs"][0]["results"]
            self.assertEqual(results[1]["message"]["text"], findings[1]["message"])

            done = run("gatesim-check", "--explain", "1", name + b"/wires.txt", cwd=self.root)
            self.assertEqual(done.stdout, b"vector 1\nw" + shown + b" = 0\nz" + shown + b" = 2\npasses: 2\nz" + shown +
                             b" is 2 because:\n  d" + shown + b"/wires.txt:12:1: output 'z" + shown +
                             b"' names no wire, so it reads as unknown\n")
        self.for_each_name(check)

    def test_gatesim_check_explain_shows_the_vector_file_and_its_line(self):
        def check(raw, shown, name, path):
            with open(os.path.join(path, b"wires.txt.in"), "wb") as f:
                f.write(b"1\x7f\n")
            done = run("gatesim-check", "--explain", "@1", name + b"/wires.txt", cwd=self.root)
            self.assertEqual(done.stdout.split(b"\n")[0],
                             b"vector 1\\x7f (line 1 of d" + shown + b"/wires.txt.in)")
        self.for_each_name(check)

    def test_gatesim_export(self):
        def check(raw, shown, name, path):
            done = run("gatesim-export", name + b"/net.txt", cwd=self.root)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stderr, b"d" + shown + b"/net.txt:3: error: cannot open sub-network file "
                             b"\"missing.txt\": No such file or directory\n")
            if raw == b"\r":
                return
            done = run("gatesim-export", name + b"/wires.txt", cwd=self.root)
            self.assertEqual(done.returncode, 0)
            self.assertEqual(done.stderr, b"d" + shown + b"/wires.txt:12: warning: this output names no wire; it reads "
                             b"as unknown\nd" + shown + b"/wires.txt: warning: wire 'w" + shown + b"' is driven by 2 "
                             b"gates; gatesim keeps the last value, Verilog resolves them\n")
        self.for_each_name(check)

    def test_gatesim_import(self):
        def check(raw, shown, name, path):
            with open(os.path.join(path, b"bad.bench"), "wb") as f:
                f.write(b"INPUT(a)\nOUTPUT(y)\ny = AND(a, q" + raw + b"r)\n")
            done = run("gatesim-import", name + b"/bad.bench", cwd=self.root)
            self.assertEqual(done.returncode, 1)
            # White space inside a name is no signal name; the other bytes are.
            fault = b"is not a signal name" if raw == b"\t" else b"is never defined"
            self.assertEqual(done.stderr, b"d" + shown + b"/bad.bench:3: error: 'q" + shown + b"r' " + fault + b"\n")

            if shutil.which("yosys"):
                # Yosys's own error lines, which quote the file's name.
                with open(os.path.join(path, b"syntax.v"), "wb") as f:
                    f.write(b"module m(input a, output y);\n  assign y = a &;\nendmodule\n")
                done = run("gatesim-import", name + b"/syntax.v", cwd=self.root)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stderr, b"\\Agatesim-import: error: " + re.escape(b"d" + shown) +
                                 b"/syntax\\.v:2: ERROR: [^\x00-\x1f]*\n\\Z")

            if raw == b"\t":
                return  # a bench name holds no white space
            with open(os.path.join(path, b"renamed.bench"), "wb") as f:
                f.write(b"INPUT(a" + raw + b"b)\nOUTPUT(y)\ny = NOT(a" + raw + b"b)\n")
            done = run("gatesim-import", name + b"/renamed.bench", cwd=self.root)
            self.assertEqual(done.returncode, 0)
            carried = re.search(rb"<input id='([^']*)'>", done.stdout).group(1)
            self.assertEqual(done.stderr, b"gatesim-import: standard output: renamed wire 'a" + shown + b"b' to '" +
                             carried + b"'\n")
        self.for_each_name(check)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
