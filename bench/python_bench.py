#!/usr/bin/env python3
"""One round of the Python module's bench, in a process of its own as gatesim's runs are:
gatesim.load of the description, then Net.run of every vector of the vector file, held in a numpy
array read before the clock starts. Prints load_ms=, run_s=, and same= (whether the results are
the bytes of the result lines in EXPECTED, when given); without VECTORS, load_ms= alone.

  python_bench.py DESCRIPTION [VECTORS [EXPECTED]]
"""
import sys
import time

import numpy

import gatesim

description = sys.argv[1]
start = time.perf_counter()
net = gatesim.load(description)
load = time.perf_counter() - start
print("load_ms=%.3f" % (load * 1e3))
if len(sys.argv) < 3:
    sys.exit(0)
vectors = sys.argv[2]
lines = numpy.fromfile(vectors, dtype=numpy.uint8)
count = len(net.inputs)
rows = (lines.reshape(-1, count + 1)[:, :count] - ord("0")).copy()
start = time.perf_counter()
results = net.run(rows)
run = time.perf_counter() - start
print("run_s=%.4f" % run)
if len(sys.argv) > 3:
    expected = numpy.fromfile(sys.argv[3], dtype=numpy.uint8).reshape(-1, results.shape[1] + 1)[:, :-1] - ord("0")
    print("same=%s" % ("ok" if numpy.array_equal(expected, results) else "DIFFER"))
