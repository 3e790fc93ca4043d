#!/usr/bin/env python3
"""Command-line conventions of gatesim-import, gatesim-export and gatesim-check: exit codes, messages
with the file and line at fault, the forms options take (short and long, glued and apart, "--" before
operands), --version, and file names that reach Yosys unchanged whatever they hold. A wrong command
line is told in one wording by these three, gatesim and gatesim-mpi alike.

  cli_test.py BUILD
"""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

build = os.path.abspath(sys.argv[1])
failures = []
checked = 0


# gatesim-mpi tells a wrong command line before it needs an MPI job, but starts MPI to tell it once.
# Its session folder is one of its own: Open MPI 4 may fail with "File exists" when two jobs create
# the shared one at once.
MPI_SESSIONS = tempfile.mkdtemp(prefix="gatesim-mpi-sessions-")
atexit.register(shutil.rmtree, MPI_SESSIONS, ignore_errors=True)
MPI_ENV = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", HWLOC_COMPONENTS="-gl",
               OMPI_MCA_orte_tmpdir_base=MPI_SESSIONS)


def tool(name, arguments, cwd):
    return subprocess.run([os.path.join(build, name)] + arguments, cwd=cwd, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60, env=MPI_ENV if name == "gatesim-mpi" else None)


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
        expect(name, ["--no-such-option", "x"], folder, 2, "unrecognized option '--no-such-option'")
    expect("gatesim-import", ["-o"], folder, 2, "option requires an argument -- 'o'")
    expect("gatesim-import", ["circuit.unknown"], folder, 2, "cannot tell the format")
    expect("gatesim-import", ["--vectors", "ten", "-o", "x.txt", "ok.bench"], folder, 2, "invalid number 'ten' for --vectors")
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
        expect(name, ["--help=yes"], folder, 2, "option '--help' doesn't allow an argument")
        expect(name, ["--version", "--version"], folder, 2, "option '--version' is given twice")
        expect(name, ["-z", "x"], folder, 2, "invalid option -- 'z'")
        expect(name, ["--bogus=1", "x"], folder, 2, "unrecognized option '--bogus=1'\n")
        expect(name, ["---x", "x"], folder, 2, "unrecognized option '---x'")
        expect(name, ["-5", "x"], folder, 2, "invalid option -- '5'")
        for arguments in (["x", "--vers"], ["x", "--Version"]):
            expect(name, arguments, folder, 2, "unrecognized option '%s'" % arguments[1])
    expect("gatesim-import", ["-o", "a.txt", "--output", "b.txt", "ok.bench"], folder, 2, "option '--output' is given twice")
    expect("gatesim-import", ["-q", "--quiet", "ok.bench"], folder, 2, "option '--quiet' is given twice")
    expect("gatesim-import", ["--seed"], folder, 2, "option '--seed' requires an argument")
    expect("gatesim-import", ["ok.bench", "--vectors"], folder, 2, "option '--vectors' requires an argument")
    expect("gatesim-import", ["ok.bench", "-qo"], folder, 2, "option requires an argument -- 'o'")
    expect("gatesim-import", ["--flatten=1", "ok.bench"], folder, 2, "option '--flatten' doesn't allow an argument")
    expect("gatesim-import", ["--flatten=", "ok.bench"], folder, 2, "option '--flatten' doesn't allow an argument")
    expect("gatesim-import", ["--output=", "ok.bench"], folder, 2, "-o needs a file name")
    expect("gatesim-import", ["-o", "", "ok.bench"], folder, 2, "-o needs a file name")
    expect("gatesim-import", ["--seed=", "--vectors=3", "-o", "x.txt", "ok.bench"], folder, 2,
           "invalid number '' for --seed")
    expect("gatesim-import", ["-dash.bench"], folder, 2, "invalid option -- 'd'")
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
    expect("gatesim-export", ["-t"], folder, 2, "option requires an argument -- 't'")
    expect("gatesim-export", ["--to=dot", "--to", "dot", "ok.txt"], folder, 2, "option '--to' is given twice")
    expect("gatesim-export", ["--to=dot", "--no-labels", "ok.txt"], folder, 0, "", "digraph")
    expect("gatesim-export", ["-tdot", "--", "ok.txt"], folder, 0, "", "digraph")
    expect("gatesim-export", ["ok.txt", "ok.txt"], folder, 2, "extra operand 'ok.txt'")
    write("-W.txt", "<net>\n<input id='a'>\n<output id='a'>\n</net>\n")
    expect("gatesim-check", ["--format"], folder, 2, "option '--format' requires an argument")
    expect("gatesim-check", ["--format=json", "--format=json", "ok.txt"], folder, 2, "option '--format' is given twice")
    expect("gatesim-check", ["--explain"], folder, 2, "option '--explain' requires an argument")
    expect("gatesim-check", ["-W"], folder, 2, "option requires an argument -- 'W'")
    expect("gatesim-check", ["--format=json", "-Wall", "ok.txt", "-Werror"], folder, 0)
    expect("gatesim-check", ["-W.txt"], folder, 2, "unknown check '.txt'")
    expect("gatesim-check", ["--", "-W.txt"], folder, 0)
    expect("gatesim-check", ["--explain=1", "--", "-W.txt"], folder, 0, "", "a = 1")

    # Every program's answer to a wrong command line: GNU's words for the fault, its usage line, where
    # its help is, and exit 2, with nothing on standard output.
    usage_lines = {"gatesim": "Usage: gatesim NET [VECTORS] [-o OUT] [--threads N] [--vcd FILE [--vcd-wires]] "
                              "[--stats] [--crlf] [-q]",
                   "gatesim-mpi": "Usage: mpirun -n K gatesim-mpi NET VECTORS -o OUT [--threads N] [--crlf] [--stats]"}
    everyone = ("gatesim", "gatesim-mpi", "gatesim-check", "gatesim-export", "gatesim-import")
    runners = ("gatesim", "gatesim-mpi")
    writers = ("gatesim", "gatesim-mpi", "gatesim-export", "gatesim-import")
    wrong = [
        (everyone, ["--bogus", "ok.txt"], "unrecognized option '--bogus'"),
        (everyone, ["ok.txt", "--bogus=1"], "unrecognized option '--bogus=1'"),
        (everyone, ["ok.txt", "--vers"], "unrecognized option '--vers'"),
        (everyone, ["-z", "ok.txt"], "invalid option -- 'z'"),
        (everyone, ["ok.txt", "--help=yes"], "option '--help' doesn't allow an argument"),
        (everyone, ["--version", "--version"], "option '--version' is given twice"),
        (writers, ["ok.txt", "-o"], "option requires an argument -- 'o'"),
        (writers, ["ok.txt", "--output"], "option '--output' requires an argument"),
        (runners, ["ok.txt", "ok.txt.in", "-o", "out.txt", "--threads=abc"], "invalid number 'abc' for --threads"),
        (runners, ["ok.txt", "ok.txt.in", "-o", "out.txt", "--threads", "-1"], "invalid number '-1' for --threads"),
        (runners, ["ok.txt", "ok.txt.in", "-o", "out.txt", "--threads", "0"],
         "invalid number '0' for --threads (1 to 4096)"),
        (runners, ["ok.txt", "ok.txt.in", "-o", "out.txt", "--threads", "4097"],
         "invalid number '4097' for --threads (1 to 4096)"),
        (runners, ["ok.txt", "--threads"], "option '--threads' requires an argument"),
        (runners, ["ok.txt", "--stats=1"], "option '--stats' doesn't allow an argument"),
        (runners, ["ok.txt", "ok.txt.in", "extra", "-o", "out.txt"], "extra operand 'extra'"),
        (("gatesim-export",), ["ok.txt", "extra"], "extra operand 'extra'"),
        (("gatesim-import",), ["--vectors=ten", "-o", "out.txt", "ok.bench"], "invalid number 'ten' for --vectors"),
        (("gatesim-check",), ["ok.txt", "-W"], "option requires an argument -- 'W'"),
    ]
    built = [name for name in everyone if os.path.exists(os.path.join(build, name))]
    if "gatesim-mpi" not in built:
        print("gatesim-mpi is not built (no MPI): its command lines are not checked")
    for name in built:
        if name not in usage_lines:
            usage_lines[name] = tool(name, ["--help"], folder).stdout.split("\n")[0]
    for names, arguments, message in wrong:
        for name in (n for n in names if n in built):
            checked += 1
            done = tool(name, arguments, folder)
            told = "%s: %s\n%s\nTry '%s --help' for more information.\n" % (name, message, usage_lines[name], name)
            if (done.returncode, done.stdout, done.stderr) != (2, "", told):
                failures.append("%s %s: exit %d, standard output %r, standard error:\n%s\nexpected:\n%s"
                                % (name, " ".join(arguments), done.returncode, done.stdout, done.stderr, told))
    if os.path.exists(os.path.join(folder, "out.txt")):
        failures.append("a wrong command line left out.txt")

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
