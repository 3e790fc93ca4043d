#!/usr/bin/env python3
"""Command-line conventions of gatesim-import and gatesim-export: exit codes, messages with the
file and line at fault, and file names that reach Yosys unchanged whatever they hold.

  cli_test.py BUILD
"""
import os
import shutil
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
failures = []
checked = 0


def tool(name, arguments, cwd):
    return subprocess.run([os.path.join(build, name)] + arguments, cwd=cwd, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60)


def expect(name, arguments, cwd, code, stderr_part="", stdout_part=""):
    global checked
    checked += 1
    result = tool(name, arguments, cwd)
    where = "%s %s" % (name, " ".join(arguments))
    if result.returncode != code:
        failures.append("%s: exit %d, expected %d\n%s" % (where, result.returncode, code, result.stderr))
    if stderr_part not in result.stderr:
        failures.append("%s: standard error lacks %r:\n%s" % (where, stderr_part, result.stderr))
    if stdout_part not in result.stdout:
        failures.append("%s: standard output lacks %r" % (where, stdout_part))
    return result


with tempfile.TemporaryDirectory() as folder:
    def write(name, text):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    write("bad.bench", "INPUT(a)\nOUTPUT(y)\n\ny = FOO(a)\n")
    write("ok.bench", "INPUT(a)\nINPUT(b)\nOUTPUT(y)\ny = NAND(a, b)\n")
    write("bad.blif", ".model m\n.inputs a\n.outputs y\n.names a y\n2 1\n.end\n")
    write("missing_sub.txt", "<net>\n<input id='a'>\n<gate type='nowhere.txt'>\n<input id='a'>\n<output id='y'>\n"
                             "</gate>\n<output id='y'>\n</net>\n")
    write("ok.txt", "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
                    "<output id='y'>\n</net>\n")

    for name in ("gatesim-import", "gatesim-export"):
        expect(name, ["--help"], folder, 0, "", "Usage: " + name)
        expect(name, [], folder, 2, "Try '%s --help'" % name)
        expect(name, ["--no-such-option", "x"], folder, 2, "unknown option --no-such-option")
    expect("gatesim-import", ["-o"], folder, 2, "option --output needs a value")
    expect("gatesim-import", ["circuit.unknown"], folder, 2, "cannot tell the format")
    expect("gatesim-import", ["--vectors", "ten", "-o", "x.txt", "ok.bench"], folder, 2, "--vectors needs a whole number")
    expect("gatesim-import", ["--vectors", "5", "ok.bench"], folder, 2, "--vectors needs -o FILE")
    expect("gatesim-import", ["bad.bench"], folder, 1, "bad.bench:4: error: unknown gate type 'FOO'")
    expect("gatesim-import", ["bad.blif"], folder, 1, "bad.blif:5: error: cover characters are 0, 1 and -")
    expect("gatesim-import", ["absent.bench"], folder, 1, "absent.bench: error: cannot open")
    expect("gatesim-import", ["ok.bench"], folder, 0, "", "<gate type='and'>")
    expect("gatesim-import", ["-o", "ok_out.txt", "--vectors", "all", "ok.bench"], folder, 0)
    with open(os.path.join(folder, "ok_out.txt.in")) as f:
        if f.read() != "00\n01\n10\n11\n":
            failures.append("exhaustive vector file of two inputs is wrong")
    expect("gatesim-export", ["missing_sub.txt"], folder, 1,
           "missing_sub.txt:3: error: cannot open sub-network file \"nowhere.txt\"")
    expect("gatesim-export", ["--to", "pdf", "ok.txt"], folder, 2, "unknown format 'pdf'")
    expect("gatesim-export", ["--expand", "ok.txt"], folder, 2, "--expand and --no-labels are for diagrams")
    expect("gatesim-export", ["ok.txt"], folder, 0, "", "not g0 (y, a);")
    if shutil.which("dot"):
        expect("gatesim-export", ["-o", "ok.svg", "ok.txt"], folder, 0)
        with open(os.path.join(folder, "ok.svg")) as f:
            if "<svg" not in f.read():
                failures.append("ok.svg is no SVG picture")

    if shutil.which("yosys"):
        # Each of these would end or change a command in a Yosys script.
        tricky = ["-dash.v", "semi;colon.v", "quote\"s and 'apostrophes'.v", "hash#tag $dollar.v", "new\nline.v"]
        for name in tricky:
            write(name, "module m(input a, input b, output y);\n  assign y = a ^ b;\nendmodule\n")
            expect("gatesim-import", ["--", name], folder, 0, "", "<gate type='xor'>")
        write("syntax.v", "module m(input a, output y);\n  assign y = a &;\nendmodule\n")
        expect("gatesim-import", ["syntax.v"], folder, 1, "syntax.v:2: ERROR")
        write("latch.v", "module m(input d, input c, output reg q);\n  always @(posedge c) q <= d;\nendmodule\n")
        expect("gatesim-import", ["latch.v"], folder, 1, "is not a combinational gate")
        expect("gatesim-import", ["--top", "m;x", "latch.v"], folder, 2, "--top needs a plain Verilog module name")

for failure in failures:
    print(failure)
print("%d passed, %d failed" % (checked, len(failures)) if not failures else "%d checks, %d failures" % (checked, len(failures)))
sys.exit(1 if failures else 0)
