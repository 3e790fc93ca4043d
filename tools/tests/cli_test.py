#!/usr/bin/env python3
"""Command-line conventions of gatesim-import, gatesim-export and gatesim-check: exit codes, messages
with the file and line at fault, the forms options take (short and long, glued and apart, "--" before
operands), --version, and file names that reach Yosys unchanged whatever they hold.

  cli_test.py BUILD
"""
import os
import re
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

    # The forms of an option and its value, and what the parser refuses, alike in every tool.
    write("-dash.bench", "INPUT(a)\nOUTPUT(y)\ny = NOT(a)\n")
    for name in ("gatesim-import", "gatesim-export", "gatesim-check"):
        result = expect(name, ["--version"], folder, 0)
        if not re.fullmatch(re.escape(name) + r" \d+\.\d+\.\d+\n", result.stdout):
            failures.append("%s --version printed %r" % (name, result.stdout))
        expect(name, ["-h"], folder, 0, "", "Usage: " + name)
        expect(name, ["--help=yes"], folder, 2, "option --help takes no value")
        expect(name, ["--version", "--version"], folder, 2, "option --version is given twice")
        expect(name, ["-z", "x"], folder, 2, "unknown option -z")
        expect(name, ["--bogus=1", "x"], folder, 2, "unknown option --bogus\n")
        expect(name, ["---x", "x"], folder, 2, "unknown option ---x")
        expect(name, ["-5", "x"], folder, 2, "unknown option -5")
        for arguments in (["x", "--vers"], ["x", "--Version"]):
            expect(name, arguments, folder, 2, "unknown option " + arguments[1])
    expect("gatesim-import", ["-o", "a.txt", "--output", "b.txt", "ok.bench"], folder, 2, "option --output is given twice")
    expect("gatesim-import", ["-q", "--quiet", "ok.bench"], folder, 2, "option --quiet is given twice")
    expect("gatesim-import", ["--seed"], folder, 2, "option --seed needs a value")
    expect("gatesim-import", ["ok.bench", "--vectors"], folder, 2, "option --vectors needs a value")
    expect("gatesim-import", ["ok.bench", "-qo"], folder, 2, "option --output needs a value")
    expect("gatesim-import", ["--flatten=1", "ok.bench"], folder, 2, "option --flatten takes no value")
    expect("gatesim-import", ["--flatten=", "ok.bench"], folder, 2, "option --flatten takes no value")
    expect("gatesim-import", ["--output=", "ok.bench"], folder, 2, "-o needs a file name")
    expect("gatesim-import", ["-o", "", "ok.bench"], folder, 2, "-o needs a file name")
    expect("gatesim-import", ["--seed=", "--vectors=3", "-o", "x.txt", "ok.bench"], folder, 2,
           "--seed needs a whole number, not ''")
    expect("gatesim-import", ["-dash.bench"], folder, 2, "unknown option -d")
    expect("gatesim-import", ["--", "-dash.bench"], folder, 0, "", "<gate type='not'>")
    expect("gatesim-import", ["--", "--"], folder, 2, "cannot tell the format of --")
    expect("gatesim-import", ["-o", "-", "--", "-dash.bench"], folder, 0, "", "<gate type='not'>")
    expect("gatesim-import", ["-fbench", "--", "-dash.bench"], folder, 0, "", "<gate type='not'>")
    # The value is the next argument, whatever it looks like; glued forms and operands among options.
    for arguments, made in ((["-o", "-x.txt", "ok.bench"], "-x.txt"),
                            (["--output=eq.txt", "ok.bench"], "eq.txt"),
                            (["-oglued.txt", "ok.bench"], "glued.txt"),
                            (["-qogrouped.txt", "ok.bench"], "grouped.txt"),
                            (["ok.bench", "--vectors=2", "--seed", "3", "-o", "after.txt"], "after.txt"),
                            (["--output", "[a,b]", "ok.bench"], "[a,b]")):
        expect("gatesim-import", arguments, folder, 0)
        if not os.path.exists(os.path.join(folder, made)):
            failures.append("gatesim-import %s wrote no %s" % (" ".join(arguments), made))
    with open(os.path.join(folder, "after.txt.in")) as f:
        if len(f.read().split()) != 2:
            failures.append("--vectors=2 after the operand did not write two vectors")
    expect("gatesim-export", ["-t"], folder, 2, "option --to needs a value")
    expect("gatesim-export", ["--to=dot", "--to", "dot", "ok.txt"], folder, 2, "option --to is given twice")
    expect("gatesim-export", ["--to=dot", "--no-labels", "ok.txt"], folder, 0, "", "digraph")
    expect("gatesim-export", ["-tdot", "--", "ok.txt"], folder, 0, "", "digraph")
    expect("gatesim-export", ["ok.txt", "ok.txt"], folder, 2, "one description file only")
    write("-W.txt", "<net>\n<input id='a'>\n<output id='a'>\n</net>\n")
    expect("gatesim-check", ["--format"], folder, 2, "option --format needs a value")
    expect("gatesim-check", ["--format=json", "--format=json", "ok.txt"], folder, 2, "option --format is given twice")
    expect("gatesim-check", ["--explain"], folder, 2, "option --explain needs a value")
    expect("gatesim-check", ["-W"], folder, 2, "-W needs a check name")
    expect("gatesim-check", ["--format=json", "-Wall", "ok.txt", "-Werror"], folder, 0)
    expect("gatesim-check", ["-W.txt"], folder, 2, "unknown check '.txt'")
    expect("gatesim-check", ["--", "-W.txt"], folder, 0)
    expect("gatesim-check", ["--explain=1", "--", "-W.txt"], folder, 0, "", "a = 1")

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
