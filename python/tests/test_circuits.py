"""The public circuits, imported with gatesim-import: the module's arrays are gatesim's result lines.
Run only where the circuits are beside the repository (run.py skips otherwise)."""
import os
import subprocess

import numpy
import pytest

import gatesim
from conftest import BUILD, cli_rows, rows_of_lines

CIRCUITS = os.environ.get("GATESIM_CIRCUITS", "")
SOURCES = [("iscas85", name) for name in ("c17.bench", "c432.bench", "c880.bench", "c6288.bench")] + \
          [("epfl", name) for name in ("adder.blif", "multiplier.blif")]


@pytest.mark.parametrize("folder, name", SOURCES)
def test_public_circuit(tmp_path, folder, name):
    source = os.path.join(CIRCUITS, folder, name)
    if not os.path.exists(source):
        pytest.skip("%s is not among the public circuits" % source)
    path = str(tmp_path / (name + ".txt"))
    subprocess.run([os.path.join(BUILD, "gatesim-import"), "-q", "-o", path, "--vectors", "20000", source], check=True)
    net = gatesim.load(path)
    expected = cli_rows(path, path + ".in", len(net.outputs))
    with open(path + ".in") as file:
        lines = file.read().splitlines()
    rows = rows_of_lines(lines, len(net.inputs))
    assert numpy.array_equal(net.run(rows), expected)
    assert numpy.array_equal(net.run(rows, threads=1), expected)
    # Lines shortened at random: the rows they leave with 2s settle on the reference.
    rows[::97, len(net.inputs) // 2:] = 2
    short = [line[: len(net.inputs) // 2] if r % 97 == 0 else line for r, line in enumerate(lines)]
    with open(path + ".short", "w") as file:
        file.write("\n".join(short) + "\n")
    assert numpy.array_equal(net.run(rows), cli_rows(path, path + ".short", len(net.outputs)))
