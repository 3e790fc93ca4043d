#!/usr/bin/env python3
"""The Debian packages as a user and a Debian maintainer get them: built by CPack from this build
into a folder of their own, checked by lintian, unpacked into roots of their own, their programs
run from there, their fields, files and man pages read.

  package_test.py CPACK CPACK_CONFIG VERSION MAN_PAGES DESKTOP PYTHON PROGRAM...

MAN_PAGES is ON when the build wrote the programs' man pages, DESKTOP when it built the dialog and
so the package gatesim-desktop, PYTHON when it built the Python module and so python3-gatesim. Skipped (77) where dpkg-deb, cpack, man, lintian or the man pages
are missing.
"""
import gzip
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

cpack, config, version, man_pages, desktop, python = sys.argv[1:7]
programs = sys.argv[7:]
desktop = desktop == "ON"
python = python == "ON"
source_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []
checked = 0

# lintian's warnings that stay, each with the reason it is not mended. Any other warning fails.
EXPLAINED_WARNINGS = {}

HELPER = "usr/libexec/gatesim/gatesim-choose"
DOCS = "usr/share/doc/"
# What only the package gatesim-desktop holds; gatesim holds every other file.
DESKTOP_FILES = {HELPER, DOCS + "gatesim-desktop/copyright", DOCS + "gatesim-desktop/changelog.gz"}


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


for tool in ("dpkg-deb", "man", "lintian"):
    if not shutil.which(tool):
        skip(tool + " is not installed")
if not os.access(cpack, os.X_OK):
    skip("cpack is not installed")
if man_pages != "ON":
    skip("the build wrote no man pages (help2man is not installed)")


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=240, **options)


def check(condition, message):
    global checked
    checked += 1
    if not condition:
        failures.append(message)


def control_fields(deb):
    info = run(["dpkg-deb", "-I", deb]).stdout
    return dict(re.findall(r"^ ([A-Za-z-]+): (.*)$", info, re.M))


def package_names(field):
    return {re.split(r"[ (]", item.strip())[0] for item in field.split(",") if item.strip()}


def check_lintian(debs):
    done = run(["lintian", "--tag-display-limit", "0"] + debs)
    tags = re.findall(r"^([EW]): (\S+): (\S+)(.*)$", done.stdout, re.M)
    for severity, package, tag, context in tags:
        print("lintian %s: %s: %s%s" % (severity, package, tag, context))
    errors = [package + ": " + tag for severity, package, tag, _ in tags if severity == "E"]
    unexplained = [package + ": " + tag for severity, package, tag, _ in tags
                   if severity == "W" and tag not in EXPLAINED_WARNINGS]
    check(done.returncode == 0 and not errors, "lintian: exit %d, errors %s\n%s" % (done.returncode, errors, done.stderr))
    check(not unexplained, "lintian: warnings not explained: %s" % unexplained)


def check_contents(deb, expected_files):
    """Every entry owned by root, the regular files those expected; compressed files as Debian
    compresses them (gzip -9n: the most compression, no name, no time)."""
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files = set()
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        check(owner == "root/root", "%s: %s belongs to %s" % (os.path.basename(deb), path, owner))
        if mode.startswith("-"):
            files.add(path[2:])
    check(files == expected_files, "%s: these files are there and not expected, or expected and not there: %s"
          % (os.path.basename(deb), sorted(files ^ expected_files)))
    return files


def check_compressed(root, files):
    for name in files:
        if name.endswith(".gz") and os.path.isfile(os.path.join(root, name)):
            with open(os.path.join(root, name), "rb") as compressed:
                header = compressed.read(10)
            check(header[3] & 0x08 == 0 and header[4:8] == b"\0\0\0\0" and header[8] == 2,
                  "%s is not compressed with gzip -9n" % name)


def check_libraries(root, depends, executables):
    """Depends names the package of every library that the EXECUTABLES load themselves."""
    if not shutil.which("readelf"):
        return
    candidates = {}
    for path in executables:
        path = os.path.join(root, path)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", run(["readelf", "-d", path]).stdout)
        resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", path]).stdout, re.M))
        for library in needed:
            # The library as ldd found it, and as dpkg may know it across the merged /usr.
            real = os.path.realpath(resolved.get(library, library))
            names = {resolved.get(library, library), real, re.sub(r"^/usr/", "/", real), "/usr" + real}
            candidates[(os.path.basename(path), library)] = names
    # One query for all: dpkg -S reads its whole database each time.
    paths = sorted(set().union(*candidates.values())) if candidates else []
    owners = {}
    for line in run(["dpkg", "-S"] + paths).stdout.splitlines():
        package, _, path = line.partition(": ")
        owners[path] = package.split(":")[0]
    for (program, library), names in sorted(candidates.items()):
        owner = next((owners[name] for name in sorted(names) if name in owners), "")
        check(owner in depends, "%s loads %s, of package %r, which Depends does not name" % (program, library, owner))


def unpack(debs, root):
    for deb in debs:
        unpacked = run(["dpkg-deb", "-x", deb, root])
        if unpacked.returncode != 0:
            print("dpkg-deb -x failed:\n" + unpacked.stderr)
            sys.exit(1)


# gatesim's dialogue on the half adder, its file chosen by INPUT, with a display named: what the
# dialogue prints from its first prompt to its last when the run goes through.
WHOLE_DIALOGUE = re.compile(
    "po stisku klavesy enter oznacte soubor s popisem hradlove site\r\n"
    "zpracovavam soubor s hradly, muze to chvili trvat...\r\n\\d+\r\n"
    "\r\nvystup:\r\n00\r\n10\r\n10\r\n01\r\nstiskem klavesy enter ukoncite program\r\n")


def check_dialogue(root, examples, stdin, what):
    env = {name: value for name, value in os.environ.items()
           if name not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
    env["DISPLAY"] = ":99"
    done = subprocess.run([os.path.join(root, "usr", "bin", "gatesim")], input=stdin.encode(), capture_output=True,
                          cwd=examples, env=env, timeout=60)
    output = done.stdout.decode(errors="replace")
    check(done.returncode == 0 and WHOLE_DIALOGUE.fullmatch(output) and not done.stderr,
          "%s: exit %d, %r %r" % (what, done.returncode, output, done.stderr))


def read_compressed(path):
    """The text of a gzip file, or nothing where there is no such file."""
    if not os.path.isfile(path):
        return ""
    with gzip.open(path, "rt") as text:
        return text.read()


def read_page(page):
    done = run(["man", "--warnings", "-l", "-P", "cat", page], env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
    return done, re.sub(r".\x08", "", done.stdout)


work = tempfile.mkdtemp(prefix="gatesim-package-test-")
try:
    built = run([cpack, "--config", config, "-G", "DEB", "-B", os.path.join(work, "out")])
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    deb = os.path.join(work, "out", "gatesim_%s_%s.deb" % (version, architecture))
    desktop_deb = os.path.join(work, "out", "gatesim-desktop_%s_%s.deb" % (version, architecture))
    python_deb = os.path.join(work, "out", "python3-gatesim_%s_%s.deb" % (version, architecture))
    debs = [deb] + ([desktop_deb] if desktop else []) + ([python_deb] if python else [])
    made = sorted(name for name in os.listdir(os.path.join(work, "out")) if name.endswith(".deb"))
    if built.returncode != 0 or made != sorted(map(os.path.basename, debs)):
        print("cpack failed (exit %d), made %s:\n%s%s" % (built.returncode, made, built.stdout, built.stderr))
        sys.exit(1)
    check_lintian(debs)

    # The programs' package: the programs, their man pages and completions, the format's page, the
    # README and the pages of docs/, the examples; the dialog's package: its helper, out of the
    # PATH. No file in both.
    bin_files = {"usr/bin/" + program for program in programs}
    man_files = {"usr/share/man/man1/%s.1.gz" % program for program in programs} | {"usr/share/man/man5/gatesim.5.gz", "usr/share/man/man5/gatesim-test.5.gz"}
    completion_files = {"usr/share/bash-completion/completions/" + program for program in programs}
    example_root = os.path.join(source_root, "examples")
    example_files = {DOCS + "gatesim/examples/" + os.path.relpath(os.path.join(folder, name), example_root)
                     for folder, _, names in os.walk(example_root) for name in names}
    doc_files = {DOCS + "gatesim/" + name for name in ("copyright", "changelog.gz", "README.md.gz")}
    pages = sorted(name for name in os.listdir(os.path.join(source_root, "docs")) if name.endswith(".md"))
    doc_files |= {DOCS + "gatesim/docs/%s.gz" % name for name in pages}
    files = check_contents(deb, bin_files | man_files | completion_files | example_files | doc_files)
    desktop_files = check_contents(desktop_deb, DESKTOP_FILES) if desktop else set()
    if python:
        listed = run(["dpkg-deb", "-c", python_deb]).stdout
        modules = re.findall(r"\./(usr/lib/python3/dist-packages/gatesim\.cpython-[^ ]*\.so)$", listed, re.M)
        check(len(modules) == 1, "python3-gatesim holds no one module: %s" % listed)
        python_files = set(modules[:1]) | {"usr/lib/python3/dist-packages/gatesim.pyi"} | {
            DOCS + "python3-gatesim/" + name for name in ("copyright", "changelog.gz")}
        desktop_files |= check_contents(python_deb, python_files)

    root = os.path.join(work, "root")
    unpack([deb], root)
    full_root = os.path.join(work, "full-root")
    unpack(debs, full_root)
    check_compressed(full_root, files | desktop_files)
    bin_dir = os.path.join(root, "usr", "bin")

    # Every program answers --version from the unpacked root, the dialog's helper too.
    installed = sorted(os.listdir(bin_dir))
    for program in installed:
        done = run([os.path.join(bin_dir, program), "--version"])
        check(done.returncode == 0 and done.stdout == "%s %s\n" % (program, version),
              "%s --version: exit %d, %r %r" % (program, done.returncode, done.stdout, done.stderr))
    if desktop:
        done = run([os.path.join(full_root, HELPER), "--version"])
        check(done.returncode == 0 and done.stdout == "gatesim-choose %s\n" % version,
              "%s --version: exit %d, %r %r" % (HELPER, done.returncode, done.stdout, done.stderr))

    # The examples the package ships, run by its own programs; fa.txt reaches its sub-network file.
    examples = os.path.join(root, "usr", "share", "doc", "gatesim", "examples")
    for net, results in (("ha.txt", "00\n10\n10\n01\n"), ("fa.txt", "00\n10\n10\n01\n10\n01\n01\n11\n")):
        done = run([os.path.join(bin_dir, "gatesim"), net], cwd=examples)
        check(done.returncode == 0 and done.stdout == results and not done.stderr,
              "gatesim %s from the package: exit %d, %r %r" % (net, done.returncode, done.stdout, done.stderr))
    # The module from its package, under Debian's python3, runs the example the programs' package ships.
    if python:
        full_examples = os.path.join(full_root, DOCS, "gatesim", "examples")
        done = run(["/usr/bin/python3", os.path.join(full_examples, "python", "truth_table.py")],
                   env=dict(os.environ, PYTHONPATH=os.path.join(full_root, "usr/lib/python3/dist-packages")))
        check(done.returncode == 0 and done.stdout.split()[-5:] == ["1"] * 5 and len(done.stdout.splitlines()) == 9,
              "the Python example from the packages: exit %d, %r %r" % (done.returncode, done.stdout, done.stderr))
        fields = control_fields(python_deb)
        check("python3-numpy" in fields.get("Depends", "") and fields.get("Section") == "python",
              "python3-gatesim's Depends %r, Section %r" % (fields.get("Depends"), fields.get("Section")))
    if "gatesim-check" in installed:
        done = run([os.path.join(bin_dir, "gatesim-check"), "ha.txt", "fa.txt", "passes.txt"], cwd=examples)
        check(done.returncode == 0 and not done.stdout and not done.stderr,
              "gatesim-check on the package's examples: exit %d, %r %r" % (done.returncode, done.stdout, done.stderr))

    # Depends: the packages of the libraries each package's programs load, nothing for building,
    # and no GTK for the programs; the dialog's package goes with this very gatesim.
    fields = control_fields(deb)
    depends = package_names(fields.get("Depends", ""))
    check({"libc6", "libstdc++6", "libedit2"} <= depends, "Depends lacks the C and C++ libraries or libedit: %r" % depends)
    check(not any(name.endswith("-dev") or name.startswith("libgtk") or name in
                  ("cmake", "help2man", "yosys", "graphviz", "bash-completion", "gatesim-desktop") for name in depends),
          "gatesim's Depends names what building or an optional feature needs: %r" % depends)
    recommends = "graphviz, gatesim-desktop" if desktop else "graphviz"
    check(fields.get("Recommends") == recommends and fields.get("Suggests") == "yosys",
          "Recommends %r, Suggests %r" % (fields.get("Recommends"), fields.get("Suggests")))
    check_libraries(root, depends, sorted(bin_files))
    if desktop:
        desktop_fields = control_fields(desktop_deb)
        desktop_depends = package_names(desktop_fields.get("Depends", ""))
        check("gatesim (= %s)" % version in desktop_fields.get("Depends", "") and "libgtk-3-0" in desktop_depends,
              "gatesim-desktop's Depends: %r" % desktop_fields.get("Depends"))
        check(all(desktop_fields.get(field) == fields.get(field) for field in ("Section", "Priority", "Version")),
              "gatesim-desktop's Section, Priority or Version differ from gatesim's")
        check_libraries(full_root, desktop_depends, [HELPER])

    # With a display but without the dialog's package, the dialogue asks on the terminal, which
    # reads the path as the second line; with it, gatesim runs the helper from the helpers' folder:
    # a stand-in there, which names the file itself, shows that it is the one run.
    check_dialogue(root, examples, "\nha.txt\n\n\n", "the dialogue without gatesim-desktop")
    if desktop:
        stand_in = os.path.join(full_root, HELPER)
        with open(stand_in, "w") as script:
            script.write("#!/bin/sh\necho %s/ha.txt\n" % os.path.join(full_root, DOCS, "gatesim", "examples"))
        os.chmod(stand_in, stat.S_IRWXU)
        check_dialogue(full_root, examples, "\n\n\n", "the dialogue with gatesim-desktop's helper")

    # The changelog's latest entry is this version's; the README and the pages are whole.
    for package in ["gatesim"] + (["gatesim-desktop"] if desktop else []):
        changelog = read_compressed(os.path.join(full_root, DOCS, package, "changelog.gz"))
        check(changelog.startswith("gatesim (%s) " % version), "%s's changelog begins %r" % (package, changelog[:40]))
    for name in ["README.md"] + ["docs/" + page for page in pages]:
        with open(os.path.join(source_root, name)) as original:
            check(read_compressed(os.path.join(root, DOCS, "gatesim", name + ".gz")) == original.read(),
                  "%s.gz is not %s" % (name, name))

    # Man pages that man opens without a warning, and a completion for every program.
    for program in installed:
        page = os.path.join(root, "usr", "share", "man", "man1", program + ".1.gz")
        done, text = read_page(page)
        check(done.returncode == 0 and not done.stderr and re.search(r"^NAME\n +%s +- +\S" % re.escape(program), text, re.M)
              and "SYNOPSIS" in text and "--version" in text and "%s %s" % (program, version) in text
              and "gatesim(5)" in text,
              "man -l %s: exit %d\n%s%s" % (page, done.returncode, text[:600], done.stderr))
        completion = os.path.join(root, "usr", "share", "bash-completion", "completions", program)
        check(os.path.isfile(completion), "no bash completion " + completion)
    page = os.path.join(root, "usr", "share", "man", "man5", "gatesim.5.gz")
    done, text = read_page(page)
    sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
    check(done.returncode == 0 and not done.stderr and re.search(r"^NAME\n +gatesim +- +description +files", text, re.M)
          and {"DESCRIPTION", "ELEMENTS", "VECTOR FILES", "RESULT LINES", "SEE ALSO"} <= set(sections)
          and "gatesim %s" % version in text and "@" not in text,
          "man -l %s: exit %d, sections %s\n%s%s" % (page, done.returncode, sections, text[:600], done.stderr))
    page = os.path.join(root, "usr", "share", "man", "man5", "gatesim-test.5.gz")
    done, text = read_page(page)
    sections = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
    check(done.returncode == 0 and not done.stderr and re.search(r"^NAME\n +gatesim-test +- +test +tables", text, re.M)
          and {"DESCRIPTION", "HEADER", "VALUES", "EXIT STATUS", "SEE ALSO"} <= set(sections)
          and "gatesim %s" % version in text and "@" not in text,
          "man -l %s: exit %d, sections %s\n%s%s" % (page, done.returncode, sections, text[:600], done.stderr))
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL: " + failure)
print("%d passed, %d failed" % (checked - len(failures), len(failures)))
sys.exit(1 if failures else 0)
