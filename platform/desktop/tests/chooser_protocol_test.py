#!/usr/bin/env python3
"""gatesim against stand-ins for its dialog program: what each answer makes of the run.

Usage: chooser_protocol_test.py GATESIM. Needs no display; gatesim is copied beside each stand-in,
or into bin/ of a tree whose libexec/gatesim/ holds it, as an installation lays them out.
"""
import os
import shutil
import stat
import sys
import tempfile

from dialogue import (HALF_ADDER, Failure, base_environment, check, check_quiet_end,
                      check_whole_run, finish_gatesim, leftover_processes, start_gatesim)

ENTER = b"\n"
# With the dialog: the first Enter, then the two later ones.
DIALOG_INPUT = ENTER * 3
# When gatesim falls back to the terminal, the path is the second line.
TERMINAL_INPUT = ENTER + HALF_ADDER.encode() + ENTER * 3

# Each stand-in first notes where its standard streams lead, then does what the case says.
NOTE = 'readlink /proc/$$/fd/0 /proc/$$/fd/2 > "$(dirname "$0")/ran"\n'
CHOSEN = f"echo 'noise on standard error' >&2\nprintf '%s\\n' '{HALF_ADDER}'\nexit 0\n"

# Where gatesim and its stand-in stand, under the case's folder: side by side as in the build
# folder, or as an installation puts them.
BESIDE = (".", ".")
INSTALLED = ("bin", "libexec/gatesim")

# A failing stand-in first offers a name that does not exist: taking it would end the run quietly,
# where falling back to the terminal reads the fixture's path from the input.
CASES = [
    # name, environment, stand-in script (None: no program), executable, input, expected, runs,
    # layout
    ("chosen", {"DISPLAY": ":99"}, CHOSEN, True, DIALOG_INPUT, "whole", True, BESIDE),
    ("chosen under wayland", {"WAYLAND_DISPLAY": "wayland-9"}, CHOSEN, True, DIALOG_INPUT,
     "whole", True, BESIDE),
    ("chosen from the installed helpers' folder", {"DISPLAY": ":99"}, CHOSEN, True, DIALOG_INPUT,
     "whole", True, INSTALLED),
    ("cancelled", {"DISPLAY": ":99"}, "exit 10\n", True, TERMINAL_INPUT, "quiet", True, BESIDE),
    ("no dialog", {"DISPLAY": ":99"}, "echo /nowhere\nexit 11\n", True, TERMINAL_INPUT, "whole",
     True, BESIDE),
    ("other failure", {"DISPLAY": ":99"}, "echo /nowhere\nexit 1\n", True, TERMINAL_INPUT,
     "whole", True, BESIDE),
    ("killed", {"DISPLAY": ":99"}, "echo /nowhere\nkill -KILL $$\n", True, TERMINAL_INPUT,
     "whole", True, BESIDE),
    ("success without a path", {"DISPLAY": ":99"}, "exit 0\n", True, TERMINAL_INPUT, "whole",
     True, BESIDE),
    ("path without its line end", {"DISPLAY": ":99"}, "printf /nowhere\n", True,
     TERMINAL_INPUT, "whole", True, BESIDE),
    ("not executable", {"DISPLAY": ":99"}, CHOSEN, False, TERMINAL_INPUT, "whole", False, BESIDE),
    ("missing", {"DISPLAY": ":99"}, None, False, TERMINAL_INPUT, "whole", False, BESIDE),
    ("missing from the installed helpers' folder", {"DISPLAY": ":99"}, None, False,
     TERMINAL_INPUT, "whole", False, INSTALLED),
    ("no display", {}, CHOSEN, True, TERMINAL_INPUT, "whole", False, BESIDE),
    ("no display, installed", {}, CHOSEN, True, TERMINAL_INPUT, "whole", False, INSTALLED),
    ("empty display", {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, CHOSEN, True, TERMINAL_INPUT,
     "whole", False, BESIDE),
]


def run_case(gatesim, folder, env, script, executable, stdin, layout):
    """Runs gatesim in FOLDER; returns its result and the folder of the stand-in."""
    program_folder, chooser_folder = (os.path.join(folder, part) for part in layout)
    os.makedirs(program_folder, exist_ok=True)
    os.makedirs(chooser_folder, exist_ok=True)
    program = os.path.join(program_folder, "gatesim")
    shutil.copy(gatesim, program)
    if script is not None:
        chooser = os.path.join(chooser_folder, "gatesim-choose")
        with open(chooser, "w") as out:
            out.write("#!/bin/sh\n" + NOTE + script)
        os.chmod(chooser, stat.S_IRWXU if executable else stat.S_IRUSR | stat.S_IWUSR)
    return finish_gatesim(start_gatesim(program, stdin, base_environment(**env), folder)), chooser_folder


def main():
    gatesim = os.path.abspath(sys.argv[1])
    failures = 0
    for name, env, script, executable, stdin, expected, runs, layout in CASES:
        with tempfile.TemporaryDirectory(prefix="gatesim-chooser-") as folder:
            try:
                result, chooser_folder = run_case(gatesim, folder, env, script, executable, stdin,
                                                  layout)
                (check_whole_run if expected == "whole" else check_quiet_end)(result)
                ran = os.path.join(chooser_folder, "ran")
                check(os.path.exists(ran) == runs,
                      "the dialog program ran" if not runs else "the dialog program did not run")
                if runs:
                    with open(ran) as streams:
                        check(streams.read().split() == ["/dev/null", "/dev/null"],
                              "the dialog program's input or error stream is not /dev/null")
                check(not leftover_processes(), "processes outlived gatesim")
                print(f"ok    {name}")
            except Failure as failure:
                failures += 1
                print(f"FAIL  {name}: {failure}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
