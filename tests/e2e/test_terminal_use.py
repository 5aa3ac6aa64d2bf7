"""End-to-end runs of the binary on a terminal it shares with others: the
terminal's scrollback, a pager reading the same terminal, a slow link whose
answers come late, the cursor's shape, the shell's prompt after every end,
a dumb terminal, and the erase key."""

import os
import re
import termios
import threading
import time
import unittest

import harness
from harness import (PROMPT, PtyRun, Terminal, big_board, big_not_found, download_record, index_bytes,
                     main_board, new_board)

THANKS = "Thank you for using Vastor V.9b!"
QUESTION = PROMPT.rstrip()


def list_board(test, records):
    """An index of A.ZIP to Z.ZIP and `records` records of names the index
    does not hold, every fourth of them in EXTRA.LST: each record writes its
    progress line and a line of the list's check, two rows."""
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes([f"{chr(65 + k)}.ZIP" for k in range(26)]))
    names = [f"{chr(65 + i % 26)}{i:04}.ZIP" for i in range(records)]
    board.write("DOWNLOAD.TXT", b"".join(download_record(name, f"W{i:04}")
                                         for i, name in enumerate(names)))
    board.write("EXTRA.LST", "".join(f"{name}\r\n" for name in names[::4]).encode())
    return board


class ScrollbackTest(unittest.TestCase):
    """No line of a run enters the terminal's scrollback, whatever the
    window's size: the viewport's scrolls never push a row off the top of
    the terminal's screen."""

    def test_history_unchanged_after_a_run(self):
        cases = [(80, 24, True), (80, 25, True), (132, 43, True), (20, 5, False)]
        for width, height, with_list in cases:
            with self.subTest(size=f"{width}x{height}", list=with_list):
                terminal = Terminal(width, height)
                self.addCleanup(terminal.close)
                terminal.clear()
                board = list_board(self, 60) if with_list else main_board(self)
                before = terminal.history_size()
                program = terminal.start(board, ["EXTRA.LST"] if with_list else [])
                self.assertEqual(program.wait_exit(harness.RUN_SECONDS), 0, terminal.dump())
                terminal.wait_for(lambda rows: harness.rows_end_prompt(rows),
                                  "the prompt after the run")
                self.assertEqual(terminal.history_size(), before, terminal.dump())
                if with_list:
                    self.assertIn(THANKS, terminal.screen())
                    self.assertTrue(board.read("NOTFOUND.LST").startswith(b"B0001.ZIP"))


class CursorShapeTest(unittest.TestCase):
    def test_a_run_without_the_editor_sends_no_cursor_shape(self):
        # DECSCUSR 0 is a blinking block on xterm, not "as before": a run
        # that never showed the editor's cursor leaves the shape alone.
        terminal = Terminal(80, 25)
        self.addCleanup(terminal.close)
        terminal.clear()
        terminal.record_output()
        program = terminal.start(main_board(self))
        self.assertEqual(program.wait_exit(), 0)
        terminal.wait_for_output(lambda log: THANKS.encode() in log and log.endswith(b"$ "),
                                 "the run and the next prompt")
        self.assertIsNone(re.search(rb"\x1b\[[0-9]* q", terminal.output_log()))
        self.assertTrue(terminal.cursor_visible())


class PagerTest(unittest.TestCase):
    def test_a_pager_on_standard_output_lives_and_the_run_goes_on_after_it(self):
        # less reads its keys from the same terminal with a read that waits:
        # the run leaves VMIN 1 there. q ends less; the run loses its console
        # text from then on, not its files, and gives the terminal back as
        # it found it, whichever of the two set its modes first.
        terminal = Terminal(80, 25)
        self.addCleanup(terminal.close)
        terminal.clear()
        records = 40
        board = big_board(self, records)
        program = terminal.start(board, pager="less", env={"LESS": ""})
        terminal.wait_for(lambda rows: sum("Checking AZZZ.ZIP" in row for row in rows) > 10,
                          "less showing the progress lines")
        time.sleep(2)
        self.assertFalse(program.ended(), "less ended:\n" + terminal.dump())
        rows = terminal.screen()
        self.assertGreater(sum("Checking AZZZ.ZIP" in row for row in rows), 10, terminal.dump())
        terminal.send_keys("q")
        self.assertEqual(program.wait_exit(harness.RUN_SECONDS), 0, terminal.dump())
        self.assertEqual(program.modes_after(), program.modes_before())
        self.assertEqual(board.read("NOTFOUND.LST"), big_not_found(records))
        # The run's screen is the cleared one (which less's own screen may
        # have taken): the shell prompts where the run's cursor stood.
        def prompted(rows):
            column, row = terminal.cursor()
            return column == 3 and rows[row - 1].startswith("$")
        terminal.wait_for(prompted, "the prompt after the run")
        self.assertTrue(terminal.cursor_visible())


SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sample_board(test):
    board = new_board(test)
    for name in ("PATHLIST.IDX", "DOWNLOAD.TXT", "EXTRA.LST"):
        with open(os.path.join(SOURCE, "examples", "board", name), "rb") as f:
            board.write(name, f.read())
    return board


def answer_late(program, answer, delay=0.3):
    """Plays a terminal at the end of a slow link: `answer` reaches the
    program `delay` seconds after its cursor query left."""
    def late():
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while b"\x1b[6n" not in program.output():
            if time.monotonic() > deadline:
                return
            time.sleep(0.005)
        time.sleep(delay)
        os.write(program.master, answer)
    thread = threading.Thread(target=late, daemon=True)
    thread.start()
    return thread


def waiting_input(slave):
    """The bytes the terminal holds for the next reader (the shell)."""
    modes = termios.tcgetattr(slave)
    modes[3] &= ~termios.ICANON  # the line so far becomes readable
    modes[6][termios.VMIN] = 0
    modes[6][termios.VTIME] = 0
    termios.tcsetattr(slave, termios.TCSANOW, modes)
    try:
        return os.read(slave, 4096)
    except BlockingIOError:
        return b""


class SlowLinkTest(unittest.TestCase):
    def test_a_late_cursor_report_is_taken_and_keys_typed_before_it_kept(self):
        # The answer to the start's cursor query comes after the start has
        # stopped waiting for it, and after a short run has ended: the end
        # waits for it and takes it, so the shell never reads it as typed
        # text; what was typed before it is left for the shell.
        report = b"\x1b[12;1R"
        cases = [("help", ["/?"], report, b""),
                 ("the sample run", ["EXTRA.LST"], report, b""),
                 ("keys typed before the answer", ["/?"], b"ab" + report, b"ab")]
        for what, args, answer, left in cases:
            with self.subTest(what):
                board = sample_board(self) if args == ["EXTRA.LST"] else new_board(self)
                program = PtyRun(board, args)
                self.addCleanup(program.close)
                late = answer_late(program, answer)
                self.assertEqual(program.wait(), 0, program.output()[-400:])
                late.join(harness.WAIT_SECONDS)
                time.sleep(0.2)  # an answer after the end would be echoed and queued by now
                self.assertEqual(program.modes(), program.modes_before)
                self.assertEqual(waiting_input(program.slave), left)
                self.assertNotIn(b"^[[12;1R", program.final_output())


class QuestionOnTerminalTest(unittest.TestCase):
    def setUp(self):
        self.terminal = Terminal(80, 25)
        self.addCleanup(self.terminal.close)
        self.terminal.clear()

    def test_prompt_at_column_1_after_ctrl_c(self):
        # Standard output in a file: the screen shows only the typed answer,
        # whose line the end closes. A dumb terminal, which gets the answer
        # only at Enter: the question and *Break* as a file holds them, and
        # a line end after them.
        log = f"{self.terminal.ctl}/log"
        cases = [("output in a file", {}, log, "ab"),
                 ("dumb terminal", {"TERM": "dumb"}, None, PROMPT + "*Break*")]
        for what, env, stdout, shown in cases:
            with self.subTest(what):
                self.terminal.clear()
                program = self.terminal.start(main_board(self), typeahead=["x"], env=env,
                                              stdout=stdout)
                program.pid()
                if stdout:
                    self.terminal.wait_for_output(lambda _: os.path.exists(stdout)
                                                  and QUESTION.encode() in open(stdout, "rb").read(),
                                                  "the question in the file")
                else:
                    self.terminal.wait_for_text(QUESTION)
                program.wait_for_input_wait()
                self.terminal.type("ab")
                if stdout:
                    self.terminal.wait_for_row(2, "ab")
                self.terminal.send_keys("C-c")
                self.assertEqual(program.wait_exit(), 130, self.terminal.dump())
                self.assertEqual(program.modes_after(), program.modes_before())

                def prompted(rows):
                    column, row = self.terminal.cursor()
                    return column == 3 and rows[row - 1] == "$" and rows[row - 2].endswith(shown)
                self.terminal.wait_for(prompted, "the prompt at column 1 below the answer")

    def test_del_deletes_whatever_the_erase_setting(self):
        program = self.terminal.start(main_board(self), typeahead=["x"],
                                      before="stty erase ^H; ")
        row = self.terminal.wait_for_text(QUESTION).index(QUESTION) + 1
        program.wait_for_input_wait()
        self.terminal.send_bytes(b"abc\x7f\x08d")
        self.terminal.wait_for_row(row, PROMPT + "ad")
        self.terminal.send_keys("C-u", "y", "Enter")
        self.assertEqual(program.wait_exit(), 2, self.terminal.dump())
        self.assertEqual(program.modes_after(), program.modes_before())


class DumbTerminalTest(unittest.TestCase):
    def test_data_bytes_never_reach_a_dumb_terminal_as_control_codes(self):
        # A board's users choose their own names: an ESC and a BEL in one
        # are shown as their glyphs with a UTF-8 locale, as '?' without
        # one, as any other terminal shows them; nothing else changes.
        name = b"\x1b[31mRED\x07"
        for locale, shown in (("C.UTF-8", "\u2190[31mRED\u2022".encode()), ("C", b"?[31mRED?")):
            with self.subTest(locale=locale):
                terminal = Terminal(80, 25)
                self.addCleanup(terminal.close)
                terminal.clear()
                terminal.record_output()
                board = new_board(self)
                board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
                board.write("DOWNLOAD.TXT", download_record("A.ZIP", name))
                program = terminal.start(board, env={"TERM": "dumb", "LANG": locale,
                                                     "LC_ALL": locale})
                self.assertEqual(program.wait_exit(), 0)
                terminal.wait_for_output(lambda log: log.endswith(b"$ "), "the next prompt")
                out = terminal.command_output()
                self.assertNotIn(b"\x1b", out)
                self.assertNotIn(b"\x07", out)
                self.assertIn(b"Checking A.ZIP, " + shown + b" against A.ZIP", out)
                self.assertEqual(board.read("DOWNLOAD.NEW"),
                                 b"01-02-93,10:00," + name + b",X,A.ZIP,123456,Z,2400\r\n")


if __name__ == "__main__":
    unittest.main()
