#!/usr/bin/env python3
"""Round trips through gatesim-import, gatesim, gatesim-export and Icarus Verilog.

  roundtrip.py bench BUILD CIRCUIT.bench VECTORS SEED
      gatesim on the imported circuit, Icarus on the exported Verilog and Icarus on a direct
      Verilog reading of the .bench file must give the same result lines.
  roundtrip.py blif BUILD CIRCUIT.blif VECTORS SEED
      gatesim on the imported circuit, Icarus on the exported Verilog and Icarus on Yosys's own
      reading of the BLIF file must give the same result lines.
  roundtrip.py verilog BUILD DESIGN.v
      gatesim on the design imported through Yosys, Icarus on the original Verilog and Icarus on
      the exported Verilog must agree on every input vector (random when there are many inputs).
  roundtrip.py description BUILD DESCRIPTION
      gatesim and Icarus on the exported Verilog must agree on all vectors of a description.

Exits 77 (skipped) when a peer program the case needs is not installed, and, with --absent-skips
before the case, when the circuit file is not there (the public circuits beside the repository).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def need(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        sys.exit(SKIP)


def run(arguments, cwd, stdin=None):
    result = subprocess.run(arguments, cwd=cwd, input=stdin, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (result.returncode, " ".join(arguments), result.stdout, result.stderr))
    return result


def gatesim_results(build, folder, description):
    """Result lines of gatesim run in the description's folder on its .in file."""
    out = run([os.path.join(build, "gatesim")], folder, "\n%s\n\n\n" % description).stdout
    lines = out.splitlines()
    start = lines.index("vystup:") + 1
    end = lines.index("stiskem klavesy enter ukoncite program")
    return lines[start:end]


def vectors_of(folder, description):
    with open(os.path.join(folder, description + ".in")) as f:
        return [line.rstrip("\n") for line in f]


def escaped(name):
    return "\\" + name + " "


def icarus_results(folder, sources, top, n, m, vectors, testbench_last=False):
    """Result lines of Icarus for n inputs and m outputs; top(n, m) gives the lines that connect
    the vector v and the result o to the design. The testbench's step is a macro of its own: read
    after the sources, it fails to compile when they leave the preprocessor inside a string, a
    comment or an attribute."""
    with open(os.path.join(folder, "vectors.mem"), "w") as f:
        for v in vectors:
            f.write(v + "\n")
    tb = ["`timescale 1ns/1ns", "`define ROUNDTRIP_STEP 1", "module roundtrip_tb;"]
    tb.append("  reg [%d:0] memory [0:%d];" % (n - 1, len(vectors) - 1))
    tb.append("  reg [%d:0] v;" % (n - 1))
    tb.append("  wire [%d:0] o;" % (m - 1))
    tb.extend(top(n, m))
    tb.append("  integer i, k;")
    tb.append("  initial begin")
    tb.append('    $readmemb("vectors.mem", memory);')
    tb.append("    for (i = 0; i < %d; i = i + 1) begin" % len(vectors))
    tb.append("      v = memory[i]; #`ROUNDTRIP_STEP;")
    tb.append('      for (k = %d; k >= 0; k = k - 1) $write("%%b", o[k]);' % (m - 1))
    tb.append('      $write("\\n");')
    tb.append("    end")
    tb.append("    $finish;")
    tb.append("  end")
    tb.append("endmodule")
    with open(os.path.join(folder, "roundtrip_tb.v"), "w") as f:
        f.write("\n".join(tb) + "\n")
    files = sources + ["roundtrip_tb.v"] if testbench_last else ["roundtrip_tb.v"] + sources
    run(["iverilog", "-g2005", "-o", "roundtrip.vvp"] + files, folder)
    out = run(["vvp", "-n", "roundtrip.vvp"], folder).stdout
    lines = [line for line in out.splitlines() if re.fullmatch(r"[01xz]*", line) and line != ""]
    # Icarus's unknown is gatesim's 2.
    return [line.replace("x", "2").replace("z", "2") for line in lines]


def positional_top(module):
    """An instance of an exported module: inputs in order, then outputs, all by position.
    Input k reads character k of the vector, which $readmemb puts in bit n-1-k."""
    def lines(n, m):
        pins = ["v[%d]" % (n - 1 - k) for k in range(n)] + ["o[%d]" % (m - 1 - j) for j in range(m)]
        return ["  %s dut (%s);" % (module, ", ".join(pins))]
    return lines


def exported_top_module(path):
    with open(path) as f:
        match = re.search(r"^module (\\\S+ |[^\s(]+) ?\(", f.read(), re.M)
    return match.group(1)


def compare(named_results):
    (first_name, first), *others = named_results
    for name, lines in others:
        if len(lines) != len(first):
            sys.exit("%s gave %d result lines, %s %d" % (name, len(lines), first_name, len(first)))
        for k, (a, b) in enumerate(zip(first, lines)):
            if a != b:
                sys.exit("vector %d: %s gives %s, %s gives %s" % (k, first_name, a, name, b))
    print("%d vectors agree: %s" % (len(first), ", ".join(n for n, _ in named_results)))


def bench_as_verilog(path):
    """A direct reading of a .bench file as Verilog, independent of gatesim-import."""
    operators = {"and": "&", "nand": "&", "or": "|", "nor": "|", "xor": "^", "xnor": "^"}
    inputs, outputs, body = [], [], []
    with open(path) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"(INPUT|OUTPUT)\((.+)\)", line)
            if m:
                (inputs if m.group(1) == "INPUT" else outputs).append(m.group(2).strip())
                continue
            m = re.fullmatch(r"(\S+)\s*=\s*(\w+)\((.*)\)", line)
            target, kind, args = m.group(1), m.group(2).lower(), [a.strip() for a in m.group(3).split(",")]
            if kind in ("not",):
                expression = "~" + escaped(args[0])
            elif kind in ("buf", "buff"):
                expression = escaped(args[0])
            else:
                expression = (" %s " % operators[kind]).join(escaped(a) for a in args)
                if kind.startswith("n") or kind == "xnor":
                    expression = "~(" + expression + ")"
            body.append("  assign %s = %s;" % (escaped(target), expression))
    declared = set(inputs) | set(outputs)
    wires = []
    for line in body:
        name = line.split("=")[0].replace("assign", "").strip()[1:].strip()
        if name not in declared:
            wires.append("  wire %s;" % escaped(name))
            declared.add(name)
    # Outputs get ports of their own: a .bench output may also be an input or repeat another one.
    ports = [escaped(i) for i in inputs] + ["out_%d" % j for j in range(len(outputs))]
    text = ["module bench_reference (%s);" % ", ".join(ports)]
    text += ["  input %s;" % escaped(i) for i in inputs]
    text += ["  output out_%d;" % j for j in range(len(outputs))]
    text += wires + body
    text += ["  assign out_%d = %s;" % (j, escaped(o)) for j, o in enumerate(outputs)]
    text.append("endmodule")
    return "\n".join(text) + "\n"


def case_bench(build, circuit, count, seed):
    need("iverilog", "vvp")
    with tempfile.TemporaryDirectory() as folder:
        run([os.path.join(build, "gatesim-import"), "-q", "-o", "circuit.txt", "--vectors", count, "--seed", seed,
             os.path.abspath(circuit)], folder)
        vectors = vectors_of(folder, "circuit.txt")
        simulated = gatesim_results(build, folder, "circuit.txt")
        run([os.path.join(build, "gatesim-export"), "-o", "circuit.v", "circuit.txt"], folder)
        n, m = len(vectors[0]), len(simulated[0])
        exported = icarus_results(folder, ["circuit.v"],
                                  positional_top(exported_top_module(os.path.join(folder, "circuit.v"))),
                                  n, m, vectors)
        with open(os.path.join(folder, "reference.v"), "w") as f:
            f.write(bench_as_verilog(circuit))
        reference = icarus_results(folder, ["reference.v"], positional_top("bench_reference"), n, m, vectors)
        compare([("gatesim", simulated), ("Icarus on the exported Verilog", exported),
                 ("Icarus on the .bench read directly", reference)])


def case_blif(build, circuit, count, seed):
    need("iverilog", "vvp", "yosys")
    circuit = os.path.abspath(circuit)
    with tempfile.TemporaryDirectory() as folder:
        run([os.path.join(build, "gatesim-import"), "-q", "-o", "circuit.txt", "--vectors", count, "--seed", seed,
             circuit], folder)
        vectors = vectors_of(folder, "circuit.txt")
        simulated = gatesim_results(build, folder, "circuit.txt")
        n, m = len(vectors[0]), len(simulated[0])
        run([os.path.join(build, "gatesim-export"), "-o", "circuit.v", "circuit.txt"], folder)
        exported = icarus_results(folder, ["circuit.v"],
                                  positional_top(exported_top_module(os.path.join(folder, "circuit.v"))),
                                  n, m, vectors)
        run(["yosys", "-q", "-f", "blif", "-p", "write_verilog -noattr reference.v", "--", circuit], folder)
        reference = icarus_results(folder, ["reference.v"],
                                   positional_top(exported_top_module(os.path.join(folder, "reference.v"))),
                                   n, m, vectors)
        compare([("gatesim", simulated), ("Icarus on the exported Verilog", exported),
                 ("Icarus on Yosys's reading of the BLIF", reference)])


def description_ports(path):
    """Input names, and output names, of a description written by gatesim-import."""
    inputs, outputs, in_gate, gates_seen = [], [], False, False
    with open(path) as f:
        for line in f.read().splitlines()[1:]:
            m = re.match(r"<(\S+?)[ >]", line)
            tag = m.group(1) if m else ""
            if tag == "gate":
                in_gate, gates_seen = True, True
            elif tag == "/gate":
                in_gate = False
            elif tag == "/net":
                break
            elif not in_gate:
                name = re.search(r"id='([^']*)'", line).group(1)
                (outputs if gates_seen or tag == "output" else inputs).append(name)
    return inputs, outputs


def bit_select(name):
    """'a[3]' as the Verilog bit-select of the testbench's signal for port a."""
    m = re.fullmatch(r"(\w+)\[(\d+)\]", name)
    return ("p_" + m.group(1), int(m.group(2))) if m else ("p_" + name, None)


def named_top(module, inputs, outputs):
    def lines(n, m):
        text, widths = [], {}
        for name in inputs + outputs:
            signal, index = bit_select(name)
            widths[signal] = max(widths.get(signal, 0), (index or 0) + 1)
        for name in dict.fromkeys(bit_select(n)[0] for n in inputs):
            text.append("  wire [%d:0] %s;" % (widths[name] - 1, name))
        for name in dict.fromkeys(bit_select(n)[0] for n in outputs):
            text.append("  wire [%d:0] %s;" % (widths[name] - 1, name))
        for k, name in enumerate(inputs):
            signal, index = bit_select(name)
            text.append("  assign %s%s = v[%d];" % (signal, "" if index is None else "[%d]" % index, n - 1 - k))
        for j, name in enumerate(outputs):
            signal, index = bit_select(name)
            text.append("  assign o[%d] = %s%s;" % (m - 1 - j, signal, "" if index is None else "[%d]" % index))
        ports = dict.fromkeys(bit_select(n)[0] for n in inputs + outputs)
        text.append("  %s dut (%s);" % (module, ", ".join(".%s(%s)" % (p[2:], p) for p in ports)))
        return text
    return lines


def case_verilog(build, design):
    need("iverilog", "vvp", "yosys")
    design = os.path.abspath(design)
    with tempfile.TemporaryDirectory() as folder:
        run([os.path.join(build, "gatesim-import"), "-q", "-o", "top.txt", design], folder)
        inputs, outputs = description_ports(os.path.join(folder, "top.txt"))
        count = ["--vectors", "all"] if len(inputs) <= 14 else ["--vectors", "3000", "--seed", "5"]
        run([os.path.join(build, "gatesim-import"), "-q", "-o", "top.txt"] + count + [design], folder)
        vectors = vectors_of(folder, "top.txt")
        simulated = gatesim_results(build, folder, "top.txt")
        n, m = len(inputs), len(outputs)
        original = icarus_results(folder, [design], named_top("top", inputs, outputs), n, m, vectors)
        os.mkdir(os.path.join(folder, "exported"))
        run([os.path.join(build, "gatesim-export"), "-o", "exported/top.v", "top.txt"], folder)
        sources = sorted("exported/" + f for f in os.listdir(os.path.join(folder, "exported")))
        if len(sources) < 3:
            sys.exit("expected one Verilog file per module, got " + ", ".join(sources))
        exported = icarus_results(folder, sources, positional_top(exported_top_module(os.path.join(folder, "exported/top.v"))),
                                  n, m, vectors)
        compare([("gatesim", simulated), ("Icarus on the original Verilog", original),
                 ("Icarus on the exported Verilog", exported)])


def case_description(build, description):
    need("iverilog", "vvp")
    source = os.path.abspath(description)
    with tempfile.TemporaryDirectory() as folder:
        for name in os.listdir(os.path.dirname(source)):
            if name.startswith(os.path.basename(source).split(".")[0]):
                shutil.copy(os.path.join(os.path.dirname(source), name), folder)
        name = os.path.basename(source)
        run([os.path.join(build, "gatesim-export"), "-o", "exported.v", name], folder)
        with open(os.path.join(folder, "exported.v")) as f:
            text = f.read()
        first = text.split("endmodule")[0]
        n = first.count("\n  input ")
        m = first.count("\n  output ")
        vectors = [format(v, "0%db" % n) for v in range(2 ** n)]
        with open(os.path.join(folder, name + ".in"), "w") as f:
            f.write("\n".join(vectors) + "\n")
        simulated = gatesim_results(build, folder, name)
        sources = ["exported.v"] + sorted(f for f in os.listdir(folder) if f.endswith(".v") and f != "exported.v"
                                          and f != "roundtrip_tb.v")
        exported = icarus_results(folder, sources, positional_top(exported_top_module(os.path.join(folder, "exported.v"))),
                                  n, m, vectors, testbench_last=True)
        compare([("gatesim", simulated), ("Icarus on the exported Verilog", exported)])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--absent-skips":
        del sys.argv[1]
        if len(sys.argv) > 3 and not os.path.exists(sys.argv[3]):
            print("skipped: %s is not there; the public circuits are looked for beside the repository" % sys.argv[3])
            sys.exit(SKIP)
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    case, build = sys.argv[1], os.path.abspath(sys.argv[2])
    if case == "bench":
        case_bench(build, sys.argv[3], sys.argv[4], sys.argv[5])
    elif case == "blif":
        case_blif(build, sys.argv[3], sys.argv[4], sys.argv[5])
    elif case == "verilog":
        case_verilog(build, sys.argv[3])
    elif case == "description":
        case_description(build, sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
