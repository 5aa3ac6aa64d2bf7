"""End-to-end runs on boards where DOWNLOAD.NEW or NOTFOUND.LST is not the
run's own file: a link to some other file, a FIFO, a file of another user,
or one of the files the run reads. Each is refused before a byte is
written, and what it leads to stays as it was. A run as root in a board
directory that others can write is what these stand for."""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

import harness
from harness import MAIN_NEW, MAIN_NOT_FOUND, REPORT, main_board, run

OTHER_USER = 65534  # nobody
SECRET = b"root's own file\r\n"


def refusal(test, result, name):
    """The text of the run's one failure report, which standard error tells
    of by the file's name."""
    test.assertEqual(result.status, 1, result)
    reports = list(REPORT.finditer(result.out))
    test.assertEqual(len(reports), 1, result.out)
    test.assertIn(b"vastor: " + name.encode() + b": ", result.err)
    return reports[0]["text"]


def state_of(path):
    """What a planted file is: its kind, owner, mode and bytes."""
    status = os.lstat(path)
    data = None
    if stat.S_ISREG(status.st_mode):
        with open(path, "rb") as f:
            data = f.read()
    return (stat.S_IFMT(status.st_mode), status.st_uid, stat.S_IMODE(status.st_mode),
            status.st_nlink, data)


class PlantedOutputTest(unittest.TestCase):
    """Somebody who may write the board directory plants the output first."""

    def setUp(self):
        self.board = main_board(self)
        os.chmod(self.board.path, 0o777)
        # A file only root may read or write, outside the board.
        self.elsewhere = tempfile.mkdtemp(prefix="vastor-elsewhere-")
        self.addCleanup(shutil.rmtree, self.elsewhere, True)
        self.target = os.path.join(self.elsewhere, "ROOTONLY")
        with open(self.target, "wb") as f:
            f.write(SECRET)
        os.chmod(self.target, 0o600)

    def plant_symlink(self, path):
        os.symlink(self.target, path)
        return [self.target]

    def plant_dangling_symlink(self, path):
        missing = os.path.join(self.elsewhere, "MADE")
        os.symlink(missing, path)
        return [self.target, missing]

    def plant_hard_link(self, path):
        os.link(self.target, path)
        return [self.target]

    def plant_fifo_nobody_reads(self, path):
        os.mkfifo(path)
        return [path]

    def plant_fifo_held_open(self, path):
        # Held open for reading and writing and never read: a write would
        # wait for good once the FIFO is full, and the holder gets the records.
        os.mkfifo(path)
        self.fifo = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, self.fifo)
        return [path]

    def plant_other_users_file(self, path):
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        with open(path, "wb") as f:
            f.write(b"planted by nobody\r\n")
        os.chmod(path, 0o666)
        os.chown(path, OTHER_USER, OTHER_USER)
        return [path]

    PLANTS = ("symlink", "dangling_symlink", "hard_link", "fifo_nobody_reads",
              "fifo_held_open", "other_users_file")

    def test_each_planted_output_is_refused_and_left_as_it_was(self):
        # NOTFOUND.LST planted in lower case: it is found whatever its case.
        for output in ("DOWNLOAD.NEW", "notfound.lst"):
            for plant in self.PLANTS:
                with self.subTest(output=output, plant=plant):
                    self.setUp()
                    board = self.board
                    path = board.file(output)
                    watched = getattr(self, "plant_" + plant)(path)
                    before = {p: state_of(p) if os.path.lexists(p) else None for p in watched}
                    planted = state_of(path)
                    listing = board.read("DOWNLOAD.TXT")
                    result = run(board, ["--batch"], stdin=None)
                    self.assertEqual(refusal(self, result, output.upper()),
                                     b"Path/File access error")
                    after = {p: state_of(p) if os.path.lexists(p) else None for p in watched}
                    self.assertEqual(after, before)
                    self.assertEqual(state_of(path), planted)
                    self.assertEqual(board.read("DOWNLOAD.TXT"), listing)
                    if plant == "fifo_held_open":
                        with self.assertRaises(BlockingIOError):
                            os.read(self.fifo, 65536)
                    if output == "DOWNLOAD.NEW":
                        # Refused before NOTFOUND.LST is opened.
                        self.assertFalse(board.exists("NOTFOUND.LST"))
                    else:
                        # DOWNLOAD.NEW was the run's own, opened first, and
                        # is closed with nothing written.
                        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")
                    self.doCleanups()

    def test_the_directory_owners_files_are_written_as_before(self):
        # A board that belongs to its BBS user, trimmed by root from cron.
        if os.geteuid() != 0:
            self.skipTest("a board of another user needs root")
        board = self.board
        for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
            board.write(name, b"last night's run\r\n")
            os.chown(board.file(name), OTHER_USER, OTHER_USER)
            os.chmod(board.file(name), 0o640)
        os.chown(board.path, OTHER_USER, OTHER_USER)
        os.chmod(board.path, 0o755)
        result = run(board, ["--batch"], stdin=None)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), MAIN_NOT_FOUND)
        for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
            status = os.stat(board.file(name))
            self.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (OTHER_USER, 0o640))


class NewOutputTest(unittest.TestCase):
    def test_new_outputs_take_the_umask_and_belong_to_the_run(self):
        for umask, mode in ((0o022, 0o644), (0o027, 0o640), (0o077, 0o600)):
            with self.subTest(umask=oct(umask)):
                board = main_board(self)
                result = run(board, ["--batch"], stdin=None,
                             prefix=("sh", "-c", f'umask {umask:03o}; exec "$0" "$@"'))
                self.assertEqual(result.status, 0, result)
                for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
                    status = os.lstat(board.file(name))
                    self.assertTrue(stat.S_ISREG(status.st_mode))
                    self.assertEqual(stat.S_IMODE(status.st_mode), mode, name)
                    self.assertEqual(status.st_uid, os.geteuid(), name)

    def test_outputs_are_opened_once_following_no_link(self):
        # A name looked up twice can be swapped for a link in between: every
        # open of an output follows no link, and the one that succeeds is
        # the descriptor the run writes through.
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        for existing in (False, True):
            with self.subTest(existing=existing):
                board = main_board(self)
                if existing:
                    board.write("DOWNLOAD.NEW", b"old\r\n")
                    board.write("NOTFOUND.LST", b"old\r\n")
                log = board.file("trace")
                result = run(board, ["--batch"], stdin=None,
                             prefix=("strace", "-f", "-qq", "-e", "trace=open,openat,creat",
                                     "-o", log))
                self.assertEqual(result.status, 0, result)
                with open(log) as f:
                    calls = f.read().splitlines()
                for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
                    opens = [call for call in calls if f'"{name}"' in call
                             or f'/{name}"' in call]
                    self.assertTrue(opens, calls)
                    for call in opens:
                        self.assertIn("O_NOFOLLOW", call)
                    succeeded = [call for call in opens if "= -1" not in call]
                    self.assertEqual(len(succeeded), 1, opens)
                    self.assertEqual("O_EXCL" in succeeded[0], not existing, succeeded)


class OutputThatIsAnInputTest(unittest.TestCase):
    """The list is opened only while a record is checked against it, and
    DOWNLOAD.NEW or NOTFOUND.LST must never be opened on it all the same."""

    LIST = b"GAME.ZIP\r\n1ST.ZIP\r\n"

    def list_board(self, plant):
        board = main_board(self)
        plant(board)
        return board

    def test_an_output_that_names_the_list_is_refused_and_the_list_kept(self):
        def symlink_from_notfound(board):
            board.write("EXTRA.LST", self.LIST)
            os.symlink("EXTRA.LST", board.file("NOTFOUND.LST"))

        def symlink_to_notfound(board):
            board.write("NOTFOUND.LST", self.LIST)
            os.symlink("NOTFOUND.LST", board.file("EXTRA.LST"))

        def hard_link(board):
            board.write("EXTRA.LST", self.LIST)
            os.link(board.file("EXTRA.LST"), board.file("NOTFOUND.LST"))

        cases = [
            # (plant, list name on the command line, the list's file, failure)
            (symlink_from_notfound, "EXTRA.LST", "EXTRA.LST", b"Path/File access error"),
            (symlink_to_notfound, "EXTRA.LST", "NOTFOUND.LST", b"File already open"),
            (hard_link, "EXTRA.LST", "EXTRA.LST", b"File already open"),
            (lambda board: board.write("NOTFOUND.LST", self.LIST), "notfound.lst",
             "NOTFOUND.LST", b"File already open"),
            (lambda board: board.write("DOWNLOAD.NEW", self.LIST), "download.new",
             "DOWNLOAD.NEW", b"File already open"),
        ]
        for plant, tail, list_file, failure in cases:
            with self.subTest(plant=getattr(plant, "__name__", "named"), tail=tail):
                board = self.list_board(plant)
                result = run(board, ["--batch", tail], stdin=None)
                # The output refused is named; when the list names it too,
                # as the list was typed.
                refused = "DOWNLOAD.NEW" if list_file == "DOWNLOAD.NEW" else "NOTFOUND.LST"
                if tail.upper() == refused:
                    refused = tail
                self.assertEqual(refusal(self, result, refused), failure)
                self.assertEqual(board.read(list_file), self.LIST)

    def test_a_list_that_turns_out_to_be_an_output_is_not_read(self):
        # The list appears only after the outputs were opened (here: it is
        # a link to NOTFOUND.LST that reaches nothing until the run creates
        # NOTFOUND.LST): reading it would read the run's own output.
        board = main_board(self)
        os.symlink("NOTFOUND.LST", board.file("EXTRA.LST"))
        result = run(board, ["--batch", "EXTRA.LST"], stdin=None)
        self.assertEqual(refusal(self, result, "EXTRA.LST"), b"File already open")
        # Record 1 was found; record 2 was the first to need the list.
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW.split(b"\r\n")[0] + b"\r\n")
        self.assertEqual(board.read("NOTFOUND.LST"), b"")


if __name__ == "__main__":
    unittest.main()
