"""The Windows build, run under Wine, against the Linux build on the same
boards: standard output, standard error, the exit status and every file of
the board afterwards are compared byte for byte. VASTOR_BINARY and
VASTOR_INDEX_BINARY name the programs under test, VASTOR_LINUX_BINARY and
VASTOR_LINUX_INDEX_BINARY the Linux build's; without the latter the suite is
skipped (the Linux build has nothing to be compared with)."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import test_random_boards
from harness import download_record, index_bytes, new_board, run

REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SAMPLE = os.path.join(REPOSITORY, "examples", "board")


def linux_programs():
    programs = (os.environ.get("VASTOR_LINUX_BINARY", ""),
                os.environ.get("VASTOR_LINUX_INDEX_BINARY", ""))
    if not all(programs):
        raise unittest.SkipTest("no Linux build named to compare with (VASTOR_LINUX_BINARY)")
    for program in programs:
        if not os.access(program, os.X_OK):
            raise AssertionError(f"{program!r} is not an executable file")
    return programs


def restore(board, files):
    """Puts the board back as it was before a run: the same files, no other."""
    shutil.rmtree(board.path)
    os.mkdir(board.path)
    for name, data in files.items():
        board.write(name, data)


class SameAsLinuxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.linux, cls.linux_index = linux_programs()

    def assert_same_runs(self, board, args, stdin=b"", env=None):
        """Runs both builds, one after the other, in the same folder holding
        the same files (the messages name the folder), and compares
        everything they left."""
        before = board.snapshot()
        linux = run(board, args, stdin=stdin, env=env, program=self.linux)
        linux_files = board.snapshot()
        restore(board, before)
        windows = run(board, args, stdin=stdin, env=env)
        self.assertEqual(windows.out, linux.out)
        self.assertEqual(windows.err, linux.err)
        self.assertEqual(windows.status, linux.status)
        self.assertEqual(board.snapshot(), linux_files)
        return windows

    def test_the_sample_board(self):
        sample = {}
        for name in os.listdir(SAMPLE):
            with open(os.path.join(SAMPLE, name), "rb") as f:
                sample[name] = f.read()
        cases = [
            (["--batch", "EXTRA.LST"], None),
            (["extra.lst"], b"xn\r" * 5),
            (["extra.lst"], b"xn\r" * 3 + b"xy\r"),
            (["--batch"], None),
            (["--summary", "--batch", "EXTRA.LST"], None),
            (["/?"], b""),
            (["--version"], b""),
        ]
        for args, stdin in cases:
            with self.subTest(args=args, stdin=stdin):
                board = new_board(self)
                restore(board, sample)
                self.assert_same_runs(board, args, stdin)

    def test_random_boards(self):
        for seed in test_random_boards.SEEDS:
            with self.subTest(seed=seed):
                board, tail = test_random_boards.random_board(self, seed)
                result = self.assert_same_runs(board, ["--batch"] + tail, stdin=None)
                self.assertEqual(result.status, 0)
                # Polls that take keys from a redirected input, and the question.
                board, tail = test_random_boards.random_board(self, seed)
                self.assert_same_runs(board, tail, stdin=b"xn\r" * 40 + b"x\r\ry\r")

    def test_failures_and_other_ends(self):
        index = index_bytes(["GAME.ZIP", "PKZ110.EXE"])
        records = download_record("pkz110.exe", "JOHN DOE") + download_record("x.zip", "ANN")
        cases = [
            ("missing index", {"DOWNLOAD.TXT": records}, []),
            ("empty index", {"PATHLIST.IDX": b"", "DOWNLOAD.TXT": records}, []),
            ("missing download list", {"PATHLIST.IDX": index}, []),
            ("missing list", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["NOPE.LST"]),
            ("list in a missing directory", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records},
             ["NODIR\\X.LST"]),
            ("wildcard", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["LIST*.TXT"]),
            ("colon", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["LIST:"]),
            ("another drive", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["D:X.LST"]),
            ("keyboard device", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["KYBD:"]),
            ("screen device", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["SCRN:"]),
            ("serial device", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["COM1:"]),
            ("pipe device", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["PIPE:"]),
            ("list is DOWNLOAD.NEW", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records,
                                      "DOWNLOAD.NEW": b"old\r\n"}, ["download.new"]),
            ("list is the download list", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records},
             ["DOWNLOAD.TXT"]),
            ("empty line at the end", {"PATHLIST.IDX": index,
                                       "DOWNLOAD.TXT": records + b"\r\n"}, []),
            ("names in lower case", {"pathlist.idx": index, "download.txt": records,
                                     "download.new": b"old"}, ["--batch"]),
            ("Unix line ends", {"PATHLIST.IDX": index,
                                "DOWNLOAD.TXT": records.replace(b"\r\n", b"\n")}, []),
            ("unknown option", {"PATHLIST.IDX": index, "DOWNLOAD.TXT": records}, ["--frobnicate"]),
        ]
        for name, files, args in cases:
            with self.subTest(name):
                board = new_board(self)
                for file_name, data in files.items():
                    board.write(file_name, data)
                self.assert_same_runs(board, args, stdin=b"xn\r" * 6)

    def test_no87_and_a_quiet_end(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        board.write("DOWNLOAD.TXT", download_record("A.ZIP", "X") * 3)
        self.assert_same_runs(board, [], stdin=b"x", env={"NO87": "  no coprocessor"})
        self.assert_same_runs(board, [], stdin=b"")


    def test_the_index_tool(self):
        area = tempfile.mkdtemp(prefix="vastor-area-")
        self.addCleanup(shutil.rmtree, area, True)
        for name in ["1ST.ZIP", "a-1.zip", "Ab.Zip", "readme.txt", "Z", "zz.top", "long name.txt",
                     "toolong12.zip", "x.abcd", "GAME.ZIP", "game.zip.bak"]:
            with open(os.path.join(area, name), "wb") as f:
                f.write(b"x")
        commands = [["build", area], ["check"], ["dump"], ["dump", "--json"],
                    ["build", area], ["build", "--force", area, area], ["check", "NOPE.IDX"],
                    ["--version"], ["frobnicate"]]
        board = new_board(self)
        for args in commands:
            with self.subTest(args=args):
                before = board.snapshot()
                results = []
                for program in (self.linux_index, os.environ["VASTOR_INDEX_BINARY"]):
                    restore(board, before)
                    done = subprocess.run([program] + args, cwd=board.path,
                                          stdin=subprocess.DEVNULL, capture_output=True,
                                          env=harness.program_env(), timeout=harness.RUN_SECONDS)
                    results.append((done.returncode, done.stdout, done.stderr, board.snapshot()))
                self.assertEqual(results[1], results[0])
        self.assertIn("PATHLIST.IDX", board.names())


if __name__ == "__main__":
    unittest.main()
