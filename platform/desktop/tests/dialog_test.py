#!/usr/bin/env python3
"""gatesim with the desktop's open-file dialog on an X server of its own, driven as a user would.

Usage: dialog_test.py CASE GATESIM. Exits 77 when the dialog program, Xvfb or xdotool is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from dialogue import (HALF_ADDER, FIXTURES, Failure, base_environment, check, check_quiet_end,
                      check_whole_run, finish_gatesim, leftover_processes, start_gatesim)

SKIP = 77
WIDTH, HEIGHT = 1280, 1024
# Long enough for a slow machine to draw the dialog, well short of the test's time limit.
DIALOG_WAIT = 20

# Settings that must not change what the dialog program prints or make it fail.
NOISY_ENVIRONMENT = {"G_MESSAGES_DEBUG": "all", "G_DEBUG": "fatal-warnings",
                     "GTK_MODULES": "no-such-module", "GTK3_MODULES": "no-such-module"}

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class XServer:
    """Xvfb on a display number it picks itself, stopped by its process id."""

    def __init__(self):
        read_end, write_end = os.pipe()
        # Without "-r" a key whose release reaches a busy server more than the repeat delay after
        # its press repeats: a second Ctrl+L hides the location entry again, a repeated letter
        # changes the typed name.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{WIDTH}x{HEIGHT}x24",
             "-nolisten", "tcp", "-r"], pass_fds=[write_end], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=base_environment())
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number.isdigit():
            self.stop()
            raise Failure("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class SessionBus:
    """A private session bus on which no service, no portal in particular, can be started."""

    def __init__(self, folder):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(folder=folder))
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=base_environment())
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            self.stop()
            raise Failure("dbus-daemon did not start")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def xdotool(display, *arguments, timeout=DIALOG_WAIT):
    try:
        done = subprocess.run(["xdotool", *arguments], capture_output=True, timeout=timeout,
                              env=base_environment(DISPLAY=display))
    except subprocess.TimeoutExpired:
        raise Failure(f"xdotool {' '.join(arguments)} did not finish")
    check(done.returncode == 0, f"xdotool {' '.join(arguments)} failed: {done.stderr!r}")
    return done.stdout.decode()


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


def wait_for_dialog(display, gatesim):
    """The dialog's window, once it is on the screen, after checking it is the one asked for."""
    window = xdotool(display, "search", "--sync", "--onlyvisible", "--class",
                     "gatesim-choose").split()[0]
    properties = subprocess.run(
        ["xprop", "-id", window, "_NET_WM_PID", "WM_TRANSIENT_FOR", "WM_NORMAL_HINTS"],
        capture_output=True, text=True, env=base_environment(DISPLAY=display)).stdout
    pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", properties)
    check(pid and parent_of(int(pid.group(1))) == gatesim.pid,
          "the dialog is not shown by a process that gatesim started")
    check("WM_TRANSIENT_FOR:  not found" in properties, "the dialog has a parent window")
    minimum = re.search(r"minimum size: (\d+) by (\d+)", properties)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", properties)
    check(maximum is None or (minimum and minimum.groups() != maximum.groups()),
          "the dialog cannot be resized")
    geometry = xdotool(display, "getwindowgeometry", "--shell", window)
    size = dict(line.split("=") for line in geometry.split())
    check(int(size["X"]) + int(size["WIDTH"]) <= WIDTH and
          int(size["Y"]) + int(size["HEIGHT"]) <= HEIGHT, "the dialog does not fit on the screen")
    xdotool(display, "windowfocus", "--sync", window)
    return window


def visible_chooser_windows(display):
    """The chooser's windows on the screen; none once it has closed (xdotool then fails)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gatesim-choose"],
                           capture_output=True, text=True, env=base_environment(DISPLAY=display))
    return found.stdout.split()


def type_path(display, path):
    dialog = visible_chooser_windows(display)
    xdotool(display, "key", "ctrl+l")
    xdotool(display, "type", "--delay", "0", path)
    # On a busy machine the dialog can stay open after Enter: the location entry's list of
    # completions (ha.txt beside ha.txt.in) can open as Enter arrives and take it, and need not be
    # on the screen any more when looked for. A second Enter chooses the name whether the list is
    # shown or not, so, as a user would, Enter is pressed again while the dialog stays open, each
    # time after a longer wait, so as not to cut short the dialog's own check of the name.
    deadline = time.monotonic() + DIALOG_WAIT
    wait = 1
    while time.monotonic() < deadline:
        xdotool(display, "key", "Return")
        pressed = time.monotonic()
        while time.monotonic() < min(pressed + wait, deadline):
            if not set(dialog) & set(visible_chooser_windows(display)):
                return
            time.sleep(0.1)
        wait *= 2


def case_typed_path(server, folder, gatesim):
    type_path(server.display, HALF_ADDER)
    return check_whole_run


def case_typed_relative_name(server, folder, gatesim):
    # Resolves only where the dialog opened: in the folder gatesim was started from.
    type_path(server.display, os.path.basename(HALF_ADDER))
    return check_whole_run


def case_escape(server, folder, gatesim):
    xdotool(server.display, "key", "Escape")
    return check_quiet_end


def case_missing_file(server, folder, gatesim):
    type_path(server.display, os.path.join(folder, "no-such-net.txt"))
    return check_quiet_end


def case_x_server_gone(server, folder, gatesim):
    server.stop()
    return check_whole_run


def case_gatesim_killed(server, folder, gatesim):
    gatesim.kill()
    gatesim.wait()

    def check_dialog_gone(result):
        check(result[2] == b"", f"standard error holds {result[2]!r}")
        for _ in range(50):
            if not leftover_processes():
                return
            time.sleep(0.1)
        raise Failure("the dialog stayed after gatesim was killed")
    return check_dialog_gone


# name: (what to do once the dialog is up, standard input, the gatesim folder is the fixtures',
# with a session bus that has no portal)
CASES = {
    "typed_path": (case_typed_path, b"\n\n\n", False, False),
    "typed_relative_name": (case_typed_relative_name, b"\n\n\n", True, False),
    "escape": (case_escape, b"\n\n\n", False, False),
    "missing_file": (case_missing_file, b"\n\n\n", False, False),
    # gatesim falls back to its terminal chooser, which reads the path from the input.
    "x_server_gone": (case_x_server_gone, b"\n" + HALF_ADDER.encode() + b"\n\n\n", False, False),
    "portal_unreachable": (case_typed_path, b"\n\n\n", False, True),
    "gatesim_killed": (case_gatesim_killed, b"\n\n\n", False, False),
}


def missing_tools(gatesim, with_bus):
    chooser = os.path.join(os.path.dirname(gatesim), "gatesim-choose")
    tools = ["Xvfb", "xdotool", "xprop"] + (["dbus-daemon"] if with_bus else [])
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if not os.access(chooser, os.X_OK):
        missing.append(chooser)
    return missing


def run(name, gatesim):
    action, stdin, in_fixtures, with_bus = CASES[name]
    missing = missing_tools(gatesim, with_bus)
    if missing:
        print(f"skipped: {', '.join(missing)} not available")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="gatesim-dialog-") as folder:
        home = os.path.join(folder, "home")
        os.mkdir(home)
        server = bus = process = None
        try:
            server = XServer()
            env = base_environment(DISPLAY=server.display, HOME=home, **NOISY_ENVIRONMENT)
            if with_bus:
                bus = SessionBus(folder)
                env.update(DBUS_SESSION_BUS_ADDRESS=bus.address, GTK_USE_PORTAL="1")
            process = start_gatesim(gatesim, stdin, env, FIXTURES if in_fixtures else folder)
            wait_for_dialog(server.display, process)
            verdict = action(server, folder, process)
            verdict(finish_gatesim(process))
            left = leftover_processes()
            check(not left, f"processes outlived gatesim: {left}")
        except Failure as failure:
            print(f"FAIL  {name}: {failure}")
            return 1
        finally:
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
            for started in (bus, server):
                if started is not None:
                    started.stop()
    print(f"ok    {name}")
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1], os.path.abspath(sys.argv[2])))
