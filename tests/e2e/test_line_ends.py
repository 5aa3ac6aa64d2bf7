"""End-to-end runs on text files whose lines end in LF (a Unix editor's), LF
CR, a lone CR, or a mix of them: DOWNLOAD.TXT and the additional list read as
their CR LF copies do, and every output keeps CR LF. On a redirected standard
input an LF ends the question's answer as a CR does."""

import os
import signal
import subprocess
import unittest

import harness
from harness import (CLOSING, MAIN_INDEX, MAIN_NEW, MAIN_NOT_FOUND, MAIN_SCAN, PROMPT, asked,
                     download_record, index_bytes, main_board, new_board, new_line,
                     not_found_line, run, split_banner)



def record(name, who):
    """A DOWNLOAD.TXT record of quoted fields, without its line end."""
    return download_record(name, who)[:-2]


# Records of every kind the field reader meets: quoted fields, bare ones with
# blanks around them, a quoted comma, and a quoted CR LF that is data and
# stays as it is in every copy.
RECORDS = [
    record("pkz110.exe", "DOE, JOHN"),
    record("GAME.ZIP", "MARY ROE"),
    b"02-02-93, 11:00 ,SAM,Y,  PK.EXE  ,99,Z,9600",
    record("zed.txt", "ZOE\r\nSMITH"),
    record("NEWSLTR.TXT", "ANN"),
    record("nope.zip", "BOB"),
]
LIST_LINES = [b"newsltr.txt", b"", b"  GAME.ZIP", b"OTHER.ZIP"]

EXPECTED_NEW = (b'01-02-93,10:00,"DOE, JOHN",X,pkz110.exe,123456,Z,2400\r\n'
                b"02-02-93,11:00,SAM,Y,PK.EXE,99,Z,9600\r\n"
                b'01-02-93,10:00,"ZOE\r\nSMITH",X,zed.txt,123456,Z,2400\r\n'
                + new_line("NEWSLTR.TXT", "ANN"))
EXPECTED_NOT_FOUND = not_found_line("GAME.ZIP", "MARY ROE") + not_found_line("nope.zip", "BOB")


def joined(lines, ends):
    """The lines, each followed by the next of `ends` in turn."""
    return b"".join(line + ends[i % len(ends)] for i, line in enumerate(lines))


# Line ends to write DOWNLOAD.TXT and the list with. In a mix, an empty
# line's end never follows one it would pair with (CR, then LF, is one CR
# LF), and the last line may go without one.
CASES = [
    ("LF", [b"\n"], [b"\n"]),
    ("LF CR", [b"\n\r"], [b"\n\r"]),
    ("CR", [b"\r"], [b"\r"]),
    ("mixed", [b"\n", b"\r\n", b"\n\r", b"\n", b"\r", b"\r"], [b"\n", b"\n", b"\r", b"\n\r"]),
    ("mixed, no end at the end", [b"\r\n", b"\n", b"\n\r", b"\r\n", b"\n", b""],
     [b"\n\r", b"\r\n", b"\n", b""]),
    ("LF list, CR LF download list", [b"\r\n"], [b"\n"]),
    ("CR LF list, LF download list", [b"\n"], [b"\r\n"]),
]


class UnixLineEndsTest(unittest.TestCase):
    def run_board(self, ends, list_ends):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(MAIN_INDEX))
        board.write("DOWNLOAD.TXT", joined(RECORDS, ends))
        board.write("EXTRA.LST", joined(LIST_LINES, list_ends))
        result = run(board, ["--batch", "EXTRA.LST"], stdin=None)
        return board, result

    def test_every_line_end_gives_the_records_of_the_crlf_copy(self):
        dos_board, dos = self.run_board([b"\r\n"], [b"\r\n"])
        self.assertEqual(dos.status, 0, dos)
        # The CR LF copy itself reads as it always has.
        self.assertEqual(dos_board.read("DOWNLOAD.NEW"), EXPECTED_NEW)
        self.assertEqual(dos_board.read("NOTFOUND.LST"), EXPECTED_NOT_FOUND)
        for what, ends, list_ends in CASES:
            with self.subTest(line_ends=what):
                board, result = self.run_board(ends, list_ends)
                self.assertEqual((result.status, result.out, result.err),
                                 (dos.status, dos.out, dos.err))
                self.assertEqual(board.read("DOWNLOAD.NEW"), EXPECTED_NEW)
                self.assertEqual(board.read("NOTFOUND.LST"), EXPECTED_NOT_FOUND)

    def test_an_empty_line_after_the_last_record_still_fails_with_62(self):
        # Two line ends after the last record are an empty line, whichever
        # ends they are: the record it starts is cut short.
        for ends in (b"\n\n", b"\n\r\n\r", b"\r\n\n"):
            with self.subTest(ends=ends):
                board = new_board(self)
                board.write("PATHLIST.IDX", index_bytes(MAIN_INDEX))
                board.write("DOWNLOAD.TXT", RECORDS[0] + ends)
                result = run(board, ["--batch"], stdin=None)
                self.assertEqual(result.status, 1, result)
                self.assertIn(b"Input past end of file in module ZAVADER", result.out)
                self.assertEqual(board.read("DOWNLOAD.NEW"), EXPECTED_NEW.split(b"\r\n")[0]
                                 + b"\r\n")


class AnswerEndsAtLineFeedTest(unittest.TestCase):
    def test_answers_ended_by_lf(self):
        # The poll's key, then the answer and its LF. The byte after an LF is
        # not taken along: it is the next poll's key (the CR of "n LF CR").
        for what, stdin, first, rest in (
                ("y at start-up", b"xy\n", asked(b"y") + CLOSING, None),
                ("asked again", b"xy,n\ny\n",
                 asked(b"y,n") + b"\r\nRedo from start\r\n" + PROMPT.encode() + b"y\r\n"
                 + CLOSING, None),
                ("n, then y", b"xn\nxy\n", asked(b"n"), b"\r\n\r\n" + asked(b"y") + CLOSING),
                ("LF CR", b"xn\n\ry\n", asked(b"n"), b"\r\n\r\n" + asked(b"y") + CLOSING)):
            with self.subTest(what):
                board = main_board(self)
                result = run(board, stdin=stdin)
                self.assertEqual(result.status, 2, result)
                if rest is None:
                    self.assertEqual(result.out, first)
                    self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])
                else:
                    self.assertEqual(split_banner(self, result.out, first), rest)
                    self.assertEqual((board.read("DOWNLOAD.NEW"), board.read("NOTFOUND.LST")),
                                     (b"", b""))

    def test_yes_piped_in_answers_every_question_and_ends(self):
        # `yes` sends y LF for ever: every poll takes the y as its key and the
        # question then gets the empty answer (the LF), which goes on; so the
        # whole list is handled with a question at every poll, and nothing
        # is ever rung or typed beyond the one line.
        board = main_board(self)
        board.write("EXTRA.LST", b"GAME.ZIP\n")
        command = f"yes | {harness.binary()} EXTRA.LST > out.txt"
        # A session of its own, so that a run that never ends goes with `yes`.
        shell = subprocess.Popen(["sh", "-c", command], cwd=board.path,
                                 env=harness.program_env(), stdin=subprocess.DEVNULL,
                                 preexec_fn=harness.default_signals, start_new_session=True)
        try:
            status = shell.wait(harness.RUN_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(shell.pid, signal.SIGKILL)
            shell.wait()
            self.fail("yes | vastor did not end")
        self.assertEqual(status, 0)
        out = board.read("out.txt")
        self.assertNotIn(b"\x07", out)
        # One question at start-up and one before every candidate, each
        # answered with the empty line.
        self.assertEqual(out.count(asked(b"")), 1 + len(MAIN_SCAN))
        self.assertEqual(out.count(PROMPT.encode()), 1 + len(MAIN_SCAN))
        self.assertTrue(out.endswith(CLOSING), out[-200:])
        found, rest = MAIN_NEW.split(b"\r\n", 1)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         found + b"\r\n" + new_line("GAME.ZIP", "MARY ROE") + rest)
        self.assertEqual(board.read("NOTFOUND.LST"),
                         MAIN_NOT_FOUND.split(b"\r\n", 1)[1])

if __name__ == "__main__":
    unittest.main()
