#!/usr/bin/env python3
"""Runs the built program as a user's script would and checks its exact bytes and exit code."""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

GATESIM, ROOT, FIXTURES = map(os.path.abspath, sys.argv[1:4])
EXAMPLES = os.path.join(ROOT, "examples")

START = b"po stisku klavesy enter oznacte soubor s popisem hradlove site\r\n"
LOADING = b"zpracovavam soubor s hradly, muze to chvili trvat...\r\n"
RESULTS = b"\r\nvystup:\r\n"
END = b"stiskem klavesy enter ukoncite program\r\n"
LOAD_TIME = re.compile(rb"\A(.*?" + re.escape(LOADING) + rb")\d+\r\n", re.S)


def run(stdin, cwd=None, env_extra=None, stdout=subprocess.PIPE):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(env_extra or {})
    return subprocess.run([GATESIM], input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          cwd=cwd, env=env, timeout=60)


def script(path):
    return b"\n" + path.encode() + b"\n\n\n"


def masked(stdout):
    """The output with the load time, which varies, replaced by <ms>."""
    return LOAD_TIME.sub(lambda m: m.group(1) + b"<ms>\r\n", stdout, count=1)


def results(*lines):
    return START + LOADING + b"<ms>\r\n" + RESULTS + b"".join(l + b"\r\n" for l in lines) + END


def report(cls, message):
    return re.compile(rb"\AException " + cls + rb" in module gatesim at [0-9A-F]{8}\.\r\n" +
                      re.escape(message) + rb"\r\n\r\n\Z")


class Examples(unittest.TestCase):
    def test_examples(self):
        cases = [
            ("ha.txt", [b"00", b"10", b"10", b"01"]),
            ("fa.txt", [b"00", b"10", b"10", b"01", b"10", b"01", b"01", b"11"]),
            ("passes.txt", [b"10", b"01", b"00", b"01", b"10"]),
        ]
        for name, lines in cases:
            with self.subTest(name):
                done = run(script(os.path.join(EXAMPLES, name)))
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.returncode, 0)
                self.assertEqual(masked(done.stdout), results(*lines))

    def test_relative_name_and_home_folder(self):
        # Sub-network names resolve against the chosen file's folder, wherever the program starts.
        with tempfile.TemporaryDirectory() as home:
            for extra, cwd, name in [({}, ROOT, "examples/fa.txt"), ({"HOME": ROOT}, home, "~/examples/fa.txt")]:
                with self.subTest(name):
                    done = run(script(name), cwd=cwd, env_extra=extra)
                    self.assertEqual(done.stderr, b"")
                    self.assertEqual(done.returncode, 0)
                    self.assertIn(b"\r\n10\r\n01\r\n", done.stdout)


class Dialogue(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-e2e-")
        shutil.copy(os.path.join(EXAMPLES, "ha.txt"), self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_quiet_exit_after_the_first_prompt(self):
        os.mkdir(os.path.join(self.dir, "folder"))
        cases = [("empty line", b"\n\n"), ("end of input", b""), ("only the first Enter", b"\n"),
                 ("missing file", script(os.path.join(self.dir, "nothere.txt"))),
                 ("folder", script(os.path.join(self.dir, "folder")))]
        for name, stdin in cases:
            with self.subTest(name):
                done = run(stdin)
                self.assertEqual((done.stdout, done.stderr, done.returncode), (START, b"", 0))

    def test_vector_line_ends_and_special_characters(self):
        cases = [
            ("LF, last line unended", b"00\n11", [b"00", b"01"]),
            ("CR LF", b"01\r\n11\r\n", [b"10", b"01"]),
            ("lone CR dropped", b"1\r0\n", [b"10"]),
            ("NUL is a one", b"\x000\n", [b"10"]),
            ("Ctrl-Z ends its line", b"10\x1a11\n11\n", [b"10", b"01"]),
            ("Ctrl-Z at a line start ends the file", b"11\n\x1a00\n", [b"01"]),
            ("empty file", b"", []),
            ("short lines leave inputs unknown", b"1\n\n0", [b"22", b"22", b"22"]),
            ("long line, extra characters ignored", b"11" + b"0" * 100000 + b"\n", [b"01"]),
            ("other characters are ones", b" x\n2 \n", [b"01", b"01"]),
        ]
        net = os.path.join(self.dir, "ha.txt")
        for name, vectors, lines in cases:
            with self.subTest(name):
                self.write("ha.txt.in", vectors)
                done = run(script(net))
                self.assertEqual(done.stderr, b"")
                self.assertEqual(masked(done.stdout), results(*lines))

    def test_net_that_never_settles_prints_unknowns(self):
        done = run(script(os.path.join(FIXTURES, "never_settles.txt")))
        self.assertEqual(done.stderr, b"")
        self.assertEqual(masked(done.stdout), results(b"212", b"202"))

    def test_net_wider_than_101_wires(self):
        inputs = [f"i{k}" for k in range(150)]
        text = "<net>\n" + "".join(f"<input id='{n}'>\n" for n in inputs)
        text += "<gate type='and'>\n" + "".join(f"<input id='{n}'>\n" for n in inputs) + "<output id='all'>\n</gate>\n"
        text += "".join(f"<output id='{n}'>\n" for n in reversed(inputs)) + "<output id='all'>\n</net>\n"
        net = self.write("wide.txt", text.encode())
        self.write("wide.txt.in", b"1" * 150 + b"\n" + b"0" + b"1" * 149 + b"\n")
        done = run(script(net))
        self.assertEqual(done.stderr, b"")
        self.assertEqual(masked(done.stdout), results(b"1" * 151, b"1" * 149 + b"00"))

    def test_net_without_inputs_gives_a_line_per_vector_line(self):
        net = self.write("const.txt", b"<net>\n<gate type='and'>\n<output id='one'>\n</gate>\n<output id='one'>\n</net>\n")
        self.write("const.txt.in", b"\n\nxyz\n")
        done = run(script(net))
        self.assertEqual(masked(done.stdout), results(b"1", b"1", b"1"))

    def test_errors_end_the_run_with_the_report(self):
        folder_net = self.write("folder_in.txt", open(os.path.join(self.dir, "ha.txt"), "rb").read())
        os.mkdir(folder_net + ".in")
        cases = [
            ("missing vector file", os.path.join(self.dir, "ha.txt"), START + LOADING + b"<ms>\r\n",
             report(b"EInOutError", b"File not found.")),
            ("vector file is a folder", folder_net, START + LOADING + b"<ms>\r\n",
             report(b"EInOutError", b"File access denied.")),
            ("missing sub-network file", os.path.join(FIXTURES, "subnet_missing.txt"), START + LOADING,
             report(b"EFOpenError", b'Cannot open file "' + FIXTURES.encode() +
                    b'/nothere.txt". No such file or directory.')),
            ("circular sub-networks", os.path.join(FIXTURES, "circular_subnet_bad.txt"), START + LOADING,
             report(b"ECircularSubNet", b'Sub-network file "' + FIXTURES.encode() +
                    b'/circular_subnet_bad.txt" includes itself.')),
        ]
        for name, net, stdout, stderr in cases:
            with self.subTest(name):
                done = run(script(net))
                self.assertEqual(masked(done.stdout), stdout)
                self.assertRegex(done.stderr, stderr)
                self.assertEqual(done.returncode, 1)

    def test_disk_full(self):
        with open("/dev/full", "wb") as full:
            done = run(script(os.path.join(EXAMPLES, "ha.txt")), stdout=full)
        self.assertRegex(done.stderr, report(b"EInOutError", b"Disk full."))
        self.assertEqual(done.returncode, 1)

    def test_output_to_a_file_is_whole(self):
        self.write("ha.txt.in", b"11\n" * 200000)
        out_path = os.path.join(self.dir, "out")
        with open(out_path, "wb") as out:
            done = run(script(os.path.join(self.dir, "ha.txt")), stdout=out)
        self.assertEqual(done.returncode, 0)
        with open(out_path, "rb") as f:
            self.assertEqual(masked(f.read()), results(*[b"01"] * 200000))


class TerminalChooser(unittest.TestCase):
    """The file prompt on a terminal, driven through a pseudo-terminal as a user types."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gatesim-tty-")
        self.addCleanup(shutil.rmtree, self.dir)
        shutil.copy(os.path.join(EXAMPLES, "ha.txt"), os.path.join(self.dir, "half adder.txt"))
        shutil.copy(os.path.join(EXAMPLES, "ha.txt.in"), os.path.join(self.dir, "half adder.txt.in"))
        for name in (b"a\x1b]52;c;SGVsbG8h\x07b.txt", b"a\x1b]52;c;SGVsbG8h\x07c.txt"):
            open(os.path.join(self.dir.encode(), name), "wb").close()

    def test_completion_lists_names_escaped_and_completes_them_unquoted(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TERM"] = "xterm"
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            os.execve(GATESIM, [GATESIM], env)
        seen = b""

        def wait_for(marker, after=0):
            nonlocal seen
            deadline = time.monotonic() + 60
            while seen.find(marker, after) < 0:
                self.assertLess(time.monotonic(), deadline, "no %r in %r" % (marker, seen))
                if select.select([fd], [], [], 1)[0]:
                    try:
                        seen += os.read(fd, 4096)
                    except OSError:  # the program has ended
                        break
            self.assertGreaterEqual(seen.find(marker, after), 0, seen)
            return seen.find(marker, after) + len(marker)

        try:
            # The terminal ends each line it shows with one more CR.
            wait_for(START.rstrip())
            os.write(fd, b"\n")
            prompt = wait_for(b"soubor s popisem hradlove site: ")
            # Two tabs list the two names, and the prompt comes again below the list.
            os.write(fd, b"a\t\t")
            listed = wait_for(b"a\\x1b]52;c;SGVsbG8h\\x07b.txt", prompt)
            wait_for(b"soubor s popisem hradlove site: ", listed)
            self.assertNotIn(b"\x1b]52", seen)
            # Ctrl-U clears the line; a completed name with a space is taken as it is named.
            os.write(fd, b"\x15half a\t\n")
            wait_for(LOADING.rstrip())
            os.write(fd, b"\n")
            wait_for(END.rstrip())
            os.write(fd, b"\n")
            _, status = os.waitpid(pid, 0)
            pid = 0
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            self.assertIn(RESULTS + b"00\r\n10\r\n10\r\n01\r\n", seen.replace(b"\r\r\n", b"\r\n"))
        finally:
            if pid:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            os.close(fd)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
