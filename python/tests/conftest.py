"""What every test module of gatesim's Python module shares: the build, the sources, and gatesim
itself on the command line, whose result lines are what the module must give."""
import os
import subprocess

import numpy
import pytest

BUILD = os.environ.get("GATESIM_BUILD", "")
SOURCE = os.environ.get("GATESIM_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
GATESIM = os.path.join(BUILD, "gatesim")


def cli_rows(net, vectors, outputs, *arguments):
    """The result lines of gatesim NET VECTORS as rows of values."""
    done = subprocess.run([GATESIM, "-q", net, vectors, *arguments], capture_output=True, check=True)
    lines = done.stdout.decode().splitlines()
    return numpy.array([[int(c) for c in line] for line in lines], dtype=numpy.uint8).reshape(len(lines), outputs)


def rows_of_lines(lines, inputs):
    """Vector lines of 0 and 1 as rows, a short line's missing inputs 2."""
    rows = numpy.full((len(lines), inputs), 2, dtype=numpy.uint8)
    for r, line in enumerate(lines):
        for k, c in enumerate(line[:inputs]):
            rows[r, k] = 0 if c == "0" else 1
    return rows


@pytest.fixture
def examples():
    return os.path.join(SOURCE, "examples")


@pytest.fixture
def fixtures():
    return os.path.join(SOURCE, "tests", "fixtures")
