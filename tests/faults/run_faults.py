#!/usr/bin/env python3
"""End-to-end fault tests of the built program: hostile standard streams, folders where files
belong, limits of memory, stack and file descriptors, and very large inputs.

usage: run_faults.py GATESIM [--sanitized [--thread-sanitized]] [CASE ...] | run_faults.py --list

Every case checks the exit code, that standard output holds only the program's texts and result
lines, whole, and that standard error holds nothing or exactly one error report. Big inputs are
generated into a temporary folder that is removed afterwards. Prints one line per case with its time
and peak memory, then "N passed, N failed". Exit code 77 when every case asked for was skipped.
"""

import collections
import concurrent.futures
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from random_nets import flow_net  # noqa: E402

START = b"po stisku klavesy enter oznacte soubor s popisem hradlove site\r\n"
LOADING = b"zpracovavam soubor s hradly, muze to chvili trvat...\r\n"
RESULTS = b"\r\nvystup:\r\n"
END = b"stiskem klavesy enter ukoncite program\r\n"

HALF_ADDER = """<net>
<input id='a'>
<input id='b'>
<gate type='xor'>
<input id='a'>
<input id='b'>
<output id='s'>
</gate>
<gate type='and'>
<input id='a'>
<input id='b'>
<output id='c'>
</gate>
<output id='s'>
<output id='c'>
</net>
"""
HALF_ADDER_RESULTS = {"00": "00", "01": "10", "10": "10", "11": "01", "1": "22"}

REPORT = re.compile(rb"Exception (\w+) in module gatesim at [0-9A-F]{8}\.\r\n(.*)\r\n\r\n", re.S)
GIB = 1 << 30
MIB = 1 << 20


class Skip(Exception):
    pass


class Result:
    def __init__(self, code, out, err, seconds, peak_kib):
        self.code, self.out, self.err = code, out, err
        self.seconds, self.peak_kib = seconds, peak_kib


class Context:
    def __init__(self, gatesim, sanitized, folder, thread_sanitized=False):
        self.gatesim, self.sanitized, self.folder = gatesim, sanitized, folder
        self.thread_sanitized = thread_sanitized
        self.notes = []

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
        return full

    def no_address_limit(self):
        # The sanitizers reserve terabytes of address space and cannot start under RLIMIT_AS.
        if self.sanitized:
            raise Skip("address-space limits do not apply to a sanitizer build")

    def run(self, stdin=b"", stdout=None, limits=(), close_fds=(), timeout=120, args=(), address_kib=None):
        """Runs the program; stdin is bytes, a file or a descriptor; stdout None (captured) or a file.
        address_kib limits the address space through the shell, so that runs may start on several
        threads at once (limits and close_fds set them in the child, which only one thread may do)."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        command = [self.gatesim, *args]
        if address_kib is not None:
            command = ["/bin/sh", "-c", 'ulimit -v %d && exec "$0" "$@"' % address_kib, *command]

        def prepare():
            for which, value in limits:
                resource.setrlimit(which, (value, value))
            for fd in close_fds:
                os.close(fd)

        out_file = stdout if stdout is not None else tempfile.TemporaryFile(dir=self.folder)
        err_file = tempfile.TemporaryFile(dir=self.folder)
        in_file = stdin
        if isinstance(stdin, bytes):
            in_file = tempfile.TemporaryFile(dir=self.folder)
            in_file.write(stdin)
            in_file.seek(0)
        began = time.monotonic()
        child = subprocess.Popen(command, stdin=in_file, stdout=out_file, stderr=err_file, env=env,
                                 cwd=self.folder, preexec_fn=prepare if limits or close_fds else None)
        code, peak_kib = wait_with_usage(child, timeout)
        seconds = time.monotonic() - began
        err_file.seek(0)
        err = err_file.read()
        out = b""
        if stdout is None:
            out_file.seek(0)
            out = out_file.read()
        return Result(code, out, err, seconds, peak_kib)

    def note(self, result, what=""):
        self.notes.append("%.2f s, peak %d MiB%s" % (result.seconds, result.peak_kib // 1024,
                                                    ", " + what if what else ""))


def wait_with_usage(child, timeout):
    """Waits for the child and returns its exit code and peak resident memory in KiB."""
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid == child.pid:
            child.returncode = os.waitstatus_to_exitcode(status)
            return child.returncode, usage.ru_maxrss
        if time.monotonic() > deadline:
            child.kill()
            child.wait()
            raise AssertionError("no end within %d s: the program hangs" % timeout)
        time.sleep(0.005)


def dialogue(path, waits=2):
    """Standard input that drives a whole run: Enter, the path, then Enter at the later waits."""
    return b"\n" + path.encode() + b"\n" + b"\n" * waits


def expect_quiet(result):
    assert result.err == b"", "standard error: %r" % result.err[:300]


def expect_report(result, cls, message):
    assert result.code == 1, "exit code %d, standard error %r" % (result.code, result.err[:300])
    match = REPORT.fullmatch(result.err)
    assert match, "standard error is not one error report: %r" % result.err[:300]
    got = (match.group(1).decode(), match.group(2).decode(errors="replace"))
    if isinstance(message, re.Pattern):
        assert got[0] == cls and message.fullmatch(got[1]), "report %r" % (got,)
    else:
        assert got == (cls, message), "report %r, expected %r" % (got, (cls, message))


def expect_out(result, expected):
    assert result.out == expected, "standard output %r, expected %r" % (result.out[:400], expected[:400])


LOAD_TIME = rb"\d+\r\n"


def expect_out_after_load(result, before_results_and_rest):
    """Standard output: the two first texts, the load time, then exactly the given bytes."""
    head = START + LOADING
    assert result.out.startswith(head), "standard output %r" % result.out[:300]
    match = re.match(LOAD_TIME, result.out[len(head):])
    assert match, "no load time in %r" % result.out[:300]
    rest = result.out[len(head) + match.end():]
    assert rest == before_results_and_rest, "after the load time %r, expected %r" % (
        rest[:400], before_results_and_rest[:400])


def whole_run(lines):
    return RESULTS + b"".join(line.encode() + b"\r\n" for line in lines) + END


def half_adder(ctx, name="ha.txt", vectors=("00", "01", "10", "11")):
    path = ctx.write(name, HALF_ADDER)
    ctx.write(name + ".in", "".join(v + "\n" for v in vectors))
    return path


# Standard output and standard input -------------------------------------------------------------

def case_stdout_disk_full(ctx):
    path = half_adder(ctx)
    # A short run fails at the final flush, a long one at the first full block.
    for count in (4, 200000):
        ctx.write("ha.txt.in", "01\n" * count)
        with open("/dev/full", "wb") as full:
            result = ctx.run(dialogue(path), stdout=full)
        expect_report(result, "EInOutError", "Disk full.")


def case_stdout_pipe_closed_by_reader(ctx):
    path = half_adder(ctx)
    read_end, write_end = os.pipe()
    os.close(read_end)
    with os.fdopen(write_end, "wb") as pipe:
        result = ctx.run(dialogue(path), stdout=pipe)
    expect_report(result, "EInOutError", "I/O error 32.")


def case_stdout_pipe_reader_leaves_midway(ctx):
    path = half_adder(ctx, vectors=["10"] * 300000)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    child = subprocess.Popen([ctx.gatesim], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, cwd=ctx.folder)
    child.stdin.write(dialogue(path))
    child.stdin.close()
    first = child.stdout.read(4096)
    child.stdout.close()
    err = child.stderr.read()
    code = child.wait(timeout=60)
    expected = START + LOADING
    assert first.startswith(expected), first[:200]
    result = Result(code, b"", err, 0, 0)
    expect_report(result, "EInOutError", "I/O error 32.")


def case_stdout_closed(ctx):
    path = half_adder(ctx)
    result = ctx.run(dialogue(path), close_fds=(1,))
    expect_report(result, "EInOutError", "I/O error 9.")


def case_stdin_closed_or_ending_at_every_wait(ctx):
    path = half_adder(ctx)
    full = whole_run(["00", "10", "10", "01"])
    cases = [
        ("closed", None, START, False),
        ("empty", b"", START, False),
        ("ends after the first Enter", b"\n", START, False),
        ("ends within the path", b"\n" + path.encode(), full, True),
        ("ends after the path", b"\n" + path.encode() + b"\n", full, True),
        ("ends after the second Enter", dialogue(path, waits=1), full, True),
        ("ends after the last Enter", dialogue(path, waits=2), full, True),
    ]
    for name, stdin, expected, loads in cases:
        result = ctx.run(b"" if stdin is None else stdin, close_fds=(0,) if stdin is None else ())
        assert result.code == 0, "%s: exit code %d" % (name, result.code)
        expect_quiet(result)
        if loads:
            expect_out_after_load(result, expected)
        else:
            expect_out(result, expected)


def case_stdin_is_a_folder(ctx):
    fd = os.open(ctx.folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        result = ctx.run(fd)
    finally:
        os.close(fd)
    expect_report(result, "EInOutError", "File access denied.")
    expect_out(result, START)


# Folders where files belong ---------------------------------------------------------------------

def case_folders_in_place_of_files(ctx):
    half_adder(ctx)
    # The vector file a folder: reported when opened, before the empty line and "vystup:".
    ctx.write("vf/ha.txt", HALF_ADDER)
    os.mkdir(ctx.path("vf/ha.txt.in"))
    result = ctx.run(dialogue(ctx.path("vf/ha.txt")))
    expect_report(result, "EInOutError", "File access denied.")
    expect_out_after_load(result, b"")

    # A sub-network file a folder: reported by the loader before the load time.
    top = HALF_ADDER.replace("<gate type='and'>", "<gate type='sub'>")
    ctx.write("sf/top.txt", top)
    ctx.write("sf/top.txt.in", "00\n")
    os.mkdir(ctx.path("sf/sub"))
    result = ctx.run(dialogue(ctx.path("sf/top.txt")))
    expect_report(result, "EFOpenError",
                  'Cannot open file "%s". Is a directory.' % ctx.path("sf/sub"))
    expect_out(result, START + LOADING)

    # The description itself a folder is a name that is not an existing file: a quiet end.
    result = ctx.run(dialogue(ctx.path("sf/sub")))
    assert result.code == 0
    expect_quiet(result)
    expect_out(result, START)


# Memory -----------------------------------------------------------------------------------------

def write_exploding_description(ctx):
    """A small description whose net is huge: every gate of a sub-network type loads its own copy."""
    leaf = ["<net>", "<input id='a'>"]
    for i in range(200):
        leaf += ["<gate type='xor'>", "<input id='a'>", "<input id='w%d'>" % i,
                 "<output id='w%d'>" % (i + 1), "</gate>"]
    leaf += ["<output id='w200'>", "</net>"]
    ctx.write("mem/leaf.txt", "\n".join(leaf) + "\n")
    for name, part in (("mid.txt", "leaf.txt"), ("top.txt", "mid.txt")):
        lines = ["<net>", "<input id='a'>"]
        for i in range(1000):
            lines += ["<gate type='%s'>" % part, "<input id='a'>", "<output id='y%d'>" % i, "</gate>"]
        lines += ["<output id='y0'>", "</net>"]
        ctx.write("mem/" + name, "\n".join(lines) + "\n")
    ctx.write("mem/top.txt.in", "1\n")
    return ctx.path("mem/top.txt")


def case_memory_limit_while_loading(ctx):
    ctx.no_address_limit()
    top = write_exploding_description(ctx)
    # 2 GiB leaves room for the large stack the program asks for; 256 MiB does not.
    for limit in (2 * GIB, 256 * MIB):
        result = ctx.run(dialogue(top), limits=[(resource.RLIMIT_AS, limit)])
        expect_report(result, "EOutOfMemory", "Out of memory.")
        expect_out(result, START + LOADING)
        ctx.note(result, "limit %d MiB" % (limit // MIB))


def case_vector_line_larger_than_the_memory_limit(ctx):
    ctx.no_address_limit()
    path = half_adder(ctx)
    # Two vectors, then one line far larger than the memory the run may have: only its first two
    # characters are kept.
    with open(ctx.path("ha.txt.in"), "wb") as f:
        f.write(b"01\n11\n")
        chunk = b"1" * MIB
        for _ in range(400):
            f.write(chunk)
        f.write(b"\n")
    result = ctx.run(dialogue(path), limits=[(resource.RLIMIT_AS, 256 * MIB)])
    assert result.code == 0, "exit code %d, standard error %r" % (result.code, result.err[:300])
    expect_quiet(result)
    expect_out_after_load(result, whole_run(["10", "01", "01"]))
    ctx.note(result)


def write_flow_net(ctx, name, inputs, gates, outputs, seed):
    return ctx.write(name, flow_net(inputs, gates, outputs, seed))


def write_random_vectors(ctx, name, inputs, count, seed):
    bits = random.Random(seed).randbytes(inputs * count).translate(bytes(48 + (b & 1) for b in range(256)))
    return ctx.write(name, b"".join(bits[i * inputs:(i + 1) * inputs] + b"\n" for i in range(count)))


SWEEP_PARALLEL_RUNS = 4
OUT_OF_MEMORY = b"gatesim: error: Out of memory.\n"


def case_memory_limit_swept_over_load_build_and_run(ctx):
    ctx.no_address_limit()
    # A net of the size of c6288 with vectors for several stretches read ahead, so that the limits
    # meet the reading thread, the evaluating ones and the writer; and one large enough for the
    # sharded load and the build on a crew of threads, with a vector file long enough for the
    # compiled engine and one short enough for the one-pass engine beside its check.
    small = write_flow_net(ctx, "small.txt", 32, 2400, 32, 1)
    write_random_vectors(ctx, "small.txt.in", 32, 100000, 2)
    large = write_flow_net(ctx, "large.txt", 64, 215000, 64, 3)
    assert os.path.getsize(large) >= 16 * MIB, "the large net no longer takes the sharded load"
    write_random_vectors(ctx, "large.txt.in", 64, 5000, 4)
    write_random_vectors(ctx, "short.in", 64, 1000, 5)
    # With the processors fixed, the limits fall on the same steps on any machine with four or more.
    processors = os.sched_getaffinity(0)
    os.sched_setaffinity(0, sorted(processors)[:SWEEP_PARALLEL_RUNS])
    try:
        runs = [([small], kib) for kib in range(16 * 1024, 320 * 1024, 1024)]
        runs += [([large, vectors], kib) for kib in range(16 * 1024, 640 * 1024, 32 * 1024)
                 for vectors in (ctx.path("large.txt.in"), ctx.path("short.in"))]
        expected = {}
        for args, _ in runs:
            if args[-1] not in expected:
                whole = ctx.run(b"", args=args)
                assert whole.code == 0 and whole.err == b"", "unlimited run of %s: %r" % (args, whole.err[:300])
                expected[args[-1]] = whole.out

        def attempt(index):
            args, kib = runs[index]
            # Every other run writes OUT, which a failed run must not leave.
            out_name = ctx.path("out%d.txt" % index) if index % 2 else None
            result = ctx.run(b"", args=args + (["-o", out_name] if out_name else []), address_kib=kib)
            if out_name:
                result.out = open(out_name, "rb").read() if os.path.exists(out_name) else None
                if result.out is not None:
                    os.remove(out_name)
            return index, result

        with concurrent.futures.ThreadPoolExecutor(SWEEP_PARALLEL_RUNS) as pool:
            results = list(pool.map(attempt, range(len(runs))))
    finally:
        os.sched_setaffinity(0, processors)

    codes = collections.Counter(result.code for _, result in results)
    faults = []
    for index, result in results:
        args, kib = runs[index]
        whole = expected[args[-1]]
        what = "%s under %d KiB: exit %d" % (" ".join(os.path.basename(a) for a in args), kib, result.code)
        if result.code not in (0, 1) or result.err != (b"" if result.code == 0 else OUT_OF_MEMORY):
            faults.append("%s, standard error %r" % (what, result.err[:120]))
        elif index % 2:
            if (result.out is not None) != (result.code == 0) or (result.code == 0 and result.out != whole):
                faults.append("%s, OUT %s" % (what, "missing" if result.out is None else "wrong or left"))
        elif not (whole.startswith(result.out) and (result.out == b"" or result.out.endswith(b"\n"))) or (
                result.code == 0 and result.out != whole):
            faults.append("%s, %d bytes of results not a whole prefix" % (what, len(result.out)))
    ctx.notes.append("%d runs: %s" % (len(results), ", ".join(
        "%d exit %d" % (count, code) for code, count in sorted(codes.items()))))
    assert not faults, "%d of %d runs: %s" % (len(faults), len(results), "; ".join(faults[:8]))


# Vector lines streamed by a small program: a line of size ones at line 3 or after 3,000 lines, with
# 3,000 lines around it. It writes to standard output, or to the named pipe given.
GENERATOR = r"""
import os, sys
size, early, path = int(sys.argv[1]), sys.argv[2] == "early", sys.argv[3]
fd = 1 if path == "-" else os.open(path, os.O_WRONLY)
def put(data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]
chunk = b"1" * min(size, 1 << 20)
put(b"01\n" * (2 if early else 3000))
for left in range(size, 0, -len(chunk)):
    put(chunk[:left])
put(b"\n" + b"10\n" * 3000)
"""


def streamed_results(early):
    return ["10"] * (2 if early else 3000) + ["01"] + ["10"] * 3000


class Streamed:
    """How a generated stream reaches gatesim: the dialogue's vector file a named pipe, or standard
    input on the command line."""

    def __init__(self, ctx, dialogue_run):
        self.ctx, self.dialogue_run = ctx, dialogue_run
        self.path = half_adder(ctx)
        if dialogue_run:
            self.path = ctx.write("fifo/ha.txt", HALF_ADDER)
            os.mkfifo(self.path + ".in")

    def run(self, size, early, limit):
        ctx = self.ctx
        target = self.path + ".in" if self.dialogue_run else "-"
        generator = subprocess.Popen([sys.executable, "-c", GENERATOR, str(size), "early" if early else "late",
                                      target], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     stdout=None if self.dialogue_run else subprocess.PIPE)
        try:
            limits = [(resource.RLIMIT_AS, limit)] if limit else []
            if self.dialogue_run:
                result = ctx.run(dialogue(self.path), limits=limits, timeout=600)
            else:
                result = ctx.run(generator.stdout, limits=limits, timeout=600, args=["ha.txt", "-"])
        finally:
            # A run that failed before it opened the pipe leaves the generator waiting there.
            generator.kill()
            generator.wait()
            if generator.stdout:
                generator.stdout.close()
        return result

    def succeeded(self, result, early):
        lines = streamed_results(early)
        if self.dialogue_run:
            head = START + LOADING
            match = re.match(LOAD_TIME, result.out[len(head):])
            return (result.code == 0 and result.err == b"" and result.out.startswith(head) and match
                    and result.out[len(head) + match.end():] == whole_run(lines))
        return result.code == 0 and result.err == b"" and result.out == "".join(v + "\n" for v in lines).encode()

    def need(self, early):
        """The smallest address space, to 4 MiB, in which the stream runs with its long line cut short."""
        low, high = 0, GIB
        assert self.succeeded(self.run(2, early, high), early), "no run within %d MiB" % (high // MIB)
        while high - low > 4 * MIB:
            middle = (low + high) // 2
            if self.succeeded(self.run(2, early, middle), early):
                high = middle
            else:
                low = middle
        return high


# Eight times the margin; about a second a run.
STREAMED_LINE = 2 * GIB
MARGIN = 256 * MIB


def case_vector_line_streamed_in_the_memory_of_a_short_one(ctx):
    ctx.no_address_limit()
    for dialogue_run in (True, False):
        streamed = Streamed(ctx, dialogue_run)
        for early in (True, False):
            where = "%s, the long line %s" % ("dialogue" if dialogue_run else "command line",
                                                 "third" if early else "after 3,000 lines")
            need = streamed.need(early)
            result = streamed.run(STREAMED_LINE, early, need + MARGIN)
            assert streamed.succeeded(result, early), "%s: exit code %d, standard error %r, output %r" % (
                where, result.code, result.err[:300], result.out[:200])
            ctx.note(result, "%s, limit %d MiB" % (where, (need + MARGIN) // MIB))


def read_bytes(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def case_endless_vector_line_runs_until_interrupted(ctx):
    # Each run must read more than it may hold, in the memory a short file takes, until it is interrupted.
    path = half_adder(ctx)
    ctx.write("ha.txt.in", "01\n")
    os.symlink("/dev/zero", ctx.path("zero.txt.in"))
    ctx.write("zero.txt", HALF_ADDER)
    runs = [("dialogue on /dev/zero", [], dialogue(ctx.path("zero.txt"))),
            ("command line on /dev/zero", ["ha.txt", "/dev/zero"], b""),
            ("command line on /dev/full", ["ha.txt", "/dev/full"], b"")]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for what, args, stdin in runs:
        limit = None
        if not ctx.sanitized:
            # The short file's own need, as for a streamed line.
            low, high = 0, GIB
            while high - low > 4 * MIB:
                middle = (low + high) // 2
                short = ctx.run(dialogue(path) if not args else b"", args=["ha.txt"] if args else [],
                                limits=[(resource.RLIMIT_AS, middle)])
                if short.code == 0 and short.err == b"":
                    high = middle
                else:
                    low = middle
            limit = high + MARGIN
        with tempfile.TemporaryFile(dir=ctx.folder) as in_file, \
                tempfile.TemporaryFile(dir=ctx.folder) as err_file:
            in_file.write(stdin)
            in_file.seek(0)
            child = subprocess.Popen(
                [ctx.gatesim, *args], stdin=in_file, stdout=subprocess.DEVNULL, stderr=err_file, env=env,
                cwd=ctx.folder,
                preexec_fn=(lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))) if limit else None)
            goal = (limit or GIB) + GIB
            deadline = time.monotonic() + 600
            peak = 0
            try:
                while True:
                    assert child.poll() is None, "%s: ended with %d before reading %d MiB" % (
                        what, child.returncode, goal // MIB)
                    try:
                        done, peak = read_bytes(child.pid), max(peak, resident_kib(child.pid))
                    except (FileNotFoundError, ProcessLookupError):
                        done = 0
                    assert peak < MARGIN // 1024, "%s: %d MiB resident" % (what, peak // 1024)
                    if done >= goal:
                        break
                    assert time.monotonic() < deadline, "%s: read only %d MiB" % (what, done // MIB)
                    time.sleep(0.01)
            finally:
                child.send_signal(signal.SIGINT)
                code = child.wait()
            err_file.seek(0)
            assert code == -signal.SIGINT, "%s: exit code %d" % (what, code)
            assert err_file.read() == b"", "%s: standard error written" % what
        ctx.notes.append("%s: %d MiB read, peak %d MiB%s" % (what, goal // MIB, peak // 1024,
                                                               ", limit %d MiB" % (limit // MIB) if limit else ""))


# Nesting ----------------------------------------------------------------------------------------

def write_chain(ctx, folder, depth):
    """depth files, each a net whose one gate is the next file; the last negates its input."""
    inner = "<net>\n<input id='a'>\n<gate type='%s'>\n<input id='a'>\n<output id='y'>\n</gate>\n" \
            "<output id='y'>\n</net>\n"
    os.makedirs(ctx.path(folder))
    for level in range(depth):
        kind = "n%d.txt" % (level + 1) if level + 1 < depth else "not"
        with open(ctx.path("%s/n%d.txt" % (folder, level)), "w") as f:
            f.write(inner % kind)
    ctx.write("%s/n0.txt.in" % folder, "0\n1\n")
    return ctx.path("%s/n0.txt" % folder)


def case_subnets_nested_ten_thousand_deep(ctx):
    # ThreadSanitizer's memory grows with the square of the depth here (0.9 GB at 2,000 levels, 19 GB
    # at 10,000, where the program itself takes 45 MB), enough for the machine to kill it; the other
    # builds load all 10,000.
    depth = 2000 if ctx.thread_sanitized else 10000
    top = write_chain(ctx, "deep", depth)
    # With the usual limit of 1024 open files: a file must be closed before the ones below it load.
    # Under a sanitizer the loads take far longer, too near the usual bound of a hang.
    result = ctx.run(dialogue(top), limits=[(resource.RLIMIT_NOFILE, 1024)], timeout=600 if ctx.sanitized else 120)
    assert result.code == 0, "exit code %d, %r" % (result.code, result.err[:300])
    expect_quiet(result)
    expect_out_after_load(result, whole_run(["1", "0"]))
    ctx.note(result)
    if depth < 10000:
        ctx.notes.append("%d levels under ThreadSanitizer" % depth)


def case_nesting_under_tight_limits(ctx):
    ctx.no_address_limit()
    top = write_chain(ctx, "deep", 10000)
    # 64 MiB of address space leaves room for a small thread stack at most; whether the stack or
    # the memory runs out first, the run must end with one clear report.
    for limits in ([(resource.RLIMIT_AS, 64 * MIB), (resource.RLIMIT_STACK, MIB)],
                   [(resource.RLIMIT_AS, 64 * MIB)]):
        result = ctx.run(dialogue(top), limits=limits)
        match = REPORT.fullmatch(result.err)
        assert result.code == 1 and match, "exit code %d, standard error %r" % (result.code, result.err[:300])
        if match.group(1) == b"EStackOverflow":
            expect_report(result, "EStackOverflow", re.compile(
                r'Stack overflow: sub-network file "%s/n\d+\.txt" is nested too deeply\.' % re.escape(ctx.path("deep"))))
        else:
            expect_report(result, "EOutOfMemory", "Out of memory.")
        expect_out(result, START + LOADING)
        ctx.note(result, match.group(1).decode())


# Large inputs -----------------------------------------------------------------------------------

def case_vector_line_of_100_mb(ctx):
    path = half_adder(ctx)
    with open(ctx.path("ha.txt.in"), "wb") as f:
        f.write(b"10")
        chunk = b"x" * MIB
        for _ in range(100):
            f.write(chunk)
        f.write(b"\n11\n")
    result = ctx.run(dialogue(path))
    assert result.code == 0
    expect_quiet(result)
    expect_out_after_load(result, whole_run(["10", "01"]))
    ctx.note(result)


def case_description_line_of_100_mb(ctx):
    # An input line padded after its attribute, and a wire name of 100 MB that two lines share.
    name = "n" * (100 * MIB)
    text = HALF_ADDER.replace("<input id='a'>\n<input id='b'>\n<gate",
                              "<input id='a' %s>\n<input id='b'>\n<gate" % ("x" * (100 * MIB)), 1)
    text = text.replace("<output id='c'>\n</gate>", "<output id='%s'>\n</gate>" % name, 1)
    text = text.replace("<output id='c'>\n</net>", "<output id='%s'>\n</net>" % name.upper(), 1)
    path = ctx.write("long.txt", text)
    ctx.write("long.txt.in", "00\n01\n10\n11\n")
    result = ctx.run(dialogue(path))
    assert result.code == 0
    expect_quiet(result)
    expect_out_after_load(result, whole_run(["00", "10", "10", "01"]))
    ctx.note(result)


def case_vector_file_of_ten_million_lines(ctx):
    path = half_adder(ctx)
    # A short line leaves an input unknown and goes through the reference between the batches.
    vectors = ("00", "01", "10", "11", "1")
    peaks = {}
    for count in (1000, 10000000):
        with open(ctx.path("ha.txt.in"), "wb") as f:
            block = "".join(v + "\n" for v in vectors).encode() * 200
            for _ in range(count // 1000):
                f.write(block)
        out_path = ctx.path("out.txt")
        with open(out_path, "wb") as out:
            result = ctx.run(dialogue(path), stdout=out, timeout=300)
        assert result.code == 0
        expect_quiet(result)
        with open(out_path, "rb") as out:
            data = out.read()
        os.remove(out_path)
        result.out = data
        body = "".join(HALF_ADDER_RESULTS[v] + "\r\n" for v in vectors).encode() * (count // 5)
        expect_out_after_load(result, RESULTS + body + END)
        peaks[count] = result.peak_kib
        ctx.note(result, "%d lines" % count)
    growth = peaks[10000000] - peaks[1000]
    # AddressSanitizer keeps freed blocks in quarantine, so only a plain build shows flat memory.
    if not ctx.sanitized:
        assert growth < 16 * 1024, "memory grew by %d KiB from 1,000 to 10,000,000 lines" % growth


def case_million_distinct_wire_names(ctx):
    count = 1000000
    names = ["Wire%d" % i for i in range(count)]
    with open(ctx.path("wide.txt"), "w") as f:
        f.write("<net>\n")
        f.writelines("<input id='%s'>\n" % n for n in names)
        f.write("<gate type='xor'>\n")
        # Looked up in another case: the names fold together.
        f.writelines("<input id='%s'>\n" % n.lower() for n in names)
        f.write("<output id='parity'>\n</gate>\n<gate type='and'>\n")
        f.writelines("<input id='%s'>\n" % n.upper() for n in names)
        f.write("<output id='all'>\n</gate>\n<output id='parity'>\n<output id='all'>\n</net>\n")
    ones = "1" * count
    vectors = ["0" * count, "1" + "0" * (count - 1), ones, ones[:-1] + "0", ""]
    ctx.write("wide.txt.in", "".join(v + "\n" for v in vectors))
    result = ctx.run(dialogue(ctx.path("wide.txt")), timeout=300)
    assert result.code == 0, result.err[:300]
    expect_quiet(result)
    expect_out_after_load(result, whole_run(["00", "10", "01", "10", "22"]))
    ctx.note(result)


CASES = {name[len("case_"):]: fn for name, fn in sorted(globals().items()) if name.startswith("case_")}


def main(argv):
    if "--list" in argv:
        print(";".join(CASES))
        return 0
    args = [a for a in argv[1:] if not a.startswith("--")]
    if not args:
        print(__doc__)
        return 2
    gatesim = os.path.abspath(args[0])
    sanitized = "--sanitized" in argv
    thread_sanitized = "--thread-sanitized" in argv
    chosen = args[1:] or list(CASES)
    passed = failed = skipped = 0
    for name in chosen:
        folder = tempfile.mkdtemp(prefix="gatesim-fault-")
        ctx = Context(gatesim, sanitized, folder, thread_sanitized)
        began = time.monotonic()
        try:
            CASES[name](ctx)
            passed += 1
            status = "ok"
        except Skip as why:
            skipped += 1
            status = "skipped (%s)" % why
        except AssertionError as why:
            failed += 1
            status = "FAILED: %s" % why
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        detail = "; ".join(ctx.notes)
        print("%-45s %s [%.1f s]%s" % (name, status, time.monotonic() - began,
                                       " (" + detail + ")" if detail else ""), flush=True)
    print("%d passed, %d failed" % (passed, failed) + (", %d skipped" % skipped if skipped else ""))
    if failed:
        return 1
    return 77 if skipped and not passed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
