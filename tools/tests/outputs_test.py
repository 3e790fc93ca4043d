#!/usr/bin/env python3
"""The files gatesim-import, gatesim-export and gatesim-check write: whole or not at all, a set of
them together, never one over another of the same run, and sub-network files found where gatesim
finds them.

usage: outputs_test.py BIN_DIR full_disk    on a small file system of its own (skipped, 77, where
                                            none can be mounted)
       outputs_test.py BIN_DIR dot_fails    a dot that writes part of a picture and fails
       outputs_test.py BIN_DIR names        which files an export writes, and the endings it knows
       outputs_test.py BIN_DIR folders      sub-network files resolved against the description's folder
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BIN = os.path.abspath(sys.argv[1])

HALF_ADDER = ("<net>\n<input id='a'>\n<input id='b'>\n<gate type='xor'>\n<input id='a'>\n<input id='b'>\n"
              "<output id='s'>\n</gate>\n<gate type='and'>\n<input id='a'>\n<input id='b'>\n<output id='c'>\n"
              "</gate>\n<output id='s'>\n<output id='c'>\n</net>\n")
FULL_ADDER = ("<net>\n<input id='x'>\n<input id='y'>\n<input id='cin'>\n"
              "<gate type='ha.txt'>\n<input id='x'>\n<input id='y'>\n<output id='s1'>\n<output id='c1'>\n</gate>\n"
              "<gate type='ha.txt'>\n<input id='s1'>\n<input id='cin'>\n<output id='sum'>\n<output id='c2'>\n</gate>\n"
              "<gate type='or'>\n<input id='c1'>\n<input id='c2'>\n<output id='cout'>\n</gate>\n"
              "<output id='sum'>\n<output id='cout'>\n</net>\n")
INVERTER = "<net>\n<input id='a'>\n<gate type='not'>\n<input id='a'>\n<output id='y'>\n</gate>\n<output id='y'>\n</net>\n"
NAND_BENCH = "INPUT(a)\nINPUT(b)\nOUTPUT(y)\ny = NAND(a, b)\n"


def chain(count):
    """A net of count not gates in a row: its Verilog takes several pages."""
    gates = "".join("<gate type='not'>\n<input id='w%d'>\n<output id='w%d'>\n</gate>\n" % (k, k + 1) for k in range(count))
    return "<net>\n<input id='w0'>\n" + gates + "<output id='w%d'>\n</net>\n" % count


def tool(name, *arguments, cwd, env=None):
    return subprocess.run([os.path.join(BIN, name)] + list(arguments), cwd=cwd, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=120, env=env)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, text):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        return full

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def contents(self, folder):
        """Every file of folder with its bytes: what a failed run must leave exactly as it was."""
        found = {}
        for name in os.listdir(folder):
            full = os.path.join(folder, name)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    found[name] = f.read()
        return found

    def expect_failure(self, done, code, message):
        self.assertEqual((done.returncode, done.stderr.decode(errors="replace").splitlines()[-1:]), (code, [message]))


class FullDisk(Folder):
    """A tmpfs of 16 pages, filled with pages of filler but for the ones a case leaves free."""

    def setUp(self):
        super().setUp()
        self.disk = self.path("disk")
        os.mkdir(self.disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.disk], capture_output=True).returncode:
            self.skipTest("no small file system can be mounted here (needs root)")
        self.addCleanup(subprocess.run, ["umount", self.disk])
        self.fillers = []

    def fill(self, pages_left):
        try:
            while True:
                name = os.path.join(self.disk, "filler%d" % len(self.fillers))
                with open(name, "wb") as f:
                    self.fillers.append(name)
                    f.write(b"f" * 4096)
        except OSError:
            pass
        for _ in range(pages_left + 1):
            os.remove(self.fillers.pop())

    def test_a_set_of_files_appears_whole_or_not_at_all(self):
        # The first file of each run fits in the one page left, the second does not.
        self.write("src/top.txt", "<net>\n<input id='a'>\n<gate type='long.txt'>\n<input id='a'>\n<output id='y'>\n"
                                  "</gate>\n<output id='y'>\n</net>\n")
        self.write("src/long.txt", chain(300))
        self.write("src/nand.bench", NAND_BENCH)
        cases = [
            ("gatesim-export", ["-o", "top.v", self.path("src/top.txt")], {"top.v": b"old top\n", "long.v": b"old long\n"},
             1, "long.v: error: cannot write: Disk full"),
            ("gatesim-export", ["-o", "top.v", self.path("src/top.txt")], {}, 1, "long.v: error: cannot write: Disk full"),
            ("gatesim-import", ["-o", "nand.txt", "--vectors", "3000", self.path("src/nand.bench")],
             {"nand.txt": b"old net\n", "nand.txt.in": b"00\n"}, 1, "nand.txt.in: error: cannot write: Disk full"),
            ("gatesim-import", ["-o", "nand.txt", "--vectors", "3000", self.path("src/nand.bench")], {}, 1,
             "nand.txt.in: error: cannot write: Disk full"),
        ]
        for program, arguments, earlier, code, message in cases:
            with self.subTest(program=program, earlier=sorted(earlier)):
                for name in os.listdir(self.disk):
                    os.remove(os.path.join(self.disk, name))
                self.fillers = []
                for name, text in earlier.items():
                    with open(os.path.join(self.disk, name), "wb") as f:
                        f.write(text)
                self.fill(pages_left=1)
                before = self.contents(self.disk)
                done = tool(program, *arguments, cwd=self.disk)
                self.expect_failure(done, code, message)
                self.assertEqual(self.contents(self.disk), before)

    def test_a_full_disk_leaves_each_earlier_output(self):
        # Each output takes more than the page the earlier file holds.
        self.write("src/long.txt", chain(300))
        self.write("src/long.bench", "INPUT(w0)\nOUTPUT(w300)\n" + "".join("w%d = NOT(w%d)\n" % (k + 1, k) for k in range(300)))
        cases = [
            ("gatesim-export", ["-o", "out.v", self.path("src/long.txt")], "out.v", 1),
            ("gatesim-export", ["-o", "out.dot", self.path("src/long.txt")], "out.dot", 1),
            ("gatesim-import", ["-o", "out.txt", self.path("src/long.bench")], "out.txt", 1),
            ("gatesim-check", ["--explain", "1", self.path("src/long.txt"), "--svg", "out.dot"], "out.dot", 2),
        ]
        for program, arguments, output, code in cases:
            with self.subTest(program=program, output=output):
                for name in os.listdir(self.disk):
                    os.remove(os.path.join(self.disk, name))
                self.fillers = []
                with open(os.path.join(self.disk, output), "wb") as f:
                    f.write(b"earlier\n")
                self.fill(pages_left=0)
                before = self.contents(self.disk)
                done = tool(program, *arguments, cwd=self.disk)
                self.expect_failure(done, code, output + ": error: cannot write: Disk full")
                self.assertEqual(self.contents(self.disk), before)


class DotFails(Folder):
    """A dot that writes 2,048 bytes of a picture and then fails, as Graphviz does on some names."""

    def setUp(self):
        super().setUp()
        fake = self.write("fake/dot", "#!/bin/sh\ncat > /dev/null\nhead -c 2048 /dev/zero\nexit 1\n")
        os.chmod(fake, stat.S_IRWXU)
        self.env = dict(os.environ, PATH=self.path("fake") + os.pathsep + os.environ.get("PATH", ""))
        self.write("ok.txt", INVERTER)

    def test_no_picture_takes_its_name(self):
        cases = [
            ("gatesim-export", ["-o", "pic.svg", "ok.txt"], 1),
            ("gatesim-export", ["-o", "pic.png", "ok.txt"], 1),
            ("gatesim-check", ["--explain", "1", "ok.txt", "--svg", "pic.svg"], 2),
        ]
        for program, arguments, code in cases:
            for earlier in (None, b"the earlier picture\n"):
                with self.subTest(program=program, arguments=arguments, earlier=earlier):
                    picture = arguments[arguments.index("-o" if "-o" in arguments else "--svg") + 1]
                    if earlier is None:
                        if os.path.exists(self.path(picture)):
                            os.remove(self.path(picture))
                    else:
                        self.write(picture, earlier)
                    before = self.contents(self.dir)
                    done = tool(program, *arguments, cwd=self.dir, env=self.env)
                    self.expect_failure(done, code, "%s: error: dot failed with exit code 1" % program)
                    self.assertEqual(self.contents(self.dir), before)


class Names(Folder):
    def setUp(self):
        super().setUp()
        self.write("ha.txt", HALF_ADDER)
        self.write("fa.txt", FULL_ADDER)

    def test_no_module_is_written_over_another(self):
        os.symlink("ha.v", self.path("link.v"))
        for output in ("ha.v", "./ha.v", "sub/../ha.v", self.path("ha.v"), "link.v"):
            with self.subTest(output=output):
                os.makedirs(self.path("sub"), exist_ok=True)
                before = self.contents(self.dir)
                done = tool("gatesim-export", "-o", output, "fa.txt", cwd=self.dir)
                self.expect_failure(done, 1, "%s: error: both module 'fa' and module 'ha' would be written to this "
                                             "file; name the -o file otherwise" % output)
                self.assertEqual(self.contents(self.dir), before)
        done = tool("gatesim-export", "-o", "fa.v", "fa.txt", cwd=self.dir)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"module fa ", self.read("fa.v"))
        self.assertIn(b"module ha ", self.read("ha.v"))

    def test_a_link_is_written_through(self):
        self.write("real.v", "earlier\n")
        os.symlink("real.v", self.path("link.v"))
        done = tool("gatesim-export", "-o", "link.v", "ha.txt", cwd=self.dir)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(os.readlink(self.path("link.v")), "real.v")
        self.assertIn(b"module ha ", self.read("real.v"))

    def test_an_ending_it_does_not_know_is_a_wrong_command_line(self):
        for output in ("x.jpg", "x.txt", "results", "x.v.bak"):
            with self.subTest(output=output):
                done = tool("gatesim-export", "-o", output, "fa.txt", cwd=self.dir)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.decode().splitlines(), [
                    "gatesim-export: cannot tell the format of '%s' by its ending; end it in .v, .dot, .gv, .svg or "
                    ".png, or give --to FORMAT" % output, "Usage: gatesim-export [OPTION]... DESCRIPTION",
                    "Try 'gatesim-export --help' for more information."])
                self.assertFalse(os.path.exists(self.path(output)))
        # The endings it knows, in either case, and any name with --to.
        for arguments, start in ((["-o", "x.V"], b"// fa.txt as structural Verilog"), (["-o", "x.GV"], b"digraph"),
                                 (["--to", "verilog", "-o", "x.jpg"], b"// fa.txt as structural Verilog"),
                                 (["--to", "dot", "-o", "x.jpg"], b"digraph")):
            with self.subTest(arguments=arguments):
                done = tool("gatesim-export", *arguments, "fa.txt", cwd=self.dir)
                self.assertEqual((done.returncode, self.read(arguments[-1])[:len(start)]), (0, start))


class Folders(Folder):
    """Each tool loads ../design/fa.txt with the half adder beside it, not the one of the current folder."""

    def setUp(self):
        super().setUp()
        self.write("design/ha.txt", HALF_ADDER)
        self.write("design/fa.txt", FULL_ADDER)
        # A sub-network file that names one that is not there.
        self.write("design/outer.txt", INVERTER.replace("'not'", "'inner.txt'"))
        self.write("design/inner.txt", INVERTER.replace("'not'", "'nowhere.txt'"))
        # A half adder whose sum is an or: taken by mistake, it shows.
        self.write("here/ha.txt", HALF_ADDER.replace("'xor'", "'or'"))
        self.here = self.path("here")

    def test_every_tool_takes_the_description_folders_sub_network(self):
        done = subprocess.run([os.path.join(BIN, "gatesim"), "../design/fa.txt", "-"], input=b"110\n", cwd=self.here,
                              capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout), (0, b"01\n"))
        done = tool("gatesim-check", "--explain", "110", "../design/fa.txt", cwd=self.here)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"sum = 0\ncout = 1\n", done.stdout)
        done = tool("gatesim-export", "-o", "fa.v", "../design/fa.txt", cwd=self.here)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertIn(b"// ../design/ha.txt as structural Verilog", self.read("here/ha.v"))
        self.assertIn(b"  xor ", self.read("here/ha.v"))
        done = tool("gatesim-export", "--to", "dot", "--expand", "../design/fa.txt", cwd=self.here)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b'label="XOR"', done.stdout)

    def test_a_missing_sub_network_file_is_named_from_where_the_user_is(self):
        message = "../design/inner.txt:3: error: cannot open sub-network file \"nowhere.txt\": No such file or directory"
        self.expect_failure(tool("gatesim-export", "--to", "dot", "../design/outer.txt", cwd=self.here), 1, message)
        self.expect_failure(tool("gatesim-check", "--explain", "1", "../design/outer.txt", cwd=self.here), 2, message)


MODES = {"full_disk": FullDisk, "dot_fails": DotFails, "names": Names, "folders": Folders}

if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(MODES[sys.argv[2]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and len(result.skipped) == result.testsRun else 0)
