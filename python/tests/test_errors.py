"""Every kind of failure as the Python exception a user expects, with gatesim's message."""
import os
import subprocess
import sys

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


def test_memory_running_out(examples):
    # Under a limit of the address space the line text gatesim copies cannot be had.
    script = """
import resource, sys
sys.path[:0] = %r
import gatesim
net = gatesim.load(%r)
line = "1" * (400 << 20)
soft, hard = resource.getrlimit(resource.RLIMIT_AS)
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (200 << 20), hard))
try:
    net.run([line])
except MemoryError as error:
    print("MemoryError", error)
""" % (sys.path, os.path.join(examples, "fa.txt"))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.stdout.startswith("MemoryError"), (done.stdout, done.stderr)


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
