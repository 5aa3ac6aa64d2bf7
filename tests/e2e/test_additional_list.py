"""The additional list over a whole run: an ordinary file is read once for as
long as it stays the same file and answers as reading it at every check
would; a file that changes is read again, one that goes away fails at the
next check, and a FIFO is read at every check."""

import os
import random
import unittest

import harness
from harness import (KEEP_GOING, download_record, index_bytes, linux_only, new_board, new_line,
                     not_found_line, PipedRun, run)


def list_board(test, records):
    """AZ.ZIP alone in the index: every record of A.ZIP to AY.ZIP is given up
    at that one candidate (after one key poll) and checked in the list."""
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes(["AZ.ZIP"]))
    board.write("DOWNLOAD.TXT", b"".join(download_record(name, who) for name, who in records))
    return board


class LargeListTest(unittest.TestCase):
    def test_a_list_of_100000_names_gives_the_files_its_names_say(self):
        # The index holds names of A to M, so the records of N to Z go
        # straight to the list: a third of them are in it (in any case, with
        # Unix or DOS line ends), a third nowhere; the rest are in the index.
        # The list's other names are ones no record asks for, and a name
        # with a trailing blank in the list counts for nothing.
        chooser = random.Random(18)
        index = sorted(f"{letter}{k:04d}.ZIP" for letter in "ABCDEFGHIJKLM" for k in range(20))
        in_list = [f"{chooser.choice('NOPQRSTUVWXYZ')}{k:05d}.EXE" for k in range(700)]
        nowhere = [f"{chooser.choice('NOPQRSTUVWXYZ')}{k:05d}.ARJ" for k in range(700)]
        lines = [f"X{k:06d}.DAT" for k in range(100_000 - len(in_list) - len(nowhere))]
        lines += [name.lower() if k % 2 else name for k, name in enumerate(in_list)]
        lines += [name + " " for name in nowhere]
        chooser.shuffle(lines)
        extra = b"".join(line.encode() + (b"\n" if k % 3 == 0 else b"\r\n")
                         for k, line in enumerate(lines))
        records = [(name, f"U{k}") for k, name in
                   enumerate(chooser.sample(index, 200) + in_list + nowhere)]
        chooser.shuffle(records)

        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(index))
        board.write("DOWNLOAD.TXT",
                    b"".join(download_record(name, who) for name, who in records))
        board.write("EXTRA.LST", extra)
        result = run(board, ["--batch", "extra.lst"], stdin=None)
        self.assertEqual(result.status, 0, result)
        present = set(index) | set(in_list)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         b"".join(new_line(name, who) for name, who in records
                                  if name in present))
        self.assertEqual(board.read("NOTFOUND.LST"),
                         b"".join(not_found_line(name, who) for name, who in records
                                  if name not in present))


class ChangingListTest(unittest.TestCase):
    """A run fed one key poll at a time (with its answer), so the test can
    change the list between two checks."""

    def start(self, board):
        program = PipedRun(board, ["extra.lst"])
        self.addCleanup(program.close)
        program.feed(KEEP_GOING)  # the poll at start-up
        return program

    def check_one(self, program):
        program.feed(KEEP_GOING)
        program.wait_until_blocked()

    def test_a_list_rewritten_in_place_is_read_again_and_a_removed_one_fails(self):
        board = list_board(self, [("AB.ZIP", "ANN"), ("AC.ZIP", "BOB"), ("AB.ZIP", "CY"),
                                  ("AB.ZIP", "DAN")])
        board.write("EXTRA.LST", b"ab.zip\r\n")
        program = self.start(board)
        self.check_one(program)
        # The same length, the bytes and both times new; the same file.
        before = os.stat(board.file("EXTRA.LST"))
        with open(board.file("EXTRA.LST"), "r+b") as extra:
            extra.write(b"ac.zip\r\n")
        os.utime(board.file("EXTRA.LST"), ns=(before.st_atime_ns, before.st_mtime_ns + 1))
        after = os.stat(board.file("EXTRA.LST"))
        self.assertEqual((after.st_ino, after.st_size), (before.st_ino, before.st_size))
        self.check_one(program)
        self.check_one(program)
        os.unlink(board.file("EXTRA.LST"))
        program.feed(KEEP_GOING)
        self.assertEqual(program.wait(), 1)
        self.assertIn(b"File not found in module ZAVADER", program.output())
        self.assertEqual(program.output().count(b"   Checking EXTRA.LST for AB.ZIP"), 2)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         new_line("AB.ZIP", "ANN") + new_line("AC.ZIP", "BOB"))
        self.assertEqual(board.read("NOTFOUND.LST"), not_found_line("AB.ZIP", "CY"))


@linux_only
class FifoListTest(unittest.TestCase):
    def test_a_fifo_is_read_at_every_check(self):
        # Each check's read takes one block of 512 bytes from the FIFO, which
        # holds one list a block, each ended by byte 26: the list that comes
        # is a new one every time, never the one read before.
        def one_block(name):
            lines = name + b"\r\n" + b"-" * 100 + b"\r\n"
            block = lines + b"=" * (511 - len(lines)) + b"\x1a"
            self.assertEqual(len(block), 512)
            return block

        board = list_board(self, [("AB.ZIP", "ANN"), ("AC.ZIP", "BOB"), ("AB.ZIP", "CY")])
        os.mkfifo(board.file("EXTRA.LST"))
        # Held open for reading and writing, so that no open of it waits and
        # no read of it finds its end.
        writer = os.open(board.file("EXTRA.LST"), os.O_RDWR)
        self.addCleanup(os.close, writer)
        os.write(writer, one_block(b"ab.zip") + one_block(b"ac.zip") + one_block(b"ad.zip"))
        result = run(board, ["--batch", "extra.lst"], stdin=None)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         new_line("AB.ZIP", "ANN") + new_line("AC.ZIP", "BOB"))
        self.assertEqual(board.read("NOTFOUND.LST"), not_found_line("AB.ZIP", "CY"))


if __name__ == "__main__":
    unittest.main()
