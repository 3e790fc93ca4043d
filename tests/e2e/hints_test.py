#!/usr/bin/env python3
"""What gatesim's command line tells a learner beside the results: the note after a run whose
results look like those of a broken description, and the near name of a missing vector file.

  hints_test.py GATESIM FIXTURES
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GATESIM, FIXTURES = map(os.path.abspath, sys.argv[1:3])
HINTS = os.path.join(FIXTURES, "hints")
EXAMPLES = os.path.join(os.path.dirname(FIXTURES), "..", "examples")


def gatesim(*args, cwd=HINTS, stdin=b""):
    return subprocess.run([GATESIM, *args], input=stdin, capture_output=True, cwd=cwd, timeout=300)


def note(seen, net):
    return ("gatesim: note: %s; run gatesim-check %s to see why\n" % (seen, net)).encode()


class BrokenNetNote(unittest.TestCase):
    # net, vector lines (None: NET.in), the result lines, the note (None: no note).
    CASES = [
        ("mux_comment_among_inputs.txt", None, b"22222\n" * 4, "all 5 outputs name no wire"),
        ("counter_without_net_end.txt", None, b"00\n" * 4,
         "the net has no </net> after the outputs, so its inputs are never applied"),
        ("output_no_wire.txt", None, b"02\n12\n12\n02\n", "output 2 of the 2 names no wire"),
        ("full_adder_of_broken_halves.txt", None, b"00\n" * 8,
         "a sub-network has no </net> after the outputs, so its inputs are never applied"),
        ("no_outputs.txt", None, b"\n" * 4,
         "the net has no outputs, so every result line is empty; the net has no </net> after the outputs, "
         "so its inputs are never applied"),
        # Sound nets: every line full, some lines short, and every line too short to settle anything.
        ("fa.txt", None, b"00\n10\n10\n01\n10\n01\n01\n11\n", None),
        ("fa.txt", b"000\n01\n111\n\n", b"00\n22\n11\n22\n", None),
        ("fa.txt", b"0\n1\n", b"22\n22\n", "every output was 2 on every line (2 lines)"),
        # No line, no result to judge.
        ("fa.txt", b"", b"", None),
    ]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-hints-")
        for name in os.listdir(HINTS):
            shutil.copy(os.path.join(HINTS, name), self.dir)
        for name in ("ha.txt", "fa.txt", "fa.txt.in"):
            shutil.copy(os.path.join(EXAMPLES, name), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_note_after_a_run_that_looks_broken_and_none_otherwise(self):
        for net, vectors, results, seen in self.CASES:
            with self.subTest(net=net, vectors=vectors):
                args = [net] if vectors is None else [net, "-"]
                stdin = vectors or b""
                done = gatesim(*args, cwd=self.dir, stdin=stdin)
                quiet = gatesim(*args, "-q", cwd=self.dir, stdin=stdin)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, results)
                self.assertEqual(done.stderr, b"" if seen is None else note(seen, net))
                self.assertEqual((quiet.returncode, quiet.stdout, quiet.stderr), (0, results, b""))

    def test_the_note_names_the_file_as_given_and_comes_after_the_stats(self):
        done = gatesim(os.path.join(os.path.basename(self.dir), "counter_without_net_end.txt"), "--stats",
                       "-o", "out.txt", cwd=os.path.dirname(self.dir))
        lines = done.stderr.decode().splitlines()
        self.assertEqual(done.returncode, 0)
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("gatesim: load "), lines)
        self.assertTrue(lines[1].endswith("; run gatesim-check %s/counter_without_net_end.txt to see why"
                                          % os.path.basename(self.dir)), lines)
        os.remove(os.path.join(os.path.dirname(self.dir), "out.txt"))

    def test_a_name_the_shell_would_split_is_quoted(self):
        shutil.copy(os.path.join(self.dir, "output_no_wire.txt"), os.path.join(self.dir, "my net.txt"))
        shutil.copy(os.path.join(self.dir, "output_no_wire.txt.in"), os.path.join(self.dir, "my net.txt.in"))
        done = gatesim("my net.txt", cwd=self.dir)
        self.assertEqual(done.stderr, note("output 2 of the 2 names no wire", "'my net.txt'"))

    def test_the_dialogue_never_notes(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([GATESIM], input=b"\nmux_comment_among_inputs.txt\n\n\n", capture_output=True,
                              cwd=self.dir, env=env, timeout=300)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, b"")
        self.assertIn(b"vystup:\r\n" + b"22222\r\n" * 4 + b"stiskem", done.stdout)


class NearVectorFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-near-")
        shutil.copy(os.path.join(EXAMPLES, "ha.txt"), os.path.join(self.dir, "mux2.txt"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def touch(self, name, data=b"01\n"):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def error(self, net="mux2.txt", wanted="mux2.txt.in", near="'mux2.in' does: rename it"):
        return ("gatesim: error: File not found. The vector file of '%s' is '%s', its name with .in appended, "
                "which does not exist; %s to '%s', or name it as VECTORS after NET.\n" % (net, wanted, near, wanted)).encode()

    def test_the_error_names_the_wanted_file_and_the_near_one(self):
        self.touch("mux2.in")
        done = gatesim("mux2.txt", cwd=self.dir)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, b"", self.error()))
        done = gatesim(os.path.join(os.path.basename(self.dir), "mux2.txt"), cwd=os.path.dirname(self.dir))
        folder = os.path.basename(self.dir)
        self.assertEqual(done.stderr, self.error(folder + "/mux2.txt", folder + "/mux2.txt.in",
                                                 "'%s/mux2.in' does: rename it" % folder))
        # Named as VECTORS it is read.
        done = gatesim("mux2.txt", "mux2.in", cwd=self.dir)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"10\n", b""))

    def test_what_counts_as_a_near_name(self):
        # The near names, letter case aside, and names that are none.
        for names, near in [
            (["MUX2.TXT.IN"], "'MUX2.TXT.IN' does: rename it"),
            (["mux2.txt.in.txt"], "'mux2.txt.in.txt' does: rename it"),
            (["Mux2.In.txt", "mux2.in"], "'Mux2.In.txt' and 'mux2.in' do: rename one"),
            (["mux3.txt.in", "mux2.vec", "mux2.txt.inx", "mux.in"], None),
        ]:
            with self.subTest(names=names):
                for name in names:
                    self.touch(name)
                done = gatesim("mux2.txt", cwd=self.dir)
                expected = b"gatesim: error: mux2.txt.in: File not found.\n" if near is None else self.error(near=near)
                self.assertEqual((done.returncode, done.stderr), (1, expected))
                for name in names:
                    os.remove(os.path.join(self.dir, name))

    def test_a_folder_of_a_near_name_and_a_description_named_like_a_vector_file(self):
        os.mkdir(os.path.join(self.dir, "mux2.in"))
        self.assertEqual(gatesim("mux2.txt", cwd=self.dir).stderr, b"gatesim: error: mux2.txt.in: File not found.\n")
        # The description itself is never its own near name.
        shutil.copy(os.path.join(self.dir, "mux2.txt"), os.path.join(self.dir, "adder.in"))
        self.assertEqual(gatesim("adder.in", cwd=self.dir).stderr, b"gatesim: error: adder.in.in: File not found.\n")

    def test_a_missing_description_is_told_first(self):
        self.touch("gone.in")
        done = gatesim("gone.txt", cwd=self.dir)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(b"gatesim: error: Cannot open file "), done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
