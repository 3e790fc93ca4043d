#!/usr/bin/env python3
"""The Debian package as a user gets it: built by CPack from this build into a folder of its own,
unpacked into a root of its own, its programs run from there, its fields and man pages read.

  package_test.py CPACK CPACK_CONFIG VERSION MAN_PAGES PROGRAM...

MAN_PAGES is ON when the build wrote man pages. Skipped (77) where dpkg-deb, cpack, man or the man
pages are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

cpack, config, version, man_pages = sys.argv[1:5]
programs = sys.argv[5:]
failures = []
checked = 0


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


for tool in ("dpkg-deb", "man"):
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


work = tempfile.mkdtemp(prefix="gatesim-package-test-")
try:
    built = run([cpack, "--config", config, "-G", "DEB", "-B", os.path.join(work, "out")])
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    deb = os.path.join(work, "out", "gatesim_%s_%s.deb" % (version, architecture))
    if built.returncode != 0 or not os.path.exists(deb):
        print("cpack failed (exit %d):\n%s%s" % (built.returncode, built.stdout, built.stderr))
        sys.exit(1)
    root = os.path.join(work, "root")
    unpacked = run(["dpkg-deb", "-x", deb, root])
    if unpacked.returncode != 0:
        print("dpkg-deb -x failed:\n" + unpacked.stderr)
        sys.exit(1)
    bin_dir = os.path.join(root, "usr", "bin")

    # Every program answers --version from the unpacked root, gatesim-choose beside gatesim.
    installed = sorted(os.listdir(bin_dir))
    check(installed == sorted(programs), "usr/bin holds %s, not %s" % (installed, sorted(programs)))
    for program in installed:
        done = run([os.path.join(bin_dir, program), "--version"])
        check(done.returncode == 0 and done.stdout == "%s %s\n" % (program, version),
              "%s --version: exit %d, %r %r" % (program, done.returncode, done.stdout, done.stderr))

    # The examples the package ships, run by its own programs; fa.txt reaches its sub-network file.
    examples = os.path.join(root, "usr", "share", "doc", "gatesim", "examples")
    for net, results in (("ha.txt", "00\n10\n10\n01\n"), ("fa.txt", "00\n10\n10\n01\n10\n01\n01\n11\n")):
        done = run([os.path.join(bin_dir, "gatesim"), net], cwd=examples)
        check(done.returncode == 0 and done.stdout == results and not done.stderr,
              "gatesim %s from the package: exit %d, %r %r" % (net, done.returncode, done.stdout, done.stderr))
    if "gatesim-check" in installed:
        done = run([os.path.join(bin_dir, "gatesim-check"), "ha.txt", "fa.txt", "passes.txt"], cwd=examples)
        check(done.returncode == 0 and not done.stdout and not done.stderr,
              "gatesim-check on the package's examples: exit %d, %r %r" % (done.returncode, done.stdout, done.stderr))

    # Depends: the packages of the libraries the programs load themselves, and nothing for building.
    info = run(["dpkg-deb", "-I", deb]).stdout
    fields = dict(re.findall(r"^ ([A-Za-z-]+): (.*)$", info, re.M))
    depends = {re.split(r"[ (]", item.strip())[0] for item in fields.get("Depends", "").split(",") if item.strip()}
    check({"libc6", "libstdc++6", "libedit2"} <= depends, "Depends lacks the C and C++ libraries or libedit: %r" % depends)
    check(not any(name.endswith("-dev") or name in ("cmake", "help2man", "yosys", "graphviz", "bash-completion")
                  for name in depends), "Depends names what building or an optional feature needs: %r" % depends)
    check(fields.get("Recommends") == "graphviz" and fields.get("Suggests") == "yosys",
          "Recommends %r, Suggests %r" % (fields.get("Recommends"), fields.get("Suggests")))
    if shutil.which("readelf"):
        for program in installed:
            path = os.path.join(bin_dir, program)
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", run(["readelf", "-d", path]).stdout)
            resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", run(["ldd", path]).stdout, re.M))
            for library in needed:
                owner = ""
                if library in resolved:
                    real = os.path.realpath(resolved[library])
                    for candidate in (resolved[library], real, re.sub(r"^/usr/", "/", real), "/usr" + real):
                        found = run(["dpkg", "-S", candidate])
                        if found.returncode == 0:
                            owner = found.stdout.split(":")[0]
                            break
                check(owner in depends, "%s loads %s, of package %r, which Depends does not name" % (program, library, owner))

    # Man pages that man opens, and a completion for every program but the dialog's own.
    for program in installed:
        if program == "gatesim-choose":
            continue
        page = os.path.join(root, "usr", "share", "man", "man1", program + ".1.gz")
        done = run(["man", "-l", "-P", "cat", page], env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        text = re.sub(r".\x08", "", done.stdout)
        check(done.returncode == 0 and re.search(r"^NAME\n +%s +- +\S" % re.escape(program), text, re.M)
              and "SYNOPSIS" in text and "--version" in text and "%s %s" % (program, version) in text,
              "man -l %s: exit %d\n%s%s" % (page, done.returncode, text[:600], done.stderr))
        completion = os.path.join(root, "usr", "share", "bash-completion", "completions", program)
        check(os.path.isfile(completion), "no bash completion " + completion)
finally:
    shutil.rmtree(work, ignore_errors=True)

for failure in failures:
    print("FAIL: " + failure)
print("%d passed, %d failed" % (checked - len(failures), len(failures)))
sys.exit(1 if failures else 0)
