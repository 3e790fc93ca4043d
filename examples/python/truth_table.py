#!/usr/bin/env python3
"""Prints the truth table of a network: every input combination, run through gatesim's engine.

  truth_table.py [DESCRIPTION]     (default: the full adder, ../fa.txt)

A table by pandas when it is installed, by numpy alone otherwise.
"""
import itertools
import os
import sys

import numpy

import gatesim

path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fa.txt")
net = gatesim.load(path)
if len(net.inputs) > 20:
    sys.exit("%s has %d inputs: too many combinations for a table" % (path, len(net.inputs)))

# Every combination of 0 and 1, the first input changing slowest.
vectors = numpy.array(list(itertools.product((0, 1), repeat=len(net.inputs))), dtype=numpy.uint8)
vectors = vectors.reshape(-1, len(net.inputs))
results = net.run(vectors)

try:
    import pandas
except ImportError:
    pandas = None
if pandas is not None:
    table = pandas.DataFrame(numpy.hstack([vectors, results]), columns=list(net.inputs + net.outputs))
    print(table.to_string(index=False))
else:
    names = net.inputs + net.outputs
    widths = [max(len(name), 1) for name in names]
    print(" ".join(name.rjust(width) for name, width in zip(names, widths)))
    for row in numpy.hstack([vectors, results]):
        print(" ".join(str(value).rjust(width) for value, width in zip(row, widths)))
