"""End-to-end runs of vastor-index on real directories: a board's areas
built into an index that a run of vastor then finds every file in, the
sample board's index, check and dump (also as JSON) of indexes written byte
by byte, and the bad inputs that must leave an old index as it was."""

import json
import os
import pty
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import download_record, index_bytes, new_board, program_env

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OLD = b"the old index, kept as it was"


def index_binary():
    path = os.environ.get("VASTOR_INDEX_BINARY", "")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError(f"VASTOR_INDEX_BINARY={path!r} does not name the vastor-index binary")
    return os.path.abspath(path)


def index_tool(args, cwd, stderr=subprocess.PIPE):
    return subprocess.run([index_binary()] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=stderr, env=program_env(),
                          timeout=harness.RUN_SECONDS)


def make_area(test, names):
    area = tempfile.mkdtemp(prefix="vastor-area-")
    test.addCleanup(shutil.rmtree, area, True)
    for name in names:
        with open(os.path.join(area, os.fsdecode(name)), "wb") as f:
            f.write(b"x")
    return area


class BuildAndRunTest(unittest.TestCase):
    def test_vastor_finds_every_file_of_the_built_index(self):
        # Wine shows a Linux name outside ASCII only in a UTF-8 locale (the
        # tests' is C), so the Windows build gets a fourth name of its own.
        odd = "na\u00efve.txt" if not harness.ON_WINDOWS else "na.i.ve.txt"
        one = make_area(self, ["1ST.ZIP", "!bang.txt", "A", "a-1.zip", "A.B", "Ab.Zip", "ab.ZIP",
                               "readme.txt", "B-.ZIP", "Z", "zz.top", "_x.zip", "~T.TXT",
                               "long name.txt", "toolong12.zip", odd, "x.abcd"])
        os.mkdir(os.path.join(one, "SUB"))
        os.mkfifo(os.path.join(one, "FIFO"))
        two = make_area(self, ["README.TXT", "two.dat"])
        os.symlink(os.path.join(two, "two.dat"), os.path.join(one, "LINK.TXT"))
        os.symlink("nowhere", os.path.join(one, "BROKEN.ZIP"))
        empty = make_area(self, [])
        board = new_board(self)
        built = index_tool(["build", one, two, empty], board.path)
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertEqual(built.stdout, b"")
        err = built.stderr.decode().splitlines()
        shown_odd = "na\\xc3\\xafve.txt" if not harness.ON_WINDOWS else odd
        skipped = [f"skipped: {one}/long name.txt: not an 8.3 name",
                   f"skipped: {one}/{shown_odd}: not an 8.3 name",
                   f"skipped: {one}/toolong12.zip: not an 8.3 name",
                   f"skipped: {one}/x.abcd: not an 8.3 name"]
        self.assertEqual(sorted(line for line in err if line.startswith("skipped: ")), skipped)
        self.assertEqual(err[-5:], [f"area 1 ({one}): 13 names indexed",
                                    f"area 2 ({two}): 1 name indexed",
                                    f"area 3 ({empty}): 0 names indexed",
                                    "4 names skipped (not 8.3 names), 2 duplicates left out",
                                    "PATHLIST.IDX: 14 records written"])
        self.assertEqual(board.names(), ["PATHLIST.IDX"])

        downloads = ["1ST.ZIP", "!bang.txt", "A", "a-1.zip", "A.B", "Ab.Zip", "readme.txt",
                     "B-.ZIP", "Z", "zz.top", "_x.zip", "~T.TXT", "README.TXT", "two.dat",
                     "LINK.TXT"]
        board.write("DOWNLOAD.TXT", b"".join(download_record(n, "SYSOP") for n in downloads))
        result = harness.run(board, ["--batch"], stdin=None)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("NOTFOUND.LST"), b"")
        self.assertEqual(board.read("DOWNLOAD.NEW").count(b"\r\n"), len(downloads))

        checked = index_tool(["check"], board.path)
        self.assertEqual((checked.returncode, checked.stdout),
                         (0, b"PATHLIST.IDX: 14 records, read by the run as meant\n"))

    def test_the_empty_index_a_run_leaves_is_replaced_without_force(self):
        area = make_area(self, ["GAME.ZIP"])
        board = new_board(self)
        board.write("DOWNLOAD.TXT", download_record("GAME.ZIP", "SYSOP"))
        missing = harness.run(board, ["--batch"], stdin=None)
        self.assertEqual(missing.status, 1, missing)
        self.assertEqual(board.read("PATHLIST.IDX"), b"")

        built = index_tool(["build", area], board.path)
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])
        result = harness.run(board, ["--batch"], stdin=None)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         harness.new_line("GAME.ZIP", "SYSOP"))

        # An index that holds something still takes --force.
        again = index_tool(["build", area], board.path)
        self.assertEqual((again.returncode, again.stderr),
                         (1, b"vastor-index: PATHLIST.IDX: exists already; --force replaces it\n"))

    @harness.linux_only
    def test_progress_on_a_terminal_only(self):
        area = make_area(self, [f"F{i:05}.ZIP" for i in range(2500)])
        board = new_board(self)
        master, slave = pty.openpty()
        try:
            built = index_tool(["build", area], board.path, stderr=slave)
            os.close(slave)
            slave = -1
            shown = b""
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                shown += data
        finally:
            os.close(master)
            if slave >= 0:
                os.close(slave)
        self.assertEqual(built.returncode, 0)
        self.assertIn(f"\rarea 1 ({area}): 1000 of 2500 names looked at".encode(), shown)
        self.assertIn(b"\r\x1b[K", shown)
        quiet = index_tool(["build", "--force", area], board.path)
        self.assertNotIn(b"\r", quiet.stderr)


class SampleBoardTest(unittest.TestCase):
    def test_sample_index_is_the_build_of_its_file_area(self):
        board = new_board(self)
        built = index_tool(["build", os.path.join(SOURCE, "examples", "files")], board.path)
        self.assertEqual(built.returncode, 0, built.stderr)
        with open(os.path.join(SOURCE, "examples", "board", "PATHLIST.IDX"), "rb") as f:
            self.assertEqual(board.read("PATHLIST.IDX"), f.read())
        checked = index_tool(["check"], os.path.join(SOURCE, "examples", "board"))
        self.assertEqual(checked.returncode, 0, checked.stdout)


class CheckAndDumpTest(unittest.TestCase):
    def test_check_names_the_faults_and_the_status_tells(self):
        board = new_board(self)
        # AC.ZIP before AB.ZIP: the early stop hides AB.ZIP.
        board.write("good.idx", index_bytes(["1ST.ZIP", "AB.ZIP", "AC.ZIP", "B.ZIP"]))
        board.write("BAD.IDX", index_bytes(["AC.ZIP", "AB.ZIP", "B\x1b.ZIP"],
                                           starts=[0, 2] + [3] * 24))
        good = index_tool(["check", "GOOD.IDX"], board.path)
        self.assertEqual((good.returncode, good.stdout),
                         (0, b"GOOD.IDX: 4 records, read by the run as meant\n"))
        bad = index_tool(["check", "BAD.IDX"], board.path)
        self.assertEqual(bad.returncode, 1)
        self.assertEqual(bad.stdout,
                         b"record 1 (AB.ZIP): the scan stops at record 0 (AC.ZIP) and never "
                         b"reaches it: C lies above B\n"
                         b"BAD.IDX: 1 problem\n")

    def test_dump_json_reads_back_and_no_control_byte_is_printed(self):
        board = new_board(self)
        names = ["\x1b[2J", "AB.ZIP", ("Z\x07", "\x7f")]
        board.write("PATHLIST.IDX", index_bytes(names, starts=[1] * 25 + [2]))
        dumped = index_tool(["dump", "--json"], board.path)
        self.assertEqual(dumped.returncode, 0, dumped.stderr)
        document = json.loads(dumped.stdout)
        self.assertEqual(document["count"], 3)
        self.assertEqual(document["length"], 128 + 13 * 3)
        self.assertEqual(document["letterStarts"], {chr(65 + k): 1 if k < 25 else 2
                                                    for k in range(26)})
        self.assertEqual([(r["number"], r["name"].encode("latin-1"), r["area"])
                          for r in document["records"]],
                         [(0, b"\x1b[2J.", 0), (1, b"AB.ZIP", 1), (2, b"Z\x07.\x7f", 2)])
        for args in (["dump"], ["dump", "--json"], ["check"]):
            with self.subTest(args=args):
                out = index_tool(args, board.path).stdout
                self.assertFalse(any(b < 32 and b != 10 or b >= 127 for b in out), out)
        self.assertIn(b"\\x1b[2J.", index_tool(["dump"], board.path).stdout)


class BadInputTest(unittest.TestCase):
    def test_each_bad_input_is_one_line_and_the_old_index_stays(self):
        area = make_area(self, ["A.ZIP"])
        cases = [
            (["build", "--force", "/nonexistent/area"],
             "vastor-index: /nonexistent/area: No such file or directory\n", 1),
            (["build", "--force", os.path.join(area, "A.ZIP")],
             f"vastor-index: {area}/A.ZIP: Not a directory\n", 1),
            (["build", "-o", area, area], f"vastor-index: {area}: Is a directory\n", 1),
            (["build", "-o", "/dev/null", area], "vastor-index: /dev/null: not a regular file\n", 1,
             "a Linux device"),
            # Nothing can be created in /proc, not even by root.
            (["build", "-o", "/proc/PATHLIST.IDX", area], None, 1),
            (["build", area], "vastor-index: PATHLIST.IDX: exists already; --force replaces it\n", 1),
            (["check", "/proc"], "vastor-index: /proc: Is a directory\n", 2),
            (["dump", "/dev/zero"], "vastor-index: /dev/zero: not a regular file\n", 2,
             "a Linux device"),
            (["check", "NOPE.IDX"], "vastor-index: NOPE.IDX: No such file or directory\n", 2),
        ]
        for args, message, status, *linux_only in cases:
            if linux_only and harness.ON_WINDOWS:
                continue
            with self.subTest(args=args):
                board = new_board(self)
                board.write("PATHLIST.IDX", OLD)
                result = index_tool(args, board.path)
                self.assertEqual(result.returncode, status, result)
                self.assertEqual(result.stdout, b"")
                if message is None:
                    self.assertRegex(result.stderr.decode(),
                                     r"\Avastor-index: /proc/PATHLIST.IDX: cannot create a new "
                                     r"file beside it: [^\n]+\n\Z")
                else:
                    self.assertEqual(result.stderr.decode(), message)
                self.assertEqual(board.snapshot(), {"PATHLIST.IDX": OLD})

    def mount_tmpfs(self, options):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        mount_point = tempfile.mkdtemp(prefix="vastor-index-mount-")
        self.addCleanup(os.rmdir, mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", mount_point],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"mount -t tmpfs was refused: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", mount_point])
        return mount_point

    def test_full_disk_and_read_only_directory_keep_the_old_index(self):
        area = make_area(self, [f"F{i:05}.ZIP" for i in range(5000)])  # a 65,128-byte index
        full = self.mount_tmpfs("size=1m")
        with open(os.path.join(full, "PATHLIST.IDX"), "wb") as f:
            f.write(OLD)
        harness.fill_disk(full, 4 * 4096)
        result = index_tool(["build", "--force", "-o", os.path.join(full, "PATHLIST.IDX"), area],
                            full)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f"vastor-index: {full}/PATHLIST.IDX: No space left on device\n"))
        self.assertEqual(sorted(os.listdir(full)), ["FILLER", "PATHLIST.IDX"])
        with open(os.path.join(full, "PATHLIST.IDX"), "rb") as f:
            self.assertEqual(f.read(), OLD)

        if harness.ON_WINDOWS:
            return  # Wine reports a read-only mount as refused access, not as EROFS
        read_only = self.mount_tmpfs("ro,size=64k")
        result = index_tool(["build", "-o", os.path.join(read_only, "PATHLIST.IDX"), area],
                            read_only)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f"vastor-index: {read_only}/PATHLIST.IDX: cannot create a new file "
                             f"beside it: Read-only file system\n"))
        self.assertEqual(os.listdir(read_only), [])

    def test_usage_errors_and_the_programs_own_arguments(self):
        board = new_board(self)
        for args in ([], ["build"], ["frob"], ["check", "a", "b"]):
            with self.subTest(args=args):
                result = index_tool(args, board.path)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"Usage: vastor-index build [-o FILE] [--force] DIR...\n",
                              result.stderr)
        version = index_tool(["--version"], board.path)
        self.assertRegex(version.stdout,
                         rb"\Avastor-index 0\.9b \(package \d+\.\d+(\.\d+)?\)\n\Z")
        helped = index_tool(["--help"], board.path)
        self.assertEqual(helped.returncode, 0)
        self.assertIn(b"check  lists everything", helped.stdout)
        self.assertEqual(board.names(), [])


if __name__ == "__main__":
    unittest.main()
