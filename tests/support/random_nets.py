"""Random descriptions for the end-to-end tests of gatesim and its tools."""
import os
import random


def random_net(folder, rng, name="net.txt", ends=True):
    """Every kind of gate, sub-network gates, wires driven late or never and an output naming no
    wire, so that the results hold 0, 1 and 2."""
    with open(os.path.join(folder, "half.txt"), "w") as half:
        half.write("<net>\n<input id='a'>\n<input id='b'>\n<gate type='xor'>\n<input id='a'>\n<input id='b'>\n"
                   "<output id='s'>\n</gate>\n<gate type='and'>\n<input id='a'>\n<input id='b'>\n"
                   "<output id='c'>\n</gate>\n<output id='s'>\n<output id='c'>\n</net>\n")
    inputs = rng.randint(1, 10)
    wires = [f"i{k}" for k in range(inputs)]
    lines = ["<net>"] + [f"<input id='{w}'>" for w in wires]
    for g in range(rng.randint(2, 50)):
        kind = rng.choice(["and", "or", "xor", "not", "half.txt"])
        count = {"not": 1, "half.txt": 2}.get(kind, rng.randint(0, 3))
        sources = [rng.choice(wires) if rng.random() < 0.9 else f"w{rng.randint(0, 60)}" for _ in range(count)]
        outs = [f"w{g}"] + ([f"w{g}c"] if kind == "half.txt" else [])
        lines += [f"<gate type='{kind}'>"] + [f"<input id='{s}'>" for s in sources]
        lines += [f"<output id='{o}'>" for o in outs] + ["</gate>"]
        wires += outs
    outputs = rng.sample(wires, min(len(wires), rng.randint(1, 8))) + ["nothing"]
    lines += [f"<output id='{o}'>" for o in outputs] + (["</net>"] if ends else [])
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path, inputs


def flow_net(inputs, gates, outputs, seed):
    """The text of a net of random and, or, xor and not gates in signal-flow order, each reading wires
    before it, so that it settles in one pass; its outputs the last wires."""
    rng = random.Random(seed)
    wires = ["i%d" % k for k in range(inputs)]
    lines = ["<net>"] + ["<input id='%s'>" % w for w in wires]
    for g in range(gates):
        kind = ("and", "or", "xor", "not")[rng.randrange(4)]
        lines.append("<gate type='%s'>" % kind)
        lines += ["<input id='%s'>" % wires[rng.randrange(len(wires))] for _ in range(1 if kind == "not" else 2)]
        wires.append("w%d" % g)
        lines += ["<output id='w%d'>" % g, "</gate>"]
    lines += ["<output id='%s'>" % w for w in wires[-outputs:]] + ["</net>"]
    return "\n".join(lines) + "\n"
