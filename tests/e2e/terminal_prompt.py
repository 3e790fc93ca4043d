#!/usr/bin/env python3
"""The file prompt on a terminal, as a user at a keyboard meets it: however the prompt is left (a
name and Enter, Ctrl-D, Ctrl-C), the terminal is left at the start of a line for what the shell or
make writes next.

  terminal_prompt.py GATESIM ROOT
"""
import os
import pty
import select
import signal
import sys
import time
import unittest

GATESIM, ROOT = map(os.path.abspath, sys.argv[1:3])
START = b"po stisku klavesy enter oznacte soubor s popisem hradlove site"
PROMPT = b"soubor s popisem hradlove site: "


class Session:
    """gatesim on a terminal of its own, started in examples/ without a display."""

    def __init__(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TERM"] = "xterm"
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.chdir(os.path.join(ROOT, "examples"))
            os.execve(GATESIM, [GATESIM], env)
        self.screen = b""

    def wait_for(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self.screen:
            if not self.read(deadline):
                raise AssertionError("never shown: %r; the terminal shows %r" % (text, self.screen))

    def read(self, deadline):
        """False at the end of the session's output or at the deadline."""
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.master], [], [], left)[0]:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:  # the terminal's other side closed: gatesim has ended
            return False
        self.screen += data
        return bool(data)

    def type(self, keys):
        os.write(self.master, keys)

    def end(self, timeout=60):
        """The status of gatesim once it has ended and all it wrote has been read."""
        deadline = time.monotonic() + timeout
        while self.read(deadline):
            pass
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return status


class FilePrompt(unittest.TestCase):
    def test_the_terminal_is_left_on_a_fresh_line(self):
        cases = [
            # A name that is no file ends gatesim quietly; the Enter after it ended the line already.
            ("a name and Enter", b"nothere.txt\r", 0, None),
            ("Ctrl-D", b"\x04", 0, None),
            ("Ctrl-C", b"\x03", None, signal.SIGINT),
        ]
        for name, keys, code, killed_by in cases:
            with self.subTest(name):
                session = Session()
                session.wait_for(START)
                session.type(b"\r")
                session.wait_for(PROMPT)
                after = len(session.screen)
                session.type(keys)
                status = session.end()
                if killed_by is None:
                    self.assertEqual((os.WIFEXITED(status), os.WEXITSTATUS(status)), (True, code))
                else:
                    self.assertEqual((os.WIFSIGNALED(status), os.WTERMSIG(status)), (True, killed_by))
                shown = session.screen[after:]
                self.assertTrue(shown.endswith(b"\n"), "the terminal is left after %r" % session.screen[-80:])
                self.assertFalse(shown.endswith(b"\n\r\n"), "an empty line is left after %r" % shown)


if __name__ == "__main__":
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(FilePrompt))
    sys.exit(0 if result.wasSuccessful() else 1)
