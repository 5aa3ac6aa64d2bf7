"""End-to-end runs of the binary on a terminal it shares with others: the
terminal's scrollback, a pager reading the same terminal, a slow link whose
answers come late, the cursor's shape, the shell's prompt after every end,
a dumb terminal, and the erase key."""

import re
import unittest

import harness
from harness import (PROMPT, Terminal, download_record, index_bytes, main_board, new_board)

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
