"""Random descriptions for the end-to-end tests of gatesim and its tools."""
import os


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
