"""Whole runs on seeded random boards, compared byte for byte with the runs of
an independent reading of the same rules: the benchmark's floor
(shared/bench/floor.c beside the repository, built here with cc), whose
DOWNLOAD.NEW, NOTFOUND.LST and redirected standard output are a correct run's
on boards without failures. The boards mix the roads of a scan: names found
by containment and by equality, in lower case, below A and above Z, empty
buckets, early stops, progress texts too long for one row, fields in quotes
with commas, tabs and bytes above 127, and an additional list."""

import os
import random
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import download_record, index_bytes, new_board, run

REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FLOOR_SOURCE = os.path.join(REPOSITORY, "..", "shared", "bench", "floor.c")

SEEDS = range(1, 7)
BASE_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_!"
FIRST_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 3 + "0123456789_!"


def display(name):
    base, _, extension = name.partition(".")
    return base.rstrip(" ") + "." + extension.rstrip(" ")


def random_entry(rng):
    base = rng.choice(FIRST_CHARACTERS) + "".join(
        rng.choice(BASE_CHARACTERS) for _ in range(rng.randrange(0, 8)))
    extension = "".join(rng.choice(BASE_CHARACTERS) for _ in range(rng.randrange(0, 4)))
    # An index may hold names in lower case; they never match a name with letters.
    return (base.lower() if rng.random() < 0.05 else base) + "." + extension


def random_who(rng):
    words = ["ANN", "BOB", "DOE, JOHN", "MARY ROE", "Zoe", "X" * rng.randrange(20, 45),
             "TAB\tHERE", "caf\xe9 \xc9T\xc9", ""]
    return rng.choice(words)


def download_name(rng, entries, listed):
    """Field 5 of a record: what the index or the list holds, part of it, or not."""
    roll = rng.random()
    if roll < 0.35:
        name = display(rng.choice(entries))
    elif roll < 0.45:
        name = display(rng.choice(entries)).lower()
    elif roll < 0.55:
        whole = display(rng.choice(entries))
        name = whole[:rng.randrange(1, len(whole) + 1)]  # found by containment
    elif roll < 0.65 and listed:
        name = rng.choice(listed).strip(" ")
    elif roll < 0.7:
        name = "LONG" + "N" * rng.randrange(30, 50) + ".ZIP"  # no room beside the status
    else:
        name = display(random_entry(rng))
    padding = rng.choice(["", "", " ", "  "])
    return padding + name + rng.choice(["", "", " "])


def random_record(rng, entries, listed):
    name = download_name(rng, entries, listed)
    who = random_who(rng)
    if rng.random() < 0.3 and "," not in who and "\t" not in who:
        # Bare fields; a bare name keeps the blanks around it for the trim.
        fields = ["01-02-93", "10:00", who, "X", name, "123", "Z", "2400"]
        return ",".join(fields).encode("latin-1") + b"\r\n"
    return download_record(name, who, size=str(rng.randrange(1, 10**6)))


def random_board(test, seed):
    """A board and the command tail to run it with."""
    rng = random.Random(seed)
    entries = sorted({random_entry(rng) for _ in range(rng.randrange(60, 400))},
                     key=lambda entry: display(entry).encode("latin-1"))
    listed = []
    if seed % 2:
        listed = [display(random_entry(rng)) for _ in range(rng.randrange(5, 40))]
        listed += [rng.choice(listed).lower(), rng.choice(listed) + " "]
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes(entries))
    records = [random_record(rng, entries, listed) for _ in range(rng.randrange(150, 400))]
    board.write("DOWNLOAD.TXT", b"".join(records))
    if not listed:
        return board, []
    board.write("EXTRA.LST", "\r\n".join(listed).encode("latin-1"))
    return board, ["extra.lst"]


def without_banner(test, out):
    line_end = out.find(b"\r\n")
    test.assertGreater(line_end, 0, out[:200])
    test.assertTrue(out.startswith(b"Vastor v.9b"), out[:200])
    return out[line_end + 2:]


class RandomBoardsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(os.path.dirname(FLOOR_SOURCE)):
            raise unittest.SkipTest(
                f"no shared folder beside the repository ({os.path.dirname(FLOOR_SOURCE)}): "
                "the floor to compare with is not there")
        cls.tools = tempfile.mkdtemp(prefix="vastor-floor-")
        cls.floor = os.path.join(cls.tools, "floor")
        subprocess.run(["cc", "-O2", "-o", cls.floor, FLOOR_SOURCE], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tools, ignore_errors=True)

    def run_floor(self, board, tail):
        result = subprocess.run([self.floor] + tail, cwd=board.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=harness.RUN_SECONDS)
        self.assertEqual(result.returncode, 0, result.stderr)
        outputs = {name: board.read(name) for name in ("DOWNLOAD.NEW", "NOTFOUND.LST")}
        for name in outputs:
            os.unlink(board.file(name))
        return result.stdout, outputs

    def test_whole_runs_give_the_floors_bytes(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                board, tail = random_board(self, seed)
                floor_out, floor_files = self.run_floor(board, tail)
                result = run(board, ["--batch"] + tail, stdin=None)
                self.assertEqual(result.status, 0, result.out[-300:])
                for name, expected in floor_files.items():
                    self.assertEqual(board.read(name), expected, name)
                self.assertEqual(without_banner(self, result.out),
                                 without_banner(self, floor_out))
                # The board took the roads it was made for.
                self.assertIn(b"*** MATCH! ***", result.out)
                self.assertIn(b"Not found             \r\n", result.out)
                self.assertNotEqual(floor_files["NOTFOUND.LST"], b"")
                if tail:
                    self.assertIn(b"   Checking EXTRA.LST for ", result.out)


if __name__ == "__main__":
    unittest.main()
