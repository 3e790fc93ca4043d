#!/usr/bin/env python3
"""Writes the benchmark circuits and their vector files into a work folder.

Every circuit is acyclic, has one driver per wire and never feeds a gate its own output, so one
settling of the exported Verilog gives what the pass simulation gives. Fixed seeds make every file
the same on every machine.

usage: gen_circuits.py WORK_FOLDER SMALL_VECTORS LARGE_VECTORS
       gen_circuits.py --random PATH GATES VECTORS
"""
import os
import random
import sys


class Netlist:
    """A flat net being built: named inputs, gates in list order, named outputs."""

    def __init__(self):
        self.inputs = []
        self.gates = []  # (type, input names, output names)
        self.outputs = []
        self.count = 0

    def wire(self, prefix="w"):
        self.count += 1
        return f"{prefix}{self.count}"

    def gate(self, kind, inputs, outputs=None):
        if outputs is None:
            outputs = [self.wire()]
        self.gates.append((kind, list(inputs), list(outputs)))
        return outputs[0] if len(outputs) == 1 else outputs

    def evaluate(self, values):
        """One pass in list order: enough for nets written in signal-flow order."""
        values = dict(values)
        for kind, ins, outs in self.gates:
            bits = [values[name] for name in ins]
            if kind == "and":
                values[outs[0]] = int(all(bits))
            elif kind == "or":
                values[outs[0]] = int(any(bits))
            elif kind == "xor":
                values[outs[0]] = sum(bits) & 1
            elif kind == "not":
                values[outs[0]] = 1 - bits[0]
            else:
                raise ValueError("only flat nets are evaluated here")
        return [values[name] for name in self.outputs]

    def write(self, path, gate_order=None):
        order = gate_order if gate_order is not None else range(len(self.gates))
        parts = ["<net>\n"]
        parts.extend(f"<input id='{name}'>\n" for name in self.inputs)
        for index in order:
            kind, ins, outs = self.gates[index]
            parts.append(f"<gate type='{kind}'>\n")
            parts.extend(f"<input id='{name}'>\n" for name in ins)
            parts.extend(f"<output id='{name}'>\n" for name in outs)
            parts.append("</gate>\n")
        parts.extend(f"<output id='{name}'>\n" for name in self.outputs)
        parts.append("</net>\n")
        with open(path, "w", newline="\n") as file:
            file.write("".join(parts))


def full_adder(net, x, y, carry):
    half = net.gate("xor", [x, y])
    total = net.gate("xor", [half, carry])
    carry_out = net.gate("or", [net.gate("and", [x, y]), net.gate("and", [half, carry])])
    return total, carry_out


def half_adder(net, x, y):
    return net.gate("xor", [x, y]), net.gate("and", [x, y])


def write_vectors(path, width, count, seed):
    rng = random.Random(seed)
    chunk = 20000
    with open(path, "w", newline="\n") as file:
        for start in range(0, count, chunk):
            lines = [format(rng.getrandbits(width), f"0{width}b") for _ in range(min(chunk, count - start))]
            file.write("\n".join(lines))
            file.write("\n")


def number(bits):
    return sum(bit << k for k, bit in enumerate(bits))


def adder(folder, vectors):
    """64-bit ripple-carry adder of full-adder files, each made of two half-adder files."""
    net = Netlist()
    net.inputs = ["x", "y"]
    net.gate("xor", ["x", "y"], ["s"])
    net.gate("and", ["x", "y"], ["c"])
    net.outputs = ["s", "c"]
    net.write(os.path.join(folder, "half_adder.txt"))

    net = Netlist()
    net.inputs = ["x", "y", "cin"]
    net.gate("half_adder.txt", ["x", "y"], ["s1", "c1"])
    net.gate("half_adder.txt", ["s1", "cin"], ["sum", "c2"])
    net.gate("or", ["c1", "c2"], ["cout"])
    net.outputs = ["sum", "cout"]
    net.write(os.path.join(folder, "full_adder.txt"))

    net = Netlist()
    net.inputs = [f"a{k}" for k in range(64)] + [f"b{k}" for k in range(64)] + ["cin"]
    carry = "cin"
    for k in range(64):
        net.gate("full_adder.txt", [f"a{k}", f"b{k}", carry], [f"s{k}", f"c{k + 1}"])
        carry = f"c{k + 1}"
    net.outputs = [f"s{k}" for k in range(64)] + ["c64"]
    top = os.path.join(folder, "adder64.txt")
    net.write(top)
    write_vectors(top + ".in", 129, vectors, 1)
    return top


def multiplier(folder, vectors):
    """16x16 array multiplier: rows of partial products summed by ripple rows of full adders."""
    net = Netlist()
    a = [f"a{k}" for k in range(16)]
    b = [f"b{k}" for k in range(16)]
    net.inputs = a + b
    product = []
    row = [net.gate("and", [a[j], b[0]]) for j in range(16)]
    for i in range(1, 16):
        product.append(row[0])
        partial = [net.gate("and", [a[j], b[i]]) for j in range(16)]
        upper = row[1:]
        next_row = []
        total, carry = half_adder(net, upper[0], partial[0])
        next_row.append(total)
        for j in range(1, 16):
            # The first row has no carry bit above its top partial product.
            if j < len(upper):
                total, carry = full_adder(net, upper[j], partial[j], carry)
            else:
                total, carry = half_adder(net, partial[j], carry)
            next_row.append(total)
        next_row.append(carry)
        row = next_row
    product.extend(row)
    net.outputs = product

    rng = random.Random(2)
    for _ in range(200):
        x, y = rng.getrandbits(16), rng.getrandbits(16)
        given = [(x >> k) & 1 for k in range(16)] + [(y >> k) & 1 for k in range(16)]
        assert number(net.evaluate(dict(zip(net.inputs, given)))) == x * y, "multiplier is wrong"

    order = list(range(len(net.gates)))
    random.Random(3).shuffle(order)
    top = os.path.join(folder, "multiplier16.txt")
    net.write(top, order)
    write_vectors(top + ".in", 32, vectors, 4)
    return top


def write_random_net(path, gates):
    """Random gates in signal-flow order, mostly reading recent wires so the net is deep, written as
    they are drawn so that a net of many millions of gates needs no list of them. A smaller count
    gives the first gates of the larger net, with the outputs at its own end."""
    rng = random.Random(5)
    inputs = 128
    kinds = ["and", "or", "xor", "xor", "not"]

    def name(wire):
        return f"i{wire}" if wire < inputs else f"w{wire - inputs + 1}"

    with open(path, "w", newline="\n") as file:
        file.write("<net>\n" + "".join(f"<input id='{name(k)}'>\n" for k in range(inputs)))
        wires = inputs
        parts = []
        for _ in range(gates):
            kind = rng.choice(kinds)
            fanin = 1 if kind == "not" else rng.choice((2, 2, 2, 3))
            parts.append(f"<gate type='{kind}'>\n")
            for _ in range(fanin):
                if rng.random() < 0.9:
                    source = max(0, wires - 1 - int(rng.expovariate(1 / 64)))
                else:
                    source = rng.randrange(wires)
                parts.append(f"<input id='{name(source)}'>\n")
            parts.append(f"<output id='{name(wires)}'>\n</gate>\n")
            wires += 1
            if len(parts) > 100000:
                file.write("".join(parts))
                parts.clear()
        file.write("".join(parts))
        file.write("".join(f"<output id='{name(w)}'>\n" for w in range(wires - 128, wires)) + "</net>\n")


def random_net(folder, vectors, gates=1_000_000, name="random1m"):
    top = os.path.join(folder, name + ".txt")
    write_random_net(top, gates)
    write_vectors(top + ".in", 128, vectors, 6)
    return top


def hierarchy(folder, vectors):
    """One 4-bit Feistel round file used 65,536 times: 16 lanes of chains nested 4 deep per level."""
    net = Netlist()
    net.inputs = ["l0", "l1", "r0", "r1"]
    f0 = net.gate("and", ["r0", "r1"])
    f1 = net.gate("or", ["r0", net.gate("not", ["r1"])])
    net.gate("xor", ["l0", f0], ["n0"])
    net.gate("xor", ["l1", f1], ["n1"])
    # Each round swaps the halves, so a chain of rounds is a permutation of its 16 states.
    net.outputs = ["r1", "r0", "n0", "n1"]
    net.write(os.path.join(folder, "round.txt"))

    below = "round.txt"
    for level in range(1, 7):
        name = f"chain{4 ** level}.txt"
        net = Netlist()
        net.inputs = ["x0", "x1", "x2", "x3"]
        state = net.inputs
        for _ in range(4):
            outs = [net.wire() for _ in range(4)]
            net.gate(below, state, outs)
            state = outs
        net.outputs = state
        net.write(os.path.join(folder, name))
        below = name

    net = Netlist()
    net.inputs = [f"i{k}" for k in range(64)]
    for lane in range(16):
        outs = [f"o{4 * lane + k}" for k in range(4)]
        net.gate(below, net.inputs[4 * lane:4 * lane + 4], outs)
    net.outputs = [f"o{k}" for k in range(64)]
    top = os.path.join(folder, "hierarchy65536.txt")
    net.write(top)
    write_vectors(top + ".in", 64, vectors, 7)
    return top


def main():
    if sys.argv[1] == "--random":
        # One random net and its vectors: --random PATH GATES VECTORS
        write_random_net(sys.argv[2], int(sys.argv[3]))
        write_vectors(sys.argv[2] + ".in", 128, int(sys.argv[4]), 6)
        return
    work, small, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    builders = [("adder64", adder, small), ("multiplier16", multiplier, small),
                ("random1m", random_net, large),
                ("random100k", lambda folder, vectors: random_net(folder, vectors, 100_000, "random100k"), large),
                ("hierarchy65536", hierarchy, large)]
    for name, build, vectors in builders:
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        print(build(folder, vectors))


if __name__ == "__main__":
    main()
