"""What gatesim writes for the half adder fixture, and a run of gatesim to compare against it."""
import os
import re
import subprocess

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
HALF_ADDER = os.path.join(FIXTURES, "half_adder.txt")

START = b"po stisku klavesy enter oznacte soubor s popisem hradlove site\r\n"
# The load time is the one part that varies.
WHOLE_RUN = re.compile(
    re.escape(START + b"zpracovavam soubor s hradly, muze to chvili trvat...\r\n") + rb"\d+\r\n" +
    re.escape(b"\r\nvystup:\r\n00\r\n10\r\n10\r\n01\r\nstiskem klavesy enter ukoncite program\r\n"))

# Marks every process started for one run, so that one outliving gatesim can be found.
RUN_MARK = "GATESIM_DESKTOP_TEST_RUN"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def base_environment(**extra):
    """The caller's environment without anything that points at a display, a desktop session, an
    input method or a user's files and settings, which concurrent runs would share; these then
    follow HOME."""
    dropped = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
               "GTK_USE_PORTAL", "XAUTHORITY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
               "XDG_CACHE_HOME", "XDG_STATE_HOME", "GTK_IM_MODULE")
    env = {k: v for k, v in os.environ.items() if k not in dropped}
    env.update(extra)
    return env


def start_gatesim(gatesim, stdin, env, cwd):
    env = dict(env, **{RUN_MARK: str(os.getpid())})
    process = subprocess.Popen([gatesim], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, cwd=cwd)
    # Written at once: gatesim's chooser must not take any of it.
    process.stdin.write(stdin)
    process.stdin.close()
    process.stdin = None
    return process


def finish_gatesim(process, timeout=30):
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise Failure("gatesim did not finish")
    return process.returncode, stdout, stderr


def leftover_processes():
    """Processes started for this run that are still there."""
    mark = f"{RUN_MARK}={os.getpid()}".encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                        found.append(cmdline.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return found


def check_whole_run(result):
    code, stdout, stderr = result
    check(stderr == b"", f"standard error holds {stderr!r}")
    check(code == 0, f"exit code {code}")
    check(WHOLE_RUN.fullmatch(stdout), f"standard output is {stdout!r}")


def check_quiet_end(result):
    code, stdout, stderr = result
    check(stderr == b"", f"standard error holds {stderr!r}")
    check(code == 0, f"exit code {code}")
    check(stdout == START, f"standard output is {stdout!r}")
