"""Net.run and Net.run_file give, row for row, the result lines gatesim writes for the same vectors."""
import os
import random
import subprocess
import sys

import numpy
import pytest

import gatesim
from conftest import BUILD, SOURCE, cli_rows, rows_of_lines


def lines_of(path):
    with open(path, newline="") as file:
        return file.read().splitlines()


@pytest.mark.parametrize("name", sorted(name for name in os.listdir(os.path.join(SOURCE, "examples")) if name.endswith(".txt")))
def test_examples_as_arrays_strings_and_files(examples, name):
    path = os.path.join(examples, name)
    net = gatesim.load(path)
    expected = cli_rows(path, path + ".in", len(net.outputs))
    lines = lines_of(path + ".in")
    assert numpy.array_equal(net.run(rows_of_lines(lines, len(net.inputs))), expected)
    assert numpy.array_equal(net.run(lines), expected)
    assert numpy.array_equal(net.run_file(), expected)


def test_full_adder_truth_table(examples):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    assert net.inputs == ("x", "y", "cin") and net.outputs == ("sum", "cout")
    rows = numpy.array([[x, y, c] for x in (0, 1) for y in (0, 1) for c in (0, 1)], dtype=numpy.uint8)
    got = net.run(rows)
    assert got.dtype == numpy.uint8 and got.shape == (8, 2) and got.flags.c_contiguous
    total = rows.sum(axis=1)
    assert numpy.array_equal(got[:, 0], total % 2) and numpy.array_equal(got[:, 1], total // 2)


def test_imported_fixtures(fixtures, tmp_path):
    for source in ("comparator4.bench", "mux_covers.blif"):
        net_path = str(tmp_path / (source + ".txt"))
        subprocess.run([os.path.join(BUILD, "gatesim-import"), "-q", "-o", net_path, "--vectors", "3000",
                        os.path.join(fixtures, source)], check=True)
        net = gatesim.load(net_path)
        expected = cli_rows(net_path, net_path + ".in", len(net.outputs))
        assert numpy.array_equal(net.run(rows_of_lines(lines_of(net_path + ".in"), len(net.inputs))), expected)


def test_never_settling_fixture(fixtures):
    path = os.path.join(fixtures, "never_settles.txt")
    net = gatesim.load(path)
    expected = cli_rows(path, path + ".in", len(net.outputs))
    assert numpy.array_equal(net.run(lines_of(path + ".in")), expected)
    assert numpy.array_equal(net.run(rows_of_lines(lines_of(path + ".in"), len(net.inputs))), expected)


def write_net(path, inputs, outputs, gates, sub=None, seed=0):
    """A random net of and, or, xor and not gates over its inputs, some gates of the sub-network
    file sub (of two inputs and two outputs), and some outputs that no gate drives."""
    rng = random.Random(seed)
    lines = ["<net>"] + ["<input id='i%d'>" % k for k in range(inputs)]
    wires = ["i%d" % k for k in range(inputs)]
    for g in range(gates):
        kind = rng.choice(["and", "or", "xor", "not"] + ([sub] * 2 if sub else []))
        count = 1 if kind == "not" else 2 if kind == sub else rng.randint(1, 4)
        ins = [rng.choice(wires) for _ in range(count)]
        outs = ["w%d_%d" % (g, o) for o in range(2 if kind == sub else 1)]
        lines += ["<gate type='%s'>" % kind] + ["<input id='%s'>" % w for w in ins]
        lines += ["<output id='%s'>" % w for w in outs] + ["</gate>"]
        wires += outs
    lines += ["<output id='%s'>" % rng.choice(wires[inputs:]) for _ in range(outputs - 1)] + ["<output id='undriven'>"]
    lines.append("</net>")
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")


def write_vectors(path, inputs, count, seed):
    """Random lines, one in ten shorter than the inputs; also some of other characters than 0 and 1."""
    rng = random.Random(seed)
    lines = []
    for _ in range(count):
        width = rng.randint(0, inputs - 1) if rng.random() < 0.1 else inputs
        lines.append("".join(rng.choice("01") for _ in range(width)))
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")
    return lines


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("count", [5, 300, 3000])
def test_random_nets_with_sub_networks_and_unknown_inputs(tmp_path, seed, count):
    write_net(str(tmp_path / "sub.txt"), 2, 2, 6, seed=seed + 100)
    path = str(tmp_path / "top.txt")
    write_net(path, 70, 9, 400, sub="sub.txt", seed=seed)
    lines = write_vectors(path + ".in", 70, count, seed)
    net = gatesim.load(path)
    assert len(net.inputs) == 70 and len(net.outputs) == 9 and not net.stateful
    expected = cli_rows(path, path + ".in", 9)
    rows = rows_of_lines(lines, 70)
    for threads in (None, 1, 3):
        assert numpy.array_equal(net.run(rows, threads=threads), expected), threads
    assert numpy.array_equal(net.run(lines, threads=2), expected)
    # The same rows read where they lie: every other row of a larger array, and in Fortran order.
    spread = numpy.zeros((2 * count, 70), dtype=numpy.uint8)
    spread[::2] = rows
    assert numpy.array_equal(net.run(spread[::2]), expected)
    assert numpy.array_equal(net.run(numpy.asfortranarray(rows)), expected)


def test_unknown_inside_a_row_settles_on_the_reference(examples):
    net = gatesim.load(os.path.join(examples, "ha.txt"))
    # and(2, 0) waits for its unknown input as every gate does: unknown, not 0.
    rows = numpy.array([[2, 0], [0, 2], [2, 2], [1, 1]] * 100, dtype=numpy.uint8)
    assert numpy.array_equal(net.run(rows)[:4], [[2, 2], [2, 2], [2, 2], [0, 1]])
    assert numpy.array_equal(net.run(rows), net.run(rows, threads=1))


def test_a_stateful_net_goes_on_from_row_to_row_and_call_to_call(tmp_path):
    # No </net>: the inputs are never applied and the not gate turns its own wire over at every
    # vector, since the output that names no wire keeps the passes going.
    path = str(tmp_path / "toggle.txt")
    with open(path, "w") as file:
        file.write("<net>\n<input id='a'>\n<gate type='not'>\n<input id='q'>\n<output id='q'>\n</gate>\n"
                   "<output id='q'>\n<output id='missing'>\n")
    with open(path + ".in", "w") as file:
        file.write("1\n" * 6000)
    expected = cli_rows(path, path + ".in", 2)
    assert list(expected[:4, 0]) == [1, 0, 1, 0]
    net = gatesim.load(path)
    assert net.stateful
    rows = numpy.ones((6000, 1), dtype=numpy.uint8)
    first = net.run(rows[:2999])
    second = net.run(rows[2999:], threads=4)
    assert numpy.array_equal(numpy.concatenate([first, second]), expected)


def test_empty_and_zero_row_vectors(examples):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    assert net.run(numpy.zeros((0, 3), dtype=numpy.uint8)).shape == (0, 2)
    assert net.run([]).shape == (0, 2)
    assert numpy.array_equal(net.run(["", "1\n", "11\r\n", "111"]), [[2, 2], [2, 2], [2, 2], [1, 1]])


def test_run_file_writes_its_out_whole_or_not_at_all(examples, tmp_path):
    path = os.path.join(examples, "fa.txt")
    net = gatesim.load(path)
    out = tmp_path / "out.txt"
    assert net.run_file(path + ".in", out) == 8
    assert out.read_text() == "00\n10\n10\n01\n10\n01\n01\n11\n"
    out.write_text("before\n")
    # A folder fails to read, as it does on the command line, after OUT was begun.
    with pytest.raises(OSError) as caught:
        net.run_file(str(tmp_path), str(out))
    assert caught.value.filename == str(tmp_path)
    assert out.read_text() == "before\n"
    assert sorted(os.listdir(tmp_path)) == ["out.txt"]


def test_help_reads_like_the_manual():
    text = gatesim.__doc__
    for section in ("SYNOPSIS", "DESCRIPTION", "VECTORS", "STATE", "THREADS", "ERRORS", "SEE ALSO"):
        assert "\n" + section + "\n" in "\n" + text, section
    for function in (gatesim.load, gatesim.Net.run, gatesim.Net.run_file, gatesim.Net.explain):
        assert function.__name__ + "(" in function.__doc__.splitlines()[0]


def test_the_stub_names_what_the_module_has():
    import ast
    stub = os.path.join(os.path.dirname(gatesim.__file__), "gatesim.pyi")
    tree = ast.parse(open(stub).read())
    names = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert names == {"Error", "CircularSubNetError", "Step", "Chain", "Explanation", "Net", "load"}
    for name in names:
        assert hasattr(gatesim, name)
    net_stub = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Net")
    for node in net_stub.body:
        if isinstance(node, ast.FunctionDef):
            assert hasattr(gatesim.Net, node.name), node.name


def test_the_example_prints_the_full_adders_truth_table(examples):
    done = subprocess.run([sys.executable, os.path.join(examples, "python", "truth_table.py")],
                          capture_output=True, text=True, check=True)
    rows = [line.split() for line in done.stdout.splitlines()]
    assert ["x", "y", "cin", "sum", "cout"] == [cell for cell in rows[0] if cell]
    body = [[int(cell) for cell in row[-5:]] for row in rows[1:]]
    assert len(body) == 8
    for x, y, cin, total, carry in body:
        assert (total, carry) == ((x + y + cin) % 2, (x + y + cin) // 2)


def test_relative_names_are_taken_from_the_current_folder(examples, tmp_path, monkeypatch):
    net = gatesim.load(os.path.join(examples, "ha.txt"))
    monkeypatch.chdir(tmp_path)
    (tmp_path / "v.in").write_text("11\n0\n")
    assert net.run_file("v.in", "o.txt") == 2
    assert (tmp_path / "o.txt").read_text() == "01\n22\n"
    # A relative description name is taken from the current folder, its sub-network files from its
    # own folder; the current folder stays as it was.
    full = gatesim.load(os.path.relpath(os.path.join(examples, "fa.txt")))
    assert os.path.samefile(full.path, os.path.join(examples, "fa.txt"))
    assert full.run(["111"]).tolist() == [[1, 1]]
    assert os.getcwd() == str(tmp_path)
