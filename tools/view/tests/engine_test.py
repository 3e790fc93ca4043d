"""gatesim-view's WebAssembly engine under node, held against gatesim byte for byte: the examples,
the fixtures and random nets with sub-networks, short vector lines and wires that keep their values.

engine_test.py NODE ENGINE_JS API_JS GATESIM REPO"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tests", "support"))
from random_nets import random_net  # noqa: E402

NODE, ENGINE, API, GATESIM, REPO = sys.argv[1:6]
RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_engine.js")
CIRCUITS = os.path.join(os.path.dirname(os.path.abspath(REPO)), "shared", "circuits")


def run_engine(jobs):
    done = subprocess.run([NODE, RUNNER, ENGINE, API], input=json.dumps(jobs).encode(), capture_output=True,
                          timeout=600)
    if done.returncode != 0:
        raise AssertionError(done.stderr.decode(errors="replace"))
    return json.loads(done.stdout)


def gatesim(folder, top, vectors):
    return subprocess.run([GATESIM, "-q", os.path.join(folder, top), vectors], capture_output=True, timeout=120)


def top_wires_unknown(vcd):
    """The names of the top scope's wires that are x after each vector of a VCD that gatesim wrote."""
    names, values, steps = {}, {}, []
    depth = 0
    with open(vcd) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "$scope":
                depth += 1
            elif words[0] == "$upscope":
                depth -= 1
            elif words[0] == "$var" and depth == 1:
                names[words[3]] = words[4]
            elif words[0].startswith("#") and words[0] != "#0":
                steps.append({n for i, n in names.items() if values.get(i) == "x"})
            elif words[0][0] in "01x" and len(words) == 1:
                values[words[0][1:]] = words[0][0]
    steps.append({n for i, n in names.items() if values.get(i) == "x"})
    return steps


class EngineAgainstGatesim(unittest.TestCase):
    def compare(self, cases):
        """cases: (folder, top, vectors); every file of folder is given to the engine."""
        answers = run_engine([{"folder": f, "top": t, "vectors": v} for f, t, v in cases])
        for (folder, top, vectors), answer in zip(cases, answers):
            with self.subTest(net=os.path.join(folder, top)):
                expected = gatesim(folder, top, vectors)
                loads = expected.returncode == 0
                self.assertEqual(answer["error"] is None and not answer["failures"], loads,
                                 (answer, expected.stderr.decode(errors="replace")))
                if not loads:
                    continue
                self.assertEqual(answer["results"].encode("utf-8", "surrogateescape"), expected.stdout)
                self.assertEqual(answer["lines"], expected.stdout.decode().split("\n")[:-1])
                self.compared.append(answer["resetsAll"])

    def setUp(self):
        self.compared = []

    def test_examples_and_fixtures(self):
        cases = []
        for folder in [os.path.join(REPO, "examples"), os.path.join(REPO, "tests", "fixtures"),
                       os.path.join(REPO, "tests", "fixtures", "hints")]:
            for name in sorted(os.listdir(folder)):
                vectors = os.path.join(folder, name + ".in")
                if name.endswith(".txt") and os.path.isfile(vectors):
                    cases.append((folder, name, vectors))
        self.assertGreater(len(cases), 8)
        self.compare(cases)

    @unittest.skipUnless(os.path.isdir(CIRCUITS), "no public circuits at " + CIRCUITS)
    def test_public_circuits(self):
        importer = os.path.join(os.path.dirname(GATESIM), "gatesim-import")
        with tempfile.TemporaryDirectory() as work:
            cases = []
            for family, ending in (("iscas85", ".bench"), ("epfl", ".blif")):
                folder = os.path.join(CIRCUITS, family)
                for name in sorted(os.listdir(folder)):
                    if not name.endswith(ending):
                        continue
                    top = name[:-len(ending)] + ".txt"
                    subprocess.run([importer, "-q", "-o", os.path.join(work, top), "--vectors", "300",
                                    os.path.join(folder, name)], check=True, timeout=300)
                    cases.append((work, top, os.path.join(work, top + ".in")))
            self.assertGreater(len(cases), 10)
            self.compare(cases)

    def test_missing_and_circular_sub_networks_fail_as_in_gatesim(self):
        folder = os.path.join(REPO, "tests", "fixtures")
        answers = run_engine([{"folder": folder, "top": "subnet_missing.txt", "vectors": None},
                              {"folder": folder, "top": "circular_subnet_bad.txt", "vectors": None}])
        self.assertIn("nothere.txt", answers[0]["failures"][0])
        self.assertIn("ECircularSubNet", answers[1]["failures"][0])

    def test_random_nets(self):
        rng = random.Random(20270103)
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        cases = []
        for n in range(60):
            folder = os.path.join(root, str(n))
            os.mkdir(folder)
            # Without </net> the wires keep their values from one vector to the next.
            path, inputs = random_net(folder, rng, ends=n % 3 != 0)
            lines = []
            for _ in range(rng.randint(1, 30)):
                length = rng.choice([inputs, inputs, rng.randint(0, inputs + 2)])
                line = "".join(rng.choice("0011x") for _ in range(length))
                lines.append(line + rng.choice(["\n", "\n", "\r\n"]))
            vectors = path + ".in"
            with open(vectors, "w", newline="") as f:
                f.write("".join(lines))
            cases.append((folder, os.path.basename(path), vectors))
        self.compare(cases)
        self.assertEqual(len(self.compared), len(cases))
        self.assertIn(False, self.compared)

    def test_why_from_the_values_a_net_holds(self):
        """held_toggle.txt keeps its wires' values: each vector flips which of held.txt's cq and dq
        it leaves unknown. The explanation of a row is that of the values gatesim's run holds there:
        the first and third rows as gatesim-check settles the line afresh, the second through the
        wire gatesim's own run leaves unknown at its second line."""
        folder = os.path.join(REPO, "tools", "tests", "fixtures", "check", "explain")
        vectors = os.path.join(folder, "held.txt.in")
        answer = run_engine([{"folder": folder, "top": "held.txt", "vectors": vectors, "explain": True}])[0]
        self.assertFalse(answer["resetsAll"])
        fresh = subprocess.run([os.path.join(os.path.dirname(GATESIM), "gatesim-check"), "--explain", "1", "held.txt"],
                               cwd=folder, capture_output=True, timeout=120).stdout.decode()
        explained = answer["explained"]
        self.assertEqual(len(explained), 3)
        self.assertEqual(explained[0], fresh)
        self.assertEqual(explained[2], fresh)
        self.assertNotEqual(explained[1], fresh)
        with tempfile.TemporaryDirectory() as work:
            vcd = os.path.join(work, "held.vcd")
            subprocess.run([GATESIM, "-q", os.path.join(folder, "held.txt"), vectors, "--vcd", vcd, "--vcd-wires"],
                           capture_output=True, timeout=120, check=True)
            unknown = top_wires_unknown(vcd)
        for row, text in enumerate(explained):
            waited = [name for name in ("cq", "dq") if f"its input '{name}' stayed unknown" in text]
            self.assertEqual(waited, [name for name in ("cq", "dq") if name in unknown[row]], (row + 1, text))

    def test_random_tables(self):
        """Tables that gatesim wrote from a run, some expected values then changed: the page's
        failure lines and counts are gatesim --test's, and each row set alone gives the result
        line of its vector, a net whose wires keep their values played from the first row."""
        rng = random.Random(20270104)
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        jobs = []
        for n in range(30):
            folder = os.path.join(root, str(n))
            os.mkdir(folder)
            path, inputs = random_net(folder, rng, ends=n % 3 != 0)
            with open(path + ".in", "w") as f:
                for _ in range(rng.randint(1, 20)):
                    length = rng.choice([inputs, inputs, rng.randint(0, inputs)])
                    f.write("".join(rng.choice("01") for _ in range(length)) + "\n")
            made = subprocess.run([GATESIM, "-q", path, path + ".in", "--format", "test"], capture_output=True,
                                  timeout=120, check=True).stdout.decode().split("\n")
            header = next(k for k, line in enumerate(made) if line and not line.startswith("#"))
            for k in range(header + 1, len(made)):
                if made[k] and rng.random() < 0.4:
                    given, expected = made[k].split("|")
                    values = expected.split()
                    values[rng.randrange(len(values))] = rng.choice("012x")
                    made[k] = given + "| " + " ".join(values)
            table = os.path.join(folder, "net.test")
            with open(table, "w") as f:
                f.write("\n".join(made))
            jobs.append({"folder": folder, "top": "net.txt", "vectors": path + ".in", "table": table,
                         "told": "net.test"})
        answers = run_engine(jobs)
        failing = 0
        for job, answer in zip(jobs, answers):
            with self.subTest(net=job["folder"]):
                told = subprocess.run([GATESIM, "-q", "net.txt", "--test", "net.test"], cwd=job["folder"],
                                      capture_output=True, timeout=120)
                lines = told.stdout.decode().split("\n")[:-1]
                table = answer["table"]
                self.assertEqual(table["error"], "")
                self.assertEqual([r["message"] for r in table["rows"] if r["failed"]], lines[:-1])
                self.assertEqual(f"{table['passed']} passed, {table['failed']} failed", lines[-1])
                self.assertEqual(told.returncode, 3 if table["failed"] else 0)
                self.assertEqual(answer["tableLines"], answer["lines"])
                failing += table["failed"]
        self.assertGreater(failing, 10)

    def test_a_fault_of_a_table_after_rows(self):
        """The rows before a fault stand, and the fault is gatesim's own message."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in ["fa.txt", "ha.txt"]:
            shutil.copy(os.path.join(REPO, "examples", name), folder)
        with open(os.path.join(folder, "fa.test"), "w") as f:
            f.write("x y cin | cout\n1 1 0 | 0\n0 0 0 | 0\n1 1 | 1\n")
        answer = run_engine([{"folder": folder, "top": "fa.txt", "table": os.path.join(folder, "fa.test"),
                              "told": "fa.test"}])[0]["table"]
        told = subprocess.run([GATESIM, "-q", "fa.txt", "--test", "fa.test"], cwd=folder, capture_output=True,
                              timeout=120)
        self.assertEqual(told.returncode, 1)
        self.assertEqual("gatesim: error: " + answer["error"] + "\n", told.stderr.decode())
        # The rows before it as gatesim tells them in the table without the faulty line.
        with open(os.path.join(folder, "fa.test"), "w") as f:
            f.write("x y cin | cout\n1 1 0 | 0\n0 0 0 | 0\n")
        before = subprocess.run([GATESIM, "-q", "fa.txt", "--test", "fa.test"], cwd=folder, capture_output=True,
                                timeout=120).stdout.decode().split("\n")[:-1]
        self.assertEqual([r["message"] for r in answer["rows"] if r["failed"]], before[:-1])
        self.assertEqual(f"{answer['passed']} passed, {answer['failed']} failed", before[-1])
        self.assertEqual((answer["passed"], answer["failed"]), (1, 1))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
