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


def run_engine(jobs):
    done = subprocess.run([NODE, RUNNER, ENGINE, API], input=json.dumps(jobs).encode(), capture_output=True,
                          timeout=600)
    if done.returncode != 0:
        raise AssertionError(done.stderr.decode(errors="replace"))
    return json.loads(done.stdout)


def gatesim(folder, top, vectors):
    return subprocess.run([GATESIM, "-q", os.path.join(folder, top), vectors], capture_output=True, timeout=120)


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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
