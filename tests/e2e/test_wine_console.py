"""The Windows build's screen in Wine's console, on a pseudo-terminal in
tmux (only with VASTOR_TARGET=windows): the banner, the progress line
rewritten in place, the abort question and its answer, Ctrl+C at the
question, and a failure report with its pause. Wine draws its console on
the terminal itself, so the rows are compared, not the bytes sent; the
cursor's shape is Wine's to show. Wine's console on a terminal starts as an
empty screen with its cursor at the top (it cannot ask the terminal), and
it takes no key typed before it started: keys are sent once the run shows
its screen."""

import re
import time
import unittest

import harness
from harness import (HIT_ANY_KEY, MAIN_NEW, MAIN_NOT_FOUND, PROMPT, Terminal, big_board,
                     download_record, index_bytes, main_board, new_board, zone)

THANKS = "Thank you for using Vastor V.9b!"
REPORT_ROW = re.compile(r"(?P<text>.*?) in module ZAVADER  at address [0-9A-F]{4}:[0-9A-F]{4}")
# A Wine console program started on a terminal takes a moment longer.
WAIT = 30.0


def screen_text(text, status):
    return (zone(text) + status.encode()).decode("latin-1").rstrip()


@unittest.skipUnless(harness.ON_WINDOWS, "the Windows build's console under Wine")
class WineConsoleTest(unittest.TestCase):
    def setUp(self):
        self.terminal = Terminal(80, 25)
        self.addCleanup(self.terminal.close)
        self.terminal.clear()

    def start(self, board, args=(), before=""):
        program = self.terminal.start(board, args, before=before)
        program.pid(timeout=WAIT)
        return program

    def ask(self, board, before=""):
        """Starts a long run and presses a key once it scans: gives the
        question's row."""
        program = self.start(board, before=before)
        self.terminal.wait_for_text("Checking AZZZ.ZIP", timeout=WAIT)
        self.terminal.type("x")
        rows = self.terminal.wait_for(lambda r: any(row.startswith(PROMPT.rstrip()) for row in r),
                                      "the abort question", timeout=WAIT)
        return program, next(i for i, text in enumerate(rows) if text.startswith(PROMPT.rstrip())) + 1

    def finish(self, program, status):
        self.assertEqual(program.wait_exit(timeout=WAIT), status, self.terminal.dump())
        self.assertEqual(program.modes_after(), program.modes_before())

    def test_banner_progress_in_place_and_closing_lines(self):
        # The one record's scan visits nine candidates, all on one row.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes([f"A{i}.ZIP" for i in range(1, 10)]))
        board.write("DOWNLOAD.TXT", download_record("A9.ZIP", "ANN"))
        program = self.start(board)
        self.finish(program, 0)
        rows = self.terminal.wait_for(lambda r: THANKS in r, "the closing line", timeout=WAIT)
        self.assertTrue(rows[0].startswith("Vastor v.9b"), self.terminal.dump())
        checking = [row for row in rows if "Checking" in row]
        self.assertEqual(checking, [screen_text("Checking A9.ZIP, ANN against A9.ZIP",
                                                harness.MATCH)], self.terminal.dump())
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         b"01-02-93,10:00,ANN,X,A9.ZIP,123456,Z,2400\r\n")
        self.assertEqual(board.read("NOTFOUND.LST"), b"")

    def test_answer_y_at_the_question(self):
        board = big_board(self)
        program, row = self.ask(board)
        self.terminal.type("y")
        self.terminal.wait_for_row(row, PROMPT + "y", timeout=WAIT)
        self.terminal.send_keys("Enter")
        self.finish(program, 2)
        self.terminal.wait_for_text(THANKS, timeout=WAIT)
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")

    def test_answer_n_goes_on(self):
        board = big_board(self)
        program, row = self.ask(board)
        self.terminal.type("n")
        self.terminal.send_keys("Enter")
        # The scan goes on below the question; a second key asks again.
        self.terminal.wait_for(lambda r: not any(text.startswith(PROMPT.rstrip()) for text in r),
                               "the scan going on", timeout=WAIT)
        self.assertFalse(program.ended())
        self.terminal.type("x")
        self.terminal.wait_for(lambda r: any(text.startswith(PROMPT.rstrip()) for text in r),
                               "the question asked again", timeout=WAIT)
        self.terminal.type("y")
        self.terminal.send_keys("Enter")
        self.finish(program, 2)

    def test_ctrl_c_at_the_question_is_the_break_end(self):
        # Wine's console leaves the terminal's signals on: Ctrl+C is a
        # SIGINT to every process of the terminal's job, which Wine gives
        # the program as the console's Ctrl+C event. The shells around it
        # ignore it, so that they live to tell its status.
        board = big_board(self)
        program, row = self.ask(board, before="trap '' INT; ")
        self.terminal.type("ab")
        self.terminal.wait_for_row(row, PROMPT + "ab", timeout=WAIT)
        self.terminal.send_keys("C-c")
        rows = self.terminal.wait_for_text(HIT_ANY_KEY, timeout=WAIT)
        self.assertEqual(rows[row - 1], PROMPT + "ab*Break*", self.terminal.dump())
        time.sleep(1)
        self.assertFalse(program.ended(), "the pause did not wait for a key")
        self.terminal.send_keys("z")
        self.finish(program, 130)

    def test_failure_report_then_pause_until_a_key(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        program = self.start(board)
        rows = self.terminal.wait_for_text(HIT_ANY_KEY, timeout=WAIT)
        at = rows.index(HIT_ANY_KEY)
        # Above it, the report (Wine places text written before the first
        # drawing by the terminal's cursor, later text by its own).
        reports = [REPORT_ROW.fullmatch(text) for text in rows[:at] if REPORT_ROW.fullmatch(text)]
        self.assertEqual(len(reports), 1, self.terminal.dump())
        report = reports[0]
        self.assertEqual(report["text"], "File not found")
        time.sleep(1)
        self.assertFalse(program.ended(), "the run ended without waiting for a key")
        self.terminal.send_keys("q")
        self.finish(program, 1)
        self.assertIn(b"vastor: ", program.err())
        self.assertEqual(board.names(), ["PATHLIST.IDX"])


if __name__ == "__main__":
    unittest.main()
