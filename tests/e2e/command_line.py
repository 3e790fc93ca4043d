#!/usr/bin/env python3
"""gatesim with arguments, run as scripts and pipelines run it: exact bytes, messages and exit codes.

  command_line.py GATESIM ROOT FIXTURES                 the command line on the project's own nets
  command_line.py GATESIM ROOT FIXTURES circuits DIR    thread counts on public circuits (77 without DIR)
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tty
import unittest

GATESIM, ROOT, FIXTURES = map(os.path.abspath, sys.argv[1:4])
MODE = sys.argv[4] if len(sys.argv) > 4 else "main"
CIRCUITS = sys.argv[5] if len(sys.argv) > 5 else ""
EXAMPLES = os.path.join(ROOT, "examples")
IMPORT = os.path.join(os.path.dirname(GATESIM), "gatesim-import")

sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from random_nets import random_net  # noqa: E402

USAGE = b"Usage: gatesim NET [VECTORS]"
STATS = re.compile(rb"\Agatesim: load \d+ ms; (\d+) vectors in [0-9.]+ s, \d+ vectors/s; "
                   rb"engine ((?:compiled|one-pass)(?:, \d+ short lines on the reference)?|reference); (\d+) threads?\n\Z")


def gatesim(*args, stdin=b"", cwd=None, stdout=subprocess.PIPE):
    return subprocess.run([GATESIM, *args], input=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=cwd,
                          timeout=300)


def dialogue_results(net):
    """The bytes between "vystup:" and the closing prompt of a dialogue run on net and net.in."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([GATESIM], input=b"\n" + net.encode() + b"\n\n\n", capture_output=True, env=env,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    start = done.stdout.index(b"\r\nvystup:\r\n") + len(b"\r\nvystup:\r\n")
    return done.stdout[start:done.stdout.rindex(b"stiskem klavesy enter ukoncite program\r\n")]


def random_vectors(rng, inputs, count):
    out = bytearray()
    for _ in range(count):
        length = inputs if rng.random() < 0.9 else rng.randint(0, inputs + 3)
        out += bytes(rng.choice(b"0101x") for _ in range(length))
        out += rng.choice([b"\n", b"\r\n"])
    return bytes(out)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-cli-")
        for name in ("ha.txt", "ha.txt.in", "fa.txt", "fa.txt.in"):
            shutil.copy(os.path.join(EXAMPLES, name), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class MainPaths(Folder):
    def test_vector_files_and_outputs(self):
        # Sub-networks resolve against NET's folder; VECTORS and OUT against the folder gatesim started in.
        os.mkdir(self.path("run"))
        self.write("run/mine.in", b"111\n000\n")
        cases = [
            ("default NET.in", [self.path("fa.txt")], None, b"00\n10\n10\n01\n10\n01\n01\n11\n"),
            ("relative names", ["../fa.txt", "mine.in"], self.path("run"), b"11\n00\n"),
            ("standard input", [self.path("ha.txt"), "-"], None, b"10\n10\n"),
        ]
        for name, args, cwd, expected in cases:
            with self.subTest(name):
                done = gatesim(*args, stdin=b"0111\n01\n", cwd=cwd)
                self.assertEqual((done.stdout, done.stderr, done.returncode), (expected, b"", 0))
                done = gatesim(*args, "-o", "out.txt", stdin=b"0111\n01\n", cwd=cwd or self.dir)
                self.assertEqual((done.stdout, done.stderr, done.returncode), (b"", b"", 0))
                self.assertEqual(self.read(os.path.join(cwd or self.dir, "out.txt")), expected)

    def test_standard_input_from_a_pipe_and_a_file(self):
        vectors = b"11\n" * 100000 + b"01"
        expected = b"01\n" * 100000 + b"10\n"
        vector_file = self.write("v.in", vectors)
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                writer = subprocess.Popen([GATESIM, self.path("ha.txt"), "-", "--threads", threads],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                out, err = writer.communicate(vectors, timeout=300)
                self.assertEqual((out, err, writer.returncode), (expected, b"", 0))
                pipeline = subprocess.run(f"cat v.in | '{GATESIM}' ha.txt - --threads {threads} | cat", shell=True,
                                          cwd=self.dir, capture_output=True, timeout=300)
                self.assertEqual((pipeline.stdout, pipeline.stderr, pipeline.returncode), (expected, b"", 0))
                with open(vector_file, "rb") as f:
                    done = subprocess.run([GATESIM, self.path("ha.txt"), "-", "--threads", threads], stdin=f,
                                          capture_output=True, timeout=300)
                self.assertEqual((done.stdout, done.stderr, done.returncode), (expected, b"", 0))

    def test_crlf_gives_the_dialogue_bytes(self):
        rng = random.Random(5)
        net, inputs = random_net(self.dir, rng)
        self.write("net.txt.in", random_vectors(rng, inputs, 3000) + b"\x1a" + b"11")
        done = gatesim(net, "--crlf")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, dialogue_results(net))
        self.assertEqual(gatesim(net).stdout, done.stdout.replace(b"\r\n", b"\n"))

    def test_thread_counts_give_the_same_bytes_on_random_nets(self):
        rng = random.Random(13)
        for k in range(12):
            net, inputs = random_net(self.dir, rng)
            self.write("net.txt.in", random_vectors(rng, inputs, rng.choice([0, 1, 300, 20000, 100000])))
            expected = gatesim(net, "--threads", "1").stdout
            self.assertEqual(expected, dialogue_results(net).replace(b"\r\n", b"\n"))
            for threads in ("2", "3", "8"):
                with self.subTest(net=k, threads=threads):
                    # Random nets have outputs that name no wire, of which -q leaves the note out.
                    done = gatesim(net, "--threads", threads, "-q")
                    self.assertEqual((done.stderr, done.returncode), (b"", 0))
                    self.assertTrue(done.stdout == expected)

    def test_stats_help_and_version(self):
        # A few lines take the reference alone, a short file the one-pass engine, more the program.
        done = gatesim(self.path("ha.txt"), "--stats", "--threads", "1")
        self.assertEqual(done.stdout, b"00\n10\n10\n01\n")
        match = STATS.match(done.stderr)
        self.assertTrue(match, done.stderr)
        self.assertEqual((match.group(1), match.group(2), match.group(3)), (b"4", b"reference", b"1"))
        for lines, engine, threads in [(20, b"one-pass", b"2"), (20000, b"compiled", b"2")]:
            self.write("ha.txt.in", b"1\n" + b"11\n" * lines)
            done = gatesim(self.path("ha.txt"), "--stats", "--threads", "2")
            self.assertEqual(done.stdout, b"22\n" + b"01\n" * lines)
            match = STATS.match(done.stderr)
            self.assertEqual((match.group(1), match.group(2), match.group(3)),
                             (str(lines + 1).encode(), engine + b", 1 short lines on the reference", threads))
        never = os.path.join(FIXTURES, "never_settles.txt")
        match = STATS.match(gatesim(never, os.path.join(FIXTURES, "never_settles.txt.in"), "--stats", "-q").stderr)
        self.assertTrue(match)
        help_ = gatesim("--help")
        self.assertEqual((help_.returncode, help_.stderr), (0, b""))
        self.assertTrue(help_.stdout.startswith(USAGE))
        for option in (b"--output", b"--threads", b"--vcd", b"--stats", b"--crlf", b"--version"):
            self.assertIn(option, help_.stdout)
        version = gatesim("--version")
        self.assertEqual((version.returncode, version.stderr), (0, b""))
        self.assertRegex(version.stdout, rb"\Agatesim \d+\.\d+\.\d+\n\Z")


class Errors(Folder):
    def expect_error(self, args, message, cwd=None, stdin=b""):
        done = gatesim(*args, cwd=cwd, stdin=stdin)
        self.assertEqual((done.stderr, done.returncode), (b"gatesim: error: " + message + b"\n", 1))
        return done

    def test_files_that_fail(self):
        # VECTORS, OUT and the dump are named as the command line gave them, NET's own faults by
        # its full name as in the dialogue.
        os.mkdir(self.path("folder"))
        os.mkdir(self.path("dir.txt.in"))
        os.mkdir(self.path("run"))
        shutil.copy(self.path("ha.txt"), self.path("dir.txt"))
        shutil.copy(self.path("ha.txt"), self.path("run/solo.txt"))
        fixtures = FIXTURES.encode()
        folder = self.dir.encode()
        cases = [
            ("missing NET", ["nothere.txt"], b'Cannot open file "' + folder + b'/nothere.txt". No such file or directory.'),
            ("NET is a folder", ["folder"], b'Cannot open file "' + folder + b'/folder". Is a directory.'),
            ("missing vector file", ["ha.txt", "nothere.in"], b"nothere.in: File not found."),
            ("missing NET.in", ["run/solo.txt"], b"run/solo.txt.in: File not found."),
            ("vector file is a folder", ["dir.txt"], b"dir.txt.in: File access denied."),
            ("missing sub-network file", [os.path.join(FIXTURES, "subnet_missing.txt"), "ha.txt.in"],
             b'Cannot open file "' + fixtures + b'/nothere.txt". No such file or directory.'),
            ("circular sub-networks", [os.path.join(FIXTURES, "circular_subnet_bad.txt"), "ha.txt.in"],
             b'Sub-network file "' + fixtures + b'/circular_subnet_bad.txt" includes itself.'),
            ("OUT in a folder that is not there", ["ha.txt", "-o", "nothere/out.txt"], b"nothere/out.txt: File not found."),
            ("OUT is a folder", ["ha.txt", "-o", "folder"], b"folder: File access denied."),
            ("OUT on a full disk", ["ha.txt", "-o", "/dev/full"], b"/dev/full: Disk full."),
            ("dump in a folder that is not there", ["ha.txt", "-o", "out.txt", "--vcd", "nothere/x.vcd"],
             b"nothere/x.vcd: File not found."),
            ("dump on a full disk", ["ha.txt", "-o", "out.txt", "--vcd", "/dev/full"], b"/dev/full: Disk full."),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                done = self.expect_error(args, message, cwd=self.dir)
                self.assertEqual(done.stdout, b"")
        self.assertEqual(sorted(os.listdir(self.path("folder"))), [])
        self.assertFalse(os.path.exists(self.path("out.txt")))

    def test_a_failed_run_leaves_no_out_and_an_old_out_untouched(self):
        self.write("out.txt", b"old results\n")
        self.write("bad.txt", open(os.path.join(FIXTURES, "subnet_missing.txt"), "rb").read())
        before = sorted(os.listdir(self.dir))
        done = gatesim("bad.txt", "ha.txt.in", "-o", "out.txt", cwd=self.dir)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(self.read("out.txt"), b"old results\n")
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        done = gatesim("ha.txt", "-o", "out.txt", cwd=self.dir)
        self.assertEqual((done.returncode, self.read("out.txt")), (0, b"00\n10\n10\n01\n"))

    def test_a_full_disk_mid_run(self):
        disk = self.path("small")
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk], capture_output=True).returncode:
            self.skipTest("no small file system can be mounted here (needs root)")
        try:
            self.write("ha.txt.in", b"11\n" * 200000)
            out = os.path.join(disk, "out.txt")
            self.expect_error(["ha.txt", "-o", out], out.encode() + b": Disk full.", cwd=self.dir)
            self.assertEqual(os.listdir(disk), [])
        finally:
            subprocess.run(["umount", disk])

    def test_results_before_an_error_stay_whole_on_standard_output(self):
        # Vectors from a terminal whose other side has hung up: its lines are read, then the read
        # fails. A few, which the reference settles, and more, for the one-pass engine.
        for before in (1, 20):
            try:
                master, slave = os.openpty()
            except OSError as why:
                self.skipTest("no pseudo-terminal: %s" % why)
            try:
                tty.setraw(slave)
                os.write(slave, b"01\n11\n" * before)
                os.close(slave)
                done = subprocess.run([GATESIM, "ha.txt", "-"], cwd=self.dir, stdin=master, capture_output=True,
                                      timeout=300)
            finally:
                os.close(master)
            self.assertEqual((done.stdout, done.stderr, done.returncode),
                             (b"10\n01\n" * before, b"gatesim: error: I/O error 5.\n", 1))

    def test_a_killed_run_leaves_no_out(self):
        before = sorted(os.listdir(self.dir))
        run = subprocess.Popen([GATESIM, "ha.txt", "-", "-o", "out.txt"], cwd=self.dir, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        run.stdin.write(b"11\n" * 300000)
        run.stdin.flush()
        # Killed while its results are open, unnamed, in the folder.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            links = []
            for fd in os.listdir(f"/proc/{run.pid}/fd"):
                try:
                    links.append(os.readlink(f"/proc/{run.pid}/fd/{fd}"))
                except OSError:
                    pass
            if any(link.startswith(self.dir + "/") and link.endswith("(deleted)") for link in links):
                break
            time.sleep(0.01)
        else:
            self.fail("the run never opened its results")
        run.send_signal(signal.SIGKILL)
        run.wait(timeout=60)
        run.stdin.close()
        self.assertEqual(run.returncode, -signal.SIGKILL)
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_a_closed_pipe_ends_the_run_quietly(self):
        self.write("ha.txt.in", b"11\n" * 2000000)
        run = subprocess.Popen([GATESIM, "ha.txt"], cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(run.stdout.readline(), b"01\n")
        run.stdout.close()
        self.assertEqual(run.stderr.read(), b"")
        self.assertEqual(run.wait(timeout=120), -signal.SIGPIPE)

    def test_wrong_command_lines(self):
        cases = [["--bogus", "ha.txt"], ["ha.txt", "a.in", "extra"], ["--threads", "0", "ha.txt"],
                 ["--threads", "x", "ha.txt"], ["ha.txt", "-o"], ["--stats"], [""], ["ha.txt", ""],
                 ["ha.txt", "-o", ""], ["ha.txt", "-o", "a", "-o", "b"]]
        for args in cases:
            with self.subTest(args):
                done = gatesim(*args, cwd=self.dir)
                self.assertEqual((done.stdout, done.returncode), (b"", 2))
                lines = done.stderr.split(b"\n")
                self.assertTrue(lines[0].startswith(b"gatesim: "), done.stderr)
                self.assertTrue(lines[1].startswith(USAGE), done.stderr)
                self.assertEqual(lines[2:], [b"Try 'gatesim --help' for more information.", b""])
        self.assertFalse(os.path.exists(self.path("a")) or os.path.exists(self.path("b")))


class Circuits(unittest.TestCase):
    """The thread counts give the same bytes on real circuits, imported with random vectors."""

    def test_threads_on_public_circuits(self):
        with tempfile.TemporaryDirectory(prefix="gatesim-cli-circuits-") as work:
            for source, vectors in [("iscas85/c6288.bench", 40000), ("iscas85/c7552.bench", 40000),
                                    ("epfl/adder.blif", 20000)]:
                with self.subTest(source):
                    net = os.path.join(work, os.path.basename(source) + ".txt")
                    subprocess.run([IMPORT, "-q", "-o", net, "--vectors", str(vectors), "--seed", "3",
                                    os.path.join(CIRCUITS, source)], check=True, timeout=300)
                    expected = gatesim(net, "--threads", "1").stdout
                    self.assertEqual(expected.count(b"\n"), vectors)
                    for threads in ("2", "4"):
                        done = gatesim(net, "--threads", threads)
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertTrue(done.stdout == expected, threads)


if __name__ == "__main__":
    if MODE == "circuits":
        if not CIRCUITS or not os.path.isdir(CIRCUITS):
            print(f"skipped: the public circuits are not at {CIRCUITS or '(none given)'}")
            sys.exit(77)
        if not os.path.exists(IMPORT):
            print(f"skipped: gatesim-import is not built beside gatesim ({IMPORT})")
            sys.exit(77)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Circuits)
    else:
        suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c)
                                   for c in (MainPaths, Errors))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
