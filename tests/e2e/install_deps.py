#!/usr/bin/env python3
"""scripts/install-deps.sh, which make run calls first: silent when every package is there, and
naming exactly the missing ones otherwise. Run as a user other than root, so that it installs nothing.

  install_deps.py ROOT
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.abspath(sys.argv[1]), "scripts", "install-deps.sh")
ABSENT = "gatesim-test-no-such-package"


class InstallDeps(unittest.TestCase):
    def run_as_user(self, *packages):
        with tempfile.TemporaryDirectory(prefix="gatesim-deps-") as bin_dir:
            with open(os.path.join(bin_dir, "id"), "w") as f:
                f.write("#!/bin/sh\necho 1000\n")
            os.chmod(os.path.join(bin_dir, "id"), 0o755)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
            return subprocess.run(["bash", SCRIPT, *packages], capture_output=True, text=True, env=env,
                                  stdin=subprocess.DEVNULL, timeout=120)

    def test_silent_or_naming_what_is_missing(self):
        done = self.run_as_user()
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        for name, packages in [("one missing", [ABSENT]), ("missing among present ones", ["make", ABSENT, "bash"])]:
            with self.subTest(name):
                done = self.run_as_user(*packages)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(done.stderr, "gatesim needs these Debian packages: %s\n"
                                              "install them with: sudo apt-get install %s\n" % (ABSENT, ABSENT))


if __name__ == "__main__":
    present = InstallDeps("test_silent_or_naming_what_is_missing").run_as_user()
    if present.returncode != 0:
        print("skipped: this machine lacks packages the build needs:", present.stderr.strip())
        sys.exit(77)
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(InstallDeps))
    sys.exit(0 if result.wasSuccessful() else 1)
