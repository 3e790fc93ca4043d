#!/usr/bin/env python3
"""The README's examples, run as a reader runs them.

Every fenced block of the README names its kind, so that none is left unchecked by mistake:
- console: a transcript. Lines that begin with "$ " are commands, run one after the other by one
  bash in a fresh copy of examples/ with the build folder first on the PATH; the lines after each
  command are what it writes, standard output and standard error together, compared line by line.
- sh: commands run the same way that must succeed and write nothing on standard error.
- text: shown, not run. Of these, the session (the block that starts with "$ make run") is played
  to gatesim's dialogue on a pipe, its "<- ..." lines being what the user types; a description
  (a block that starts with <net>) must be one of examples/ byte for byte; and the layout's folders
  must exist, every folder of the repository among them.
Every link into the repository must reach its file, and the heading it names.

Usage: readme_test.py README EXAMPLES BUILD_DIR SOURCE_ROOT
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

README, EXAMPLES, BUILD, ROOT = map(os.path.abspath, sys.argv[1:5])
KINDS = {"console", "sh", "text"}
# Programs a build may lack (MPI is optional, and a build of the program alone, as the thread
# sanitizer's, has no companion tools): a block that runs one is skipped there.
OPTIONAL = {"mpirun", "gatesim-mpi", "gatesim-check", "gatesim-import", "gatesim-export", "gatesim-view"}
# mpirun as the test machines run it: as root, loopback only, more ranks than cores allowed, and
# hwloc kept off the X servers of the desktop tests.
ENV = dict(os.environ, PATH=BUILD + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C",
           OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
           OMPI_MCA_rmaps_base_oversubscribe="1", OMPI_MCA_btl="self,vader",
           OMPI_MCA_oob_tcp_if_include="lo", HWLOC_COMPONENTS="-gl")
for name in ("DISPLAY", "WAYLAND_DISPLAY"):  # the dialogue asks on its pipe, never in a window
    ENV.pop(name, None)

failures = []
skipped = []


def fail(line, message):
    failures.append("%s:%d: %s" % (os.path.basename(README), line, message))


def blocks(text):
    """(line number of the opening fence, info string, lines) of every fenced block."""
    found, lines, opened = [], text.split("\n"), None
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            if opened is None:
                opened = (number, line[3:].strip(), [])
            else:
                found.append(opened)
                opened = None
        elif opened is not None:
            opened[2].append(line)
    if opened is not None:
        fail(opened[0], "block never closed")
    return found


def fresh_examples(work):
    folder = tempfile.mkdtemp(dir=work)
    copy = os.path.join(folder, "examples")
    shutil.copytree(EXAMPLES, copy)
    return copy


def missing_programs(commands):
    words = {word for command in commands for word in re.findall(r"[\w.-]+", command)}
    return sorted(name for name in OPTIONAL & words if not shutil.which(name, path=ENV["PATH"]))


def check_console(line, body, work):
    commands, expected = [], []
    for text in body:
        if text.startswith("$ "):
            commands.append(text[2:])
            expected.append([])
        elif not commands:
            fail(line, "a transcript must begin with a command: %r" % text)
            return
        else:
            expected[-1].append(text)
    missing = missing_programs(commands)
    if missing:
        skipped.append("%s:%d: needs %s" % (os.path.basename(README), line, ", ".join(missing)))
        return
    # The marker before each command keeps $? as the command before left it.
    marker = "readme_status=$?; printf '\\n@@readme %d@@\\n'; (exit $readme_status)\n"
    script = "exec 2>&1\n" + "".join(marker % i + command + "\n" for i, command in enumerate(commands))
    done = subprocess.run(["bash", "-c", script], cwd=fresh_examples(work), env=ENV, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, timeout=300)
    output = done.stdout.decode("utf-8", "replace")
    parts = re.split(r"\n@@readme \d+@@\n", "\n" + output)[1:]
    if len(parts) != len(commands):
        fail(line, "the transcript stopped early:\n%s" % output)
        return
    for command, want, got in zip(commands, expected, parts):
        if got.splitlines() != want:
            fail(line, "$ %s\nshown:\n%s\nwritten:\n%s" % (command, "\n".join(want), got))


def check_sh(line, body, work):
    commands = [text for text in body if text.strip() and not text.lstrip().startswith("#")]
    missing = missing_programs(commands)
    if missing:
        skipped.append("%s:%d: needs %s" % (os.path.basename(README), line, ", ".join(missing)))
        return
    done = subprocess.run(["bash", "-e", "-c", "\n".join(body)], cwd=fresh_examples(work), env=ENV,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if done.returncode != 0 or done.stderr:
        fail(line, "exit %d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace")))


def check_session(line, body, work):
    """The user's lines are those with an arrow: an Enter alone, or the name typed at the prompt,
    which the terminal shows and standard output does not. The load time may be any number."""
    given, shown = [], []
    for text in body[1:]:
        if "<- " in text:
            left = text.split("<- ")[0].strip()
            given.append(left.rsplit(": ", 1)[1] if left else "")
        else:
            shown.append(text)
    done = subprocess.run([os.path.join(BUILD, "gatesim")], cwd=fresh_examples(work), env=ENV,
                          input="".join(answer + "\n" for answer in given).encode(), capture_output=True,
                          timeout=60)
    written = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0 or done.stderr or not written.endswith("\r\n"):
        fail(line, "the session: exit %d, %r %r" % (done.returncode, written, done.stderr))
        return
    got = written[:-2].split("\r\n")
    pattern = [re.escape(text) for text in shown]
    for i, text in enumerate(shown[1:], 1):
        if shown[i - 1].startswith("zpracovavam") and text.isdigit():
            pattern[i] = r"\d+"
    if len(got) != len(shown) or not all(re.fullmatch(p, g) for p, g in zip(pattern, got)):
        fail(line, "the session shows:\n%s\ngatesim writes:\n%s" % ("\n".join(shown), "\n".join(got)))


def check_description(line, body):
    text = "\n".join(body) + "\n"
    for name in sorted(os.listdir(EXAMPLES)):
        with open(os.path.join(EXAMPLES, name), newline="") as example:
            if example.read() == text:
                return
    fail(line, "this description is none of examples/")


def check_layout(line, body):
    named = {m.group(1) for m in (re.match(r"([\w.-]+(?:/[\w.-]+)*)/ ", text) for text in body) if m}
    for folder in sorted(named):
        if not os.path.isdir(os.path.join(ROOT, folder)):
            fail(line, "the layout names %s/, which does not exist" % folder)
    listed = subprocess.run(["git", "-C", ROOT, "ls-files"], capture_output=True, text=True)
    if listed.returncode == 0:
        tops = {path.split("/")[0] for path in listed.stdout.splitlines() if "/" in path}
        for folder in sorted(tops - named):
            if not folder.startswith("."):
                fail(line, "the layout leaves out %s/" % folder)


def slug(heading):
    """The anchor GitHub gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def check_links(text):
    """Every link into the repository reaches a file, and a heading there when it names one."""
    for number, line in enumerate(text.split("\n"), 1):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            path = os.path.join(os.path.dirname(README), path) if path else README
            if not os.path.exists(path):
                fail(number, "a link to %s, which does not exist" % target)
            elif anchor:
                with open(path) as f:
                    anchors = {slug(m) for m in re.findall(r"^#+ (.*)$", f.read(), re.M)}
                if anchor not in anchors:
                    fail(number, "a link to %s, whose heading does not exist" % target)


def main():
    with open(README) as f:
        text = f.read()
    found = blocks(text)
    check_links(text)
    work = tempfile.mkdtemp(prefix="gatesim-readme-")
    try:
        counts = dict.fromkeys(KINDS, 0)
        for line, kind, body in found:
            if kind not in KINDS:
                fail(line, "a block of kind %r: mark it console, sh or text" % kind)
                continue
            counts[kind] += 1
            if kind == "console":
                check_console(line, body, work)
            elif kind == "sh":
                check_sh(line, body, work)
            elif body and body[0] == "$ make run":
                check_session(line, body, work)
            elif body and body[0] == "<net>":
                check_description(line, body)
            elif body and re.match(r"sim/ ", body[0]):
                check_layout(line, body)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for note in skipped:
        print("skipped, " + note)
    if failures:
        print("\n\n".join(failures))
        return 1
    print("%d transcripts, %d scripts and %d shown blocks of the README as written"
          % (counts["console"], counts["sh"], counts["text"]))
    return 0


sys.exit(main())
