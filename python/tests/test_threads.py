"""Other Python threads run while gatesim loads and runs: the GIL is released, and nothing of the
process (the current directory) changes under them."""
import os
import sys
import threading

import numpy

import gatesim
from conftest import SOURCE

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from random_nets import flow_net  # noqa: E402


def write_flow_net(path, inputs, gates, outputs, seed):
    with open(path, "w") as file:
        file.write(flow_net(inputs, gates, outputs, seed))


def seen_meanwhile(call, underway, attempts=20):
    """Whether another Python thread saw underway() while call() ran, in one of some attempts: with
    the GIL held throughout the call it never runs then, and underway() is false before and after.
    Returns what the watcher noted too."""
    notes = []
    for _ in range(attempts):
        done = threading.Event()
        seen = []

        def watch():
            while not done.is_set():
                if underway(notes):
                    seen.append(True)
                    return

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            result = call()
        finally:
            done.set()
            watcher.join()
        if seen:
            return True, result, notes
    return False, result, notes


def test_another_thread_runs_during_a_long_load(tmp_path, monkeypatch):
    # Sub-networks found in the description's folder, not in the current one, which the load
    # leaves as it is while the watcher looks.
    path = str(tmp_path / "large.txt")
    write_flow_net(path, 64, 60000, 64, 1)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    monkeypatch.chdir(elsewhere)
    here = os.getcwd()
    real = os.path.realpath(path)

    def loading(notes):
        notes.append(os.getcwd())
        for fd in os.listdir("/proc/self/fd"):
            try:
                if os.readlink("/proc/self/fd/" + fd) == real:
                    return True
            except OSError:
                pass
        return False

    seen, net, folders = seen_meanwhile(lambda: gatesim.load(os.path.relpath(path)), loading)
    assert seen, "no other thread ran while the description was open"
    assert set(folders) == {here}
    assert net.gate_count == 60000 and net.path == path


def test_another_thread_runs_during_a_long_run(tmp_path):
    path = str(tmp_path / "large.txt")
    write_flow_net(path, 64, 20000, 64, 2)
    net = gatesim.load(path)
    rows = numpy.random.default_rng(3).integers(0, 2, size=(100000, 64), dtype=numpy.uint8)
    expected = net.run(rows, threads=1)
    # The run's own threads live only while it runs.
    before = len(os.listdir("/proc/self/task")) + 1
    seen, got, _ = seen_meanwhile(lambda: net.run(rows, threads=4),
                                  lambda notes: len(os.listdir("/proc/self/task")) > before)
    assert seen, "no other thread ran while the run's threads did"
    assert numpy.array_equal(got, expected)


def test_nets_run_side_by_side_and_one_net_a_call_at_a_time(tmp_path):
    paths = [str(tmp_path / ("n%d.txt" % k)) for k in range(2)]
    for k, path in enumerate(paths):
        write_flow_net(path, 64, 5000, 64, 10 + k)
    nets = [gatesim.load(path) for path in paths]
    rows = numpy.random.default_rng(4).integers(0, 2, size=(20000, 64), dtype=numpy.uint8)
    rows[::100, 50:] = 2  # some rows on the reference, which settles in the net's own wires
    expected = [net.run(rows, threads=1) for net in nets]
    got = {}

    def run(name, net):
        got[name] = net.run(rows, threads=2)

    # Two threads on each net, two nets at once.
    threads = [threading.Thread(target=run, args=((k, i), nets[k])) for k in range(2) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(numpy.array_equal(got[(k, i)], expected[k]) for k in range(2) for i in range(2))
