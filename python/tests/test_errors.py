"""Every kind of failure as the Python exception a user expects, with gatesim's message."""
import os
import re
import subprocess
import sys
import threading

import numpy
import pytest

import gatesim


def test_files_that_cannot_be_opened(examples, fixtures, tmp_path):
    with pytest.raises(FileNotFoundError) as caught:
        gatesim.load(tmp_path / "none.txt")
    assert caught.value.filename == str(tmp_path / "none.txt")
    assert 'Cannot open file "%s"' % (tmp_path / "none.txt") in str(caught.value)
    # A sub-network file is named by its own full path.
    with pytest.raises(FileNotFoundError) as caught:
        gatesim.load(os.path.join(fixtures, "subnet_missing.txt"))
    assert os.path.dirname(caught.value.filename) == os.path.realpath(fixtures)
    with pytest.raises(IsADirectoryError):
        gatesim.load(tmp_path)
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    with pytest.raises(FileNotFoundError) as caught:
        net.run_file(tmp_path / "none.in")
    assert caught.value.filename == str(tmp_path / "none.in")
    with pytest.raises(FileNotFoundError) as caught:
        net.run_file(os.path.join(examples, "fa.txt.in"), tmp_path / "no" / "out.txt")
    assert caught.value.filename == str(tmp_path / "no" / "out.txt")


def test_files_that_may_not_be_read_or_written(examples, tmp_path):
    path = tmp_path / "secret.txt"
    path.write_text("<net>\n</net>\n")
    path.chmod(0)
    if not os.access(path, os.R_OK):
        with pytest.raises(PermissionError) as caught:
            gatesim.load(path)
        assert caught.value.filename == str(path)
    # sysfs refuses new files even to root.
    out = "/sys/gatesim-test-out.txt"
    try:
        os.close(os.open(out, os.O_CREAT | os.O_WRONLY, 0o600))
        os.unlink(out)
        pytest.skip("%s could be written" % out)
    except PermissionError:
        pass
    except OSError as error:
        pytest.skip("%s: %s" % (out, error))
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    with pytest.raises(PermissionError) as caught:
        net.run_file(os.path.join(examples, "fa.txt.in"), out)
    assert caught.value.filename == out and caught.value.strerror == "File access denied"


def test_a_sub_network_that_includes_itself(fixtures):
    with pytest.raises(gatesim.CircularSubNetError, match="includes itself") as caught:
        gatesim.load(os.path.join(fixtures, "circular_subnet_bad.txt"))
    assert isinstance(caught.value, gatesim.Error)


def write_memory_nets(folder):
    """explode.txt: 1,000 gates of 1,000 gates of 200, more than a load can hold; wide.txt: 2,000
    gates of 200 loaded in a few megabytes, whose compiled program takes far more, with vectors
    enough to build it."""
    def write(name, lines):
        (folder / name).write_text("\n".join(lines) + "\n")
    leaf = ["<net>", "<input id='a'>", "<input id='b'>"]
    for i in range(200):
        leaf += ["<gate type='xor'>", "<input id='%s'>" % ("a" if i == 0 else "w%d" % (i - 1)), "<input id='b'>",
                 "<output id='w%d'>" % i, "</gate>"]
    write("leaf.txt", leaf + ["<output id='w199'>", "</net>"])
    for name, part, count in (("mid.txt", "leaf.txt", 1000), ("explode.txt", "mid.txt", 1000), ("wide.txt", "leaf.txt", 2000)):
        lines = ["<net>"] + ["<input id='i%d'>" % k for k in range(64)]
        for g in range(count):
            # Each gate's second input from one before it, so that no two compile alike.
            second = "i%d" % (g + 1) if g < 63 else "y%d" % (g - 63)
            lines += ["<gate type='%s'>" % part, "<input id='i%d'>" % (g % 64), "<input id='%s'>" % second,
                      "<output id='y%d'>" % g, "</gate>"]
        write(name, lines + ["<output id='y%d'>" % g for g in range(count - 64, count)] + ["</net>"])
    (folder / "wide.txt.in").write_text(("01" * 32 + "\n") * 3000)


# Under a limit of the address space a little above what the process holds, set once all that the
# call needs of Python is had: what runs out is gatesim's memory, reported as gatesim reports it.
@pytest.mark.parametrize("net, call", [
    ("explode.txt", "gatesim.load(path)"),
    ("wide.txt", "net.run(rows)"),
    ("wide.txt", "net.run_file()"),
    ("wide.txt", "net.run([long_line])"),
])
def test_memory_running_out(tmp_path, net, call):
    write_memory_nets(tmp_path)
    script = """
import resource, sys
sys.path[:0] = %r
import numpy, gatesim
path = %r
net = gatesim.load(path) if path.endswith("wide.txt") else None
rows = numpy.ones((3000, 64), dtype=numpy.uint8)
long_line = "1" * (400 << 20) if "long_line" in %r else ""
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (used + (8 << 20), hard))
try:
    %s
except MemoryError as error:
    print("MemoryError:", error)
""" % (sys.path, str(tmp_path / net), call, call)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert (done.stdout, done.stderr) == ("MemoryError: Out of memory.\n", "")


@pytest.mark.parametrize("vectors, kind, message", [
    (numpy.zeros((4, 3), dtype=numpy.int64), TypeError, "dtype uint8, got int64"),
    (numpy.zeros((4, 3), dtype=bool), TypeError, "dtype uint8, got bool"),
    (numpy.zeros(3, dtype=numpy.uint8), ValueError, r"2-D array of shape \(rows, 3\), got shape \(3,\)"),
    (numpy.zeros((4, 2), dtype=numpy.uint8), ValueError, r"expected 3 columns.*got shape \(4, 2\)"),
    (numpy.array([[0, 1, 0], [1, 3, 1]], dtype=numpy.uint8), ValueError, r"vectors\[1, 1\] is 3"),
    ("101", TypeError, "single str"),
    ([[0, 1, 1]], TypeError, "numpy.asarray"),
    ([b"01", 5], TypeError, "element 1 is a int"),
    (["01\n1"], ValueError, "line end before its end"),
    (17, TypeError, "got int"),
])
def test_wrong_vectors(examples, vectors, kind, message):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    with pytest.raises(kind, match=message):
        net.run(vectors)


def test_wrong_thread_counts(examples):
    net = gatesim.load(os.path.join(examples, "fa.txt"))
    rows = numpy.zeros((1, 3), dtype=numpy.uint8)
    with pytest.raises(ValueError, match="at least 1"):
        net.run(rows, threads=0)
    with pytest.raises(TypeError):
        net.run(rows, threads="2")


def test_a_value_above_2_deep_in_a_large_array(tmp_path):
    # Wide enough that rows are packed 16 values at a time, long enough for the compiled engine.
    path = tmp_path / "wide.txt"
    path.write_text("<net>\n" + "".join("<input id='i%d'>\n" % k for k in range(40)) + "<gate type='xor'>\n" +
                    "".join("<input id='i%d'>\n" % k for k in range(40)) + "<output id='p'>\n</gate>\n"
                    "<output id='p'>\n</net>\n")
    net = gatesim.load(path)
    rows = numpy.ones((3000, 40), dtype=numpy.uint8)
    assert numpy.array_equal(net.run(rows), numpy.zeros((3000, 1)))
    rows[2500, 20] = 2
    rows[2700, 17] = 255
    with pytest.raises(ValueError, match=r"vectors\[2700, 17\] is 255"):
        net.run(rows)


def test_sub_networks_nested_deeper_than_the_stack_holds(tmp_path):
    # A chain of files, each a net whose one gate is the next, loaded on a thread of a small stack.
    inner = "<net>\n<input id='a'>\n<gate type='%s'>\n<input id='a'>\n<output id='y'>\n</gate>\n<output id='y'>\n</net>\n"
    depth = 2000
    for level in range(depth):
        (tmp_path / ("n%d.txt" % level)).write_text(inner % ("n%d.txt" % (level + 1) if level + 1 < depth else "not"))
    caught = []

    def load():
        try:
            gatesim.load(tmp_path / "n0.txt")
        except RecursionError as error:
            caught.append(str(error))

    previous = threading.stack_size(1 << 20)
    try:
        thread = threading.Thread(target=load)
        thread.start()
    finally:
        threading.stack_size(previous)
    thread.join()
    assert len(caught) == 1 and re.fullmatch(r'Stack overflow: sub-network file "%s/n\d+\.txt" is nested too deeply\.'
                                             % re.escape(os.path.realpath(tmp_path)), caught[0]), caught
    assert gatesim.load(tmp_path / ("n%d.txt" % (depth - 10))).run(["0"]).tolist() == [[1]]
