#!/usr/bin/env python3
"""gatesim-mpi under mpirun on this machine: the bytes gatesim writes, for every rank count, and the
failures that must leave no OUT.

  mpi_test.py BUILD FIXTURES bytes              random nets and awkward vector files, K = 1 to 4
  mpi_test.py BUILD FIXTURES circuits DIR       public circuits through gatesim-import (77 without DIR)
  mpi_test.py BUILD FIXTURES failures           missing files, a state-keeping net, wrong command lines,
                                                a full disk
  mpi_test.py BUILD FIXTURES killed             a rank killed while the job runs

Exits 77 when mpirun is not installed.
"""
import atexit
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from random_nets import random_net  # noqa: E402

BUILD, FIXTURES = map(os.path.abspath, sys.argv[1:3])
MODE = sys.argv[3]
CIRCUITS = sys.argv[4] if len(sys.argv) > 4 else ""
GATESIM = os.path.join(BUILD, "gatesim")
GATESIM_MPI = os.path.join(BUILD, "gatesim-mpi")
IMPORT = os.path.join(BUILD, "gatesim-import")
MPIRUN = shutil.which("mpirun")

# Loopback only: the ranks talk through shared memory; more ranks than cores are allowed.
MPIRUN_ARGS = ["--oversubscribe", "--mca", "btl", "self,vader", "--mca", "oob_tcp_if_include", "lo"]
# hwloc's OpenGL probe would connect to every X server on the machine, the desktop tests' among
# them, and end the rank when one goes away.
# Open MPI 4 creates its session folder /tmp/ompi.HOST.UID with a check and then a mkdir, so that
# two mpiruns starting at once can fail with "File exists": each test process gets a folder of its
# own.
SESSIONS = tempfile.mkdtemp(prefix="gatesim-mpi-sessions-")
atexit.register(shutil.rmtree, SESSIONS, ignore_errors=True)
ENV = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
           OMPI_MCA_rmaps_base_oversubscribe="1", HWLOC_COMPONENTS="-gl", OMPI_MCA_orte_tmpdir_base=SESSIONS)
ERROR = re.compile(rb"^gatesim-mpi: error: rank (\d+): (.*)$", re.M)
STATS = re.compile(rb"^gatesim-mpi: load \d+ ms, the slowest of (\d+) ranks?; (\d+) vectors in [0-9.]+ s, \d+ "
                   rb"vectors/s; engine (?:compiled|one-pass|reference)(?: and (?:one-pass|reference))*"
                   rb"(?:, \d+ short lines on the reference)?; "
                   rb"\1 ranks?, (?:each of up to )?\d+ threads?$", re.M)


def mpirun(ranks, *args, cwd=None, timeout=300, quiet=False):
    """quiet: mpirun -q, without mpirun's own notice of a failed job."""
    return subprocess.run([MPIRUN, *MPIRUN_ARGS, *(["-q"] if quiet else []), "-n", str(ranks), GATESIM_MPI, *args],
                          capture_output=True, cwd=cwd, env=ENV, timeout=timeout)


def reference(net, vectors, out, *options):
    done = subprocess.run([GATESIM, net, vectors, "-o", out, *options], capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr
    with open(out, "rb") as f:
        return f.read()


def random_lines(rng, inputs, count):
    out = bytearray()
    for _ in range(count):
        length = inputs if rng.random() < 0.85 else rng.randint(0, inputs + 3)
        out += bytes(rng.choice(b"0101x") for _ in range(length))
        out += rng.choice([b"\n", b"\n", b"\r\n"])
    return bytes(out)


def awkward_files(rng, inputs):
    """Vector files named by what they hold, each a way a split could go wrong."""
    many = random_lines(rng, inputs, 3000)
    middle = len(many) // 2
    cut = many.index(b"\n", middle) + 1  # a line start near the middle
    return {
        "empty": b"",
        "one line": b"1" * inputs + b"\n",
        "one line without its end": b"0" * inputs,
        "fewer lines than ranks": b"10\r\n01\n",
        "equal lines, every share starting at a line start": b"01101\n" * 12,
        "only line ends": b"\n\r\n\n",
        "short lines": b"\n".join(bytes(rng.choice(b"01") for _ in range(rng.randint(0, 2))) for _ in range(40)),
        "lone CRs": b"1\r0\r1\n\r\r\n0\r\n1\r" * 30 + b"\r",
        "Ctrl-Z inside lines": b"".join(b"1\x1a0000\n" + b"0" * inputs + b"\x1a\r\n" for _ in range(50)),
        "Ctrl-Z at a line start near the middle": many[:cut] + b"\x1a111\n" + many[cut:],
        "Ctrl-Z at the start": b"\x1a" + many,
        "a line longer than a share": many[:200] + b"1" * 100000 + b"\n" + many[200:400],
        "many lines, the last without its end": many + b"0101",
        "many lines ending in a lone CR": many + b"\r",
    }


def parts(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".part"))


class Bytes(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-mpi-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def check_all_rank_counts(self, net, vectors, options_list, label):
        for options in options_list:
            expected = reference(net, vectors, os.path.join(self.dir, "expected.out"), *options)
            for ranks in (1, 2, 3, 4):
                with self.subTest(file=label, ranks=ranks, options=options):
                    out = os.path.join(self.dir, "out.txt")
                    done = mpirun(ranks, net, vectors, "-o", out, "--stats", *options)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), expected)
                    stats = STATS.findall(done.stderr)
                    self.assertEqual(len(stats), 1, done.stderr)
                    self.assertEqual(int(stats[0][0]), ranks)
                    self.assertEqual(int(stats[0][1]), len(expected) // (len(expected.split(b"\n")[0]) + 1)
                                     if expected else 0)
                    self.assertEqual(parts(self.dir), [])
                    os.remove(out)

    def test_awkward_vector_files_give_gatesims_bytes_for_every_rank_count(self):
        rng = random.Random(11)
        for case in range(2):
            net, inputs = random_net(self.dir, rng)
            for label, content in awkward_files(rng, inputs).items():
                vectors = os.path.join(self.dir, "vectors.in")
                with open(vectors, "wb") as f:
                    f.write(content)
                # Both line ends on the first net; the others alternate, to keep the run short.
                options = [[], ["--crlf"]] if case == 0 else [["--crlf"] if len(label) % 2 else []]
                self.check_all_rank_counts(net, vectors, options, f"net {case}: {label}")

    def test_many_vectors_on_the_compiled_engine_with_threads(self):
        rng = random.Random(3)
        net, inputs = random_net(self.dir, rng)
        vectors = os.path.join(self.dir, "vectors.in")
        with open(vectors, "wb") as f:
            f.write(random_lines(rng, inputs, 60000))
        self.check_all_rank_counts(net, vectors, [["--threads", "2"], ["--threads", "1", "--crlf"]], "60000 lines")

    def test_a_vector_line_of_a_gib_in_the_memory_of_a_short_one(self):
        net = os.path.join(FIXTURES, "..", "..", "examples", "ha.txt")
        vectors = os.path.join(self.dir, "vectors.in")
        # A sparse file: the hole is one line of NULs, each of which gives 1.
        with open(vectors, "wb") as f:
            f.write(b"01\n")
            f.seek(3 + (1 << 30))
            f.write(b"\n10\n11\n")
        out = os.path.join(self.dir, "out.txt")
        for ranks in (1, 2):
            with self.subTest(ranks=ranks):
                with tempfile.TemporaryFile() as err:
                    job = subprocess.Popen([MPIRUN, *MPIRUN_ARGS, "-n", str(ranks), GATESIM_MPI, net, vectors,
                                            "-o", out], stdout=err, stderr=err, env=ENV)
                    # Its usage holds the largest of mpirun and the ranks it waited for.
                    _, status, usage = os.wait4(job.pid, 0)
                    job.returncode = os.waitstatus_to_exitcode(status)
                    err.seek(0)
                    self.assertEqual(job.returncode, 0, err.read())
                self.assertLess(usage.ru_maxrss, 256 * 1024, "KiB resident at the most")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"10\n01\n10\n01\n")
                self.assertEqual(parts(self.dir), [])
                os.remove(out)

    def test_an_existing_out_is_replaced(self):
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        out = os.path.join(self.dir, "out.txt")
        with open(out, "wb") as f:
            f.write(b"old contents\n")
        done = mpirun(3, net, net + ".in", "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), reference(net, net + ".in", os.path.join(self.dir, "expected.out")))


class Circuits(unittest.TestCase):
    def test_public_circuits_give_gatesims_bytes_for_every_rank_count(self):
        folder = tempfile.mkdtemp(prefix="gatesim-mpi-circuits-")
        self.addCleanup(shutil.rmtree, folder, True)
        for source, count in [("iscas85/c17.bench", 1000), ("iscas85/c432.bench", 20000),
                              ("iscas85/c6288.bench", 50000), ("epfl/adder.blif", 20000)]:
            net = os.path.join(folder, os.path.basename(source) + ".txt")
            done = subprocess.run([IMPORT, "-q", "-o", net, "--vectors", str(count), "--seed", "7",
                                   os.path.join(CIRCUITS, source)], capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr)
            expected = reference(net, net + ".in", os.path.join(folder, "expected.out"))
            for ranks in (1, 2, 3, 4):
                with self.subTest(circuit=source, ranks=ranks):
                    out = os.path.join(folder, "out.txt")
                    done = mpirun(ranks, net, net + ".in", "-o", out)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), expected)
                    os.remove(out)


class Failures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-mpi-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.out = os.path.join(self.dir, "out.txt")

    def assert_failed(self, done, rank, message):
        """Exit 1, rank 0's one error line naming the rank and what failed, and no OUT."""
        self.assertEqual(done.returncode, 1, done.stderr)
        errors = ERROR.findall(done.stderr)
        self.assertEqual(len(errors), 1, done.stderr)
        self.assertEqual(int(errors[0][0]), rank, done.stderr)
        self.assertRegex(errors[0][1].decode(), message)
        self.assertFalse(os.path.exists(self.out))
        self.assertEqual(parts(self.dir), [])

    def test_a_missing_vector_file(self):
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        missing = os.path.join(self.dir, "nothere.in")
        self.assert_failed(mpirun(3, net, missing, "-o", self.out), 0,
                           "^" + re.escape(missing) + r": File not found\. \(2 more ranks failed\)$")

    def test_a_vector_file_missing_on_one_node_only(self):
        # Rank 2 alone is told another name, as a node that does not see the file would fail alone.
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        common = ["-o", self.out]
        missing = os.path.join(self.dir, "nothere.in")
        done = subprocess.run([MPIRUN, *MPIRUN_ARGS, "-n", "2", GATESIM_MPI, net, net + ".in", *common, ":",
                               "-n", "1", GATESIM_MPI, net, missing, *common],
                              capture_output=True, env=ENV, timeout=300)
        self.assert_failed(done, 2, "^" + re.escape(missing) + r": File not found\.$")

    def test_a_missing_sub_network_file(self):
        net = os.path.join(FIXTURES, "subnet_missing.txt")
        vectors = os.path.join(self.dir, "v.in")
        with open(vectors, "wb") as f:
            f.write(b"1\n0\n")
        missing = os.path.join(FIXTURES, "nothere.txt")
        self.assert_failed(mpirun(2, net, vectors, "-o", self.out), 0,
                           r'^Cannot open file "' + re.escape(missing) + r'"\. No such file or directory\.')

    def test_names_are_quoted_with_their_control_bytes_escaped(self):
        folder = os.path.join(self.dir, "d\x1b]52;c;SGVsbG8h\x07\r\x7f\t")
        os.mkdir(folder)
        net = os.path.join(folder, "net.txt")
        shutil.copy(os.path.join(FIXTURES, "subnet_missing.txt"), net)
        vectors = os.path.join(self.dir, "v.in")
        with open(vectors, "wb") as f:
            f.write(b"1\n0\n")
        shown = os.path.join(self.dir, "d\\x1b]52;c;SGVsbG8h\\x07\\x0d\\x7f\t", "nothere.txt")
        self.assert_failed(mpirun(2, net, vectors, "-o", self.out), 0,
                           r'^Cannot open file "' + re.escape(shown) + r'"\. No such file or directory\. '
                           r'\(1 more rank failed\)$')
        done = mpirun(2, net, vectors, "-o", self.out, "--threads", "1\x1b[2J")
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(b"gatesim-mpi: invalid number '1\\x1b[2J' for --threads\n", done.stderr)

    def test_a_failed_job_keeps_the_out_from_before(self):
        with open(self.out, "wb") as f:
            f.write(b"kept\n")
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        done = mpirun(2, net, os.path.join(self.dir, "nothere.in"), "-o", self.out)
        self.assertNotEqual(done.returncode, 0)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), b"kept\n")
        self.assertEqual(parts(self.dir), [])

    def test_a_net_that_keeps_its_values_runs_on_one_rank_only(self):
        rng = random.Random(8)
        net, inputs = random_net(self.dir, rng, ends=False)
        vectors = os.path.join(self.dir, "v.in")
        with open(vectors, "wb") as f:
            f.write(random_lines(rng, inputs, 500))
        expected = reference(net, vectors, os.path.join(self.dir, "expected.txt"))
        os.remove(os.path.join(self.dir, "expected.txt"))
        for ranks in (2, 3):
            self.assert_failed(mpirun(ranks, net, vectors, "-o", self.out), 0,
                               r"keeps its wires' values from one vector to the next.*cannot be split across "
                               + str(ranks) + r" ranks")
        done = mpirun(1, net, vectors, "-o", self.out)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), expected)

    def test_an_out_in_a_missing_folder(self):
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        self.out = os.path.join(self.dir, "no", "out.txt")
        self.assert_failed(mpirun(2, net, net + ".in", "-o", self.out), 0, "^" + re.escape(self.out) + r": File not found\.")

    def small_disk(self, kind):
        """A file system of a few hundred kilobytes, mounted for this test: tmpfs, which reserves space
        for a file before it is written, or ext2, which cannot."""
        disk = os.path.join(self.dir, kind)
        os.mkdir(disk)
        if kind == "tmpfs":
            mount = ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk]
        else:
            image = os.path.join(self.dir, kind + ".img")
            with open(image, "wb") as f:
                f.truncate(256 << 10)
            if shutil.which("mkfs.ext2") is None or subprocess.run(["mkfs.ext2", "-q", "-F", image],
                                                                    capture_output=True).returncode:
                self.skipTest("mkfs.ext2 is not available")
            mount = ["mount", "-t", "ext2", "-o", "loop", image, disk]
        if subprocess.run(mount, capture_output=True).returncode:
            self.skipTest(f"no small {kind} file system can be mounted here (needs root, and a loop device for ext2)")
        self.addCleanup(subprocess.run, ["umount", disk], capture_output=True)
        return disk

    def test_a_full_disk_says_disk_full_as_gatesim_does(self):
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        vectors = os.path.join(self.dir, "v.in")
        with open(vectors, "wb") as f:
            f.write(b"101\n" * 400000)
        for kind in ("tmpfs", "ext2"):
            with self.subTest(disk=kind):
                disk = self.small_disk(kind)
                self.out = os.path.join(disk, "out.txt")
                for ranks in (1, 3):
                    with self.subTest(ranks=ranks):
                        done = mpirun(ranks, net, vectors, "-o", self.out, quiet=True)
                        self.assert_failed(done, 0, "^" + re.escape(self.out) + r": Disk full\.( \(\d more ranks? failed\))?$")
                        self.assertEqual(os.listdir(disk), [] if kind == "tmpfs" else ["lost+found"])
                        # Each rank reserves its bytes before the run, so MPI-IO never meets the full
                        # disk and prints nothing; on ext2 it meets it, and prints a line of its own.
                        if kind == "tmpfs":
                            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)

    def test_wrong_command_lines_are_told_once(self):
        net = os.path.join(FIXTURES, "..", "..", "examples", "fa.txt")
        for args, message in [([net, net + ".in"], b"needs -o OUT"), ([net, "-o", self.out], b"needs NET and VECTORS"),
                              ([net, net + ".in", "-o", self.out, "--threads", "0"], b"invalid number '0' for --threads (1 to 4096)"),
                              ([net, "-", "-o", self.out], b"VECTORS must be a file, not standard input"),
                              ([net, net + ".in", "-o", "-"], b"OUT must be a file, not standard output")]:
            with self.subTest(args=args):
                done = mpirun(3, *args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stderr.count(b"Usage: mpirun -n K gatesim-mpi"), 1, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(self.out))


def rank_processes(marker):
    """Rank number to pid of the gatesim-mpi processes whose command line holds marker."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            if os.path.basename(args[0]) != b"gatesim-mpi" or not any(marker.encode() in a for a in args):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
            found[int(env[b"OMPI_COMM_WORLD_RANK"])] = int(pid)
        except (OSError, KeyError, ValueError):
            continue
    return found


def wait_for(condition, what, limit=120):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.02)


class Killed(unittest.TestCase):
    def held_job(self, ranks):
        """A job whose ranks all wait in their load, for the sub-network file is a named pipe that
        nobody writes: it cannot end by itself. Returns the job, its folder and its OUT, once every
        rank is in its load (it has entered NET's folder, so it has the part file's name)."""
        folder = tempfile.mkdtemp(prefix="gatesim-mpi-killed-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.mkfifo(os.path.join(folder, "held.txt"))
        net = os.path.join(folder, "net.txt")
        with open(net, "w") as f:
            f.write("<net>\n<input id='a'>\n<gate type='held.txt'>\n<input id='a'>\n<output id='y'>\n</gate>\n"
                    "<output id='y'>\n</net>\n")
        with open(net + ".in", "wb") as f:
            f.write(b"1\n0\n" * 100)
        out = os.path.join(folder, "out.txt")
        job = subprocess.Popen([MPIRUN, *MPIRUN_ARGS, "-n", str(ranks), GATESIM_MPI, net, net + ".in", "-o", out],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, cwd=os.path.dirname(folder))

        def every_rank_in_its_load():
            found = rank_processes(folder)
            try:
                return len(found) == ranks and all(os.readlink(f"/proc/{pid}/cwd") == os.path.realpath(folder)
                                                 for pid in found.values())
            except OSError:
                return False
        self.addCleanup(lambda: job.poll() is None and (job.kill(), job.wait()))
        wait_for(every_rank_in_its_load, "every rank in its load")
        self.assertEqual(len(parts(folder)), 1)
        return job, folder, out

    def assert_ended_without_out(self, job, folder, out):
        _, stderr = job.communicate(timeout=120)
        self.assertNotEqual(job.returncode, 0)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(parts(folder), [])
        wait_for(lambda: not rank_processes(folder), "the ranks to end")
        return stderr

    def test_a_killed_rank_leaves_no_out(self):
        job, folder, out = self.held_job(3)
        os.kill(rank_processes(folder)[1], signal.SIGKILL)
        stderr = self.assert_ended_without_out(job, folder, out)
        # mpirun stops rank 0 too, and names the killed rank itself.
        self.assertRegex(stderr, rb"process rank 1 with PID \d+ on node \S+ exited on signal 9")

    def test_a_killed_rank_0_leaves_no_part_file(self):
        # The other ranks, stopped by mpirun, remove it.
        job, folder, out = self.held_job(3)
        os.kill(rank_processes(folder)[0], signal.SIGKILL)
        stderr = self.assert_ended_without_out(job, folder, out)
        self.assertRegex(stderr, rb"process rank 0 with PID \d+ on node \S+ exited on signal 9")

    def test_a_cancelled_job_leaves_no_out(self):
        # As Ctrl-C or a cancelled batch job: mpirun ends every rank with SIGTERM.
        job, folder, out = self.held_job(2)
        job.send_signal(signal.SIGTERM)
        self.assert_ended_without_out(job, folder, out)


if __name__ == "__main__":
    if not MPIRUN:
        print("mpirun is not installed (Debian: openmpi-bin); skipped")
        sys.exit(77)
    if MODE == "circuits" and not os.path.isdir(CIRCUITS):
        print(f"no public circuits at {CIRCUITS}; skipped")
        sys.exit(77)
    suite = {"bytes": Bytes, "circuits": Circuits, "failures": Failures, "killed": Killed}[MODE]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(suite))
    sys.exit(0 if result.wasSuccessful() else 1)
