#!/usr/bin/env python3
"""Runs the module's tests under this very Python with pytest.

  run.py module|circuits

module: every test but those of the public circuits; circuits: those, skipped (77) when the
circuits are not beside the repository. Skipped (77) as well where pytest or numpy is missing.
The environment names the build (GATESIM_BUILD), the sources (GATESIM_SOURCE) and the circuits
(GATESIM_CIRCUITS); PYTHONPATH holds the build's module.
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
for needed in ("pytest", "numpy"):
    try:
        __import__(needed)
    except ImportError:
        print("skipped: %s is not installed for %s" % (needed, sys.executable))
        sys.exit(77)
import pytest

which = sys.argv[1]
if which == "circuits":
    circuits = os.environ.get("GATESIM_CIRCUITS", "")
    if not os.path.isdir(circuits):
        print("skipped: no public circuits at %s" % circuits)
        sys.exit(77)
    files = [os.path.join(here, "test_circuits.py")]
else:
    files = [os.path.join(here, name) for name in sorted(os.listdir(here))
             if name.startswith("test_") and name.endswith(".py") and name != "test_circuits.py"]
sys.exit(pytest.main(["-q", "-rs", "-p", "no:cacheprovider", "--rootdir", here] + files))
