"""End-to-end runs of the binary on a real pseudo-terminal (tmux): what the
screen shows, the abort question and its line editor, the closing pause,
the signals, and the terminal left as it was found after every end."""

import re
import signal
import time
import unittest

import harness
from harness import (HELP_LINES, HIT_ANY_KEY, MAIN_NOT_FOUND, MAIN_NEW, NO_INDEX_LINES,
                     PROMPT, Terminal, big_board, big_not_found, download_record, index_bytes,
                     letters_board, main_board, new_board, not_found_line, rows_end_prompt,
                     split_banner, zone)

QUESTION = PROMPT.rstrip()
THANKS = "Thank you for using Vastor V.9b!"
LABELS = "".join(f"{k:<8}" for k in range(1, 11)).rstrip()
REPORT_ROW = re.compile(r"(?P<text>.*?) in module ZAVADER  at address [0-9A-F]{4}:[0-9A-F]{4}")
LEFT, HOME, INS, DEL, CTRL_LEFT = b"\x1b[D", b"\x1b[H", b"\x1b[2~", b"\x1b[3~", b"\x1b[1;5D"


def screen_text(text, status):
    """A progress row as the screen shows it: text, zone, status."""
    return (zone(text) + status.encode()).decode("latin-1").rstrip()


# What the shell (dash) says on the line after a program that a signal ended.
SHELL_SAYS = {signal.SIGTERM: "Terminated", signal.SIGHUP: "Hangup"}

SCAN_ROW = re.compile(r"Checking AZZZ\.ZIP, W(?P<who>\d{4}) against (?P<candidate>A\d{7}\.ZIP)")


class TerminalTestCase(unittest.TestCase):
    height = 25

    def setUp(self):
        self.terminal = Terminal(80, self.height)
        self.addCleanup(self.terminal.close)
        self.terminal.clear()

    def start(self, board, args=(), typeahead=()):
        program = self.terminal.start(board, args, typeahead)
        program.pid()
        return program

    def assert_restored(self, program, status):
        """The exit status, and the terminal as the shell had it."""
        self.assertEqual(program.wait_exit(), status, self.terminal.dump())
        self.assertEqual(program.modes_after(), program.modes_before())
        self.assertTrue(self.terminal.cursor_visible(), "cursor left hidden")
        self.assertEqual(self.terminal.scroll_region(), (1, self.terminal.height))

    def wait_for_question(self):
        """Waits until the line editor waits for the answer to the abort
        question (the cursor shown just after it); gives the row."""
        def waiting(rows):
            column, row = self.terminal.cursor()
            return (column == len(PROMPT) + 1 and rows[row - 1].startswith(QUESTION)
                    and self.terminal.cursor_visible())
        self.terminal.wait_for(waiting, "the abort question waiting for its answer")
        return self.terminal.cursor()[1]

    def assert_records_since_the_last_clear(self, first):
        """25 one-candidate records: the screen is cleared whenever a record
        leaves the cursor on the viewport's last row, so records `first` to
        25 stand on rows 1 and on, then an empty row and the closing line."""
        program = self.start(letters_board(self, 25))
        self.assert_restored(program, 0)
        shown = 26 - first
        rows = self.terminal.wait_for_row(shown + 3, "$")
        records = [screen_text(f"Checking {chr(65 + i)}.ZIP, W{i:04} against "
                               f"{chr(65 + i)}.ZIP", harness.MATCH) for i in range(first - 1, 25)]
        self.assertEqual(rows, records + ["", THANKS, "$"] + [""] * (self.height - shown - 3),
                         self.terminal.dump())

    def scan_row(self, rows, number):
        match = SCAN_ROW.match(rows[number - 1])
        self.assertIsNotNone(match, f"row {number} is no progress line:\n" + self.terminal.dump())
        return match


class MessagesTest(TerminalTestCase):
    def test_help_text_below_the_earlier_lines(self):
        self.terminal.shell("echo one; echo two")
        before = self.terminal.screen()
        start_row = before.index("$") + 1
        program = self.start(new_board(self), ["/?"])
        self.assert_restored(program, 0)
        rows = self.terminal.wait_for_row(start_row + 9, "$")
        self.assertEqual(rows[:start_row - 1], before[:start_row - 1])
        self.assertEqual(rows[start_row - 1:start_row + 9],
                         ["$ sh r"] + HELP_LINES + ["$"], self.terminal.dump())

    def test_run_from_the_last_row_scrolls_the_earlier_lines_up(self):
        # The shell's last line stays visible above the first output, and
        # every line end on row 24 scrolls rows 1 to 24 only. Row 1 then
        # stands for a shell line that no longer is on the terminal's screen
        # (no line ever leaves it): it is blank. The scrollback is untouched.
        cases = [("help", ["/?"], None, HELP_LINES, 0),
                 ("missing index", [], b"", NO_INDEX_LINES + ["", THANKS], 1)]
        for what, args, index, lines, status in cases:
            with self.subTest(what):
                self.terminal.clear()
                self.terminal.shell("seq 1 40")
                before = self.terminal.screen()
                self.assertEqual(before[-1], "$")
                board = new_board(self)
                history = self.terminal.history_size()
                program = self.start(board, args)
                self.assert_restored(program, status)
                rows = self.terminal.wait_for_row(24, "$")
                # Enter scrolls the whole screen once (the shell's line feed,
                # which the terminal keeps), the run's start one row more,
                # and then each of its lines once more.
                self.assertEqual(self.terminal.history_size(), history + 1)
                shift = 2 + len(lines)
                expected = [""] + before[shift + 1:24] + ["$ sh r"] + lines + ["$", ""]
                self.assertEqual(rows, expected, self.terminal.dump())
                # No scroll region is left behind: a line feed on row 25
                # scrolls every row.
                with open(self.terminal.pane_tty(), "wb", buffering=0) as tty:
                    tty.write(b"\x1b[25;1HZ\n")
                self.terminal.wait_for(lambda rows: rows == expected[1:24] + ["Z", ""],
                                       "the whole screen scrolled by a line feed")
                if index is not None:
                    self.assertEqual(board.snapshot(), {"PATHLIST.IDX": index})

    def test_output_continues_the_shell_line(self):
        # The run's first output starts where the shell's cursor stood,
        # here in column 4 after "abc".
        program = self.terminal.start(new_board(self), ["/?"], before="printf abc; ")
        self.assert_restored(program, 0)
        rows = self.terminal.wait_for_row(10, "$")
        self.assertEqual(rows[:10], ["$ printf abc; sh r", "abc"] + HELP_LINES[1:] + ["$"],
                         self.terminal.dump())

    def test_failure_report_then_pause_until_a_key(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        program = self.start(board)
        rows = self.terminal.wait_for_text(HIT_ANY_KEY)
        first = rows.index("$ sh r") + 1
        self.assertEqual(rows[first], "")
        report = REPORT_ROW.fullmatch(rows[first + 1])
        self.assertIsNotNone(report, self.terminal.dump())
        self.assertEqual(report["text"], "File not found")
        self.assertEqual(rows[first + 2:first + 4], ["", HIT_ANY_KEY])
        program.wait_for_input_wait()
        self.assertFalse(program.ended(), "the run ended without waiting for a key")
        self.terminal.send_keys("q")
        self.assert_restored(program, 1)
        rows = self.terminal.wait_for_row(first + 5, "$")
        self.assertEqual(rows[first + 3], HIT_ANY_KEY)
        self.assertEqual(board.names(), ["PATHLIST.IDX"])


    def test_failure_from_the_last_row_keeps_the_shell_lines(self):
        # Started on row 25, the run owes a scroll it never took: the ending
        # takes it, so the report stands below the shell's lines with an
        # empty line above it, and nothing is written over them.
        self.terminal.clear()
        self.terminal.shell("seq 1 40")
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        program = self.start(board)
        rows = self.terminal.wait_for_row(24, HIT_ANY_KEY)
        self.assertEqual(rows[19:21] + rows[22:23], ["$ sh r", "", ""], self.terminal.dump())
        self.assertIsNotNone(REPORT_ROW.fullmatch(rows[21]), self.terminal.dump())
        self.assertIn("40", rows[:19])
        program.wait_for_input_wait()
        self.terminal.send_keys("q")
        self.assert_restored(program, 1)


class BatchOnTerminalTest(TerminalTestCase):
    """--batch on a terminal: nobody is taken to be at the keyboard."""

    def test_failure_report_without_pause_and_keys_left_alone(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        program = self.start(board, ["--batch"], typeahead=["x"])
        self.assert_restored(program, 1)
        rows = self.terminal.screen()
        self.assertNotIn(HIT_ANY_KEY, rows, self.terminal.dump())
        self.assertFalse(any("abort" in row for row in rows), self.terminal.dump())
        self.assertTrue(any(REPORT_ROW.fullmatch(row) for row in rows), self.terminal.dump())
        self.assertEqual(board.names(), ["PATHLIST.IDX"])


class StartUpQuestionTest(TerminalTestCase):
    """A key typed before the program starts brings the abort question
    before anything is opened or cleared."""

    def test_answer_y_ends_before_any_file_is_opened(self):
        board = main_board(self)
        program = self.start(board, typeahead=["x"])
        row = self.wait_for_question()
        self.assertEqual(self.terminal.row(row - 1), "")
        self.assertEqual(self.terminal.row(row - 2), "$ sh r")
        self.terminal.type("y")
        self.terminal.send_keys("Enter")
        self.assert_restored(program, 2)
        rows = self.terminal.wait_for_row(row + 3, "$")
        self.assertEqual(rows[row - 1:row + 3], [PROMPT + "y", "", THANKS, "$"])
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])

    def test_answer_n_goes_on_with_the_run(self):
        board = main_board(self, b"")
        program = self.start(board, typeahead=["x"])
        self.wait_for_question()
        self.terminal.type("N")
        self.terminal.send_keys("Enter")
        self.assert_restored(program, 0)
        rows = self.terminal.wait_for_row(6, "$")
        self.assertTrue(rows[0].startswith("Vastor v.9b"), self.terminal.dump())
        self.assertEqual(rows[1:], ["", "", "", THANKS, "$"] + [""] * 19)
        self.assertEqual((board.read("DOWNLOAD.NEW"), board.read("NOTFOUND.LST")), (b"", b""))

    def test_ctrl_c_at_the_question_is_the_break_end(self):
        # The cursor goes to the end of the typed text first; the closing
        # pause follows on the next row and waits for a key. SIGINT stands
        # for Ctrl+Break, which no terminal key sends.
        for keys, typed, brk in ((b"ab", "ab", "C-c"), (b"abc" + LEFT + LEFT, "abc", "C-c"),
                                 (b"ab", "ab", signal.SIGINT)):
            with self.subTest(typed=keys, key=str(brk)):
                self.terminal.clear()
                board = main_board(self)
                program = self.start(board, typeahead=["x"])
                row = self.wait_for_question()
                self.terminal.send_bytes(keys)
                self.terminal.wait_for_row(row, PROMPT + typed)
                if brk == "C-c":
                    self.terminal.send_keys(brk)
                else:
                    program.signal(brk)
                rows = self.terminal.wait_for_row(row + 1, HIT_ANY_KEY)
                self.assertEqual(rows[row - 1], PROMPT + typed + "*Break*")
                program.wait_for_input_wait()
                self.assertFalse(program.ended())
                self.terminal.send_keys("z")
                self.assert_restored(program, 130)
                self.terminal.wait_for_row(row + 2, "$")
                self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])

    def test_ctrl_t_shows_and_hides_the_label_row(self):
        board = main_board(self)
        program = self.start(board, typeahead=["x"])
        row = self.wait_for_question()
        self.terminal.type("ab")
        self.terminal.wait_for_row(row, PROMPT + "ab")
        for shown in (True, False, True):
            self.terminal.send_keys("C-t")
            self.terminal.wait_for_row(25, LABELS if shown else "")
            self.assertEqual(self.terminal.row(row), PROMPT + "ab")
            self.assertEqual(self.terminal.cursor(), (len(PROMPT) + 3, row))
        self.terminal.send_keys("C-u", "y", "Enter")
        self.assert_restored(program, 2)
        self.terminal.wait_for_row(row + 3, "$")
        self.assertEqual(self.terminal.row(25), "", "label row left on the screen")

    def test_normal_text_keeps_the_terminals_own_colours(self):
        # Attribute 7 is the terminal's default colours: no SGR sequence of
        # the whole run, the label row's drawing and blanking included,
        # names a colour, so a light background stays light.
        self.terminal.record_output()
        board = main_board(self)
        program = self.start(board, typeahead=["x"])
        self.wait_for_question()
        self.terminal.send_keys("C-t")
        self.terminal.wait_for_row(25, LABELS)
        self.terminal.send_keys("n", "Enter")
        self.assert_restored(program, 0)
        self.terminal.wait_for_text(THANKS)
        self.assertEqual(self.terminal.row(25), "", "label row left on the screen")
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.terminal.wait_for_output(lambda log: LABELS.encode() in log
                                      and THANKS.encode() in log, "the run's drawing")
        parameters = re.findall(rb"\x1b\[([0-9;:]*)m", self.terminal.output_log())
        self.assertIn(b"0", parameters)
        self.assertEqual([p for p in parameters if p not in (b"", b"0")], [])

    def test_only_term_dumb_itself_is_a_dumb_terminal(self):
        # A name that merely starts with "dumb" is a terminal of its own
        # kind: the display draws, and the answer shows as it is typed.
        program = self.terminal.start(main_board(self), typeahead=["x"],
                                      env={"TERM": "dumb-emacs-ansi"})
        row = self.wait_for_question()
        self.terminal.type("ab")
        self.terminal.wait_for_row(row, PROMPT + "ab")
        self.terminal.send_keys("C-u", "y", "Enter")
        self.assert_restored(program, 2)

    def test_dumb_terminal_gets_text_and_no_escape_sequence(self):
        # With TERM=dumb standard output is not a console: the console text
        # arrives as on a redirected standard output (the answer written
        # whole at Enter), the keys still come from the terminal, and not
        # one ESC byte is written. The terminal's own line discipline
        # turns every LF into CR LF.
        self.terminal.record_output()
        board = main_board(self)
        program = self.terminal.start(board, typeahead=["x"], env={"TERM": "dumb"})
        self.terminal.wait_for_text(QUESTION)
        self.terminal.send_keys("n", "Enter")
        self.assert_restored(program, 0)
        self.terminal.wait_for(lambda rows: rows_end_prompt(rows) and THANKS in rows,
                               "the closing line and the prompt")
        self.terminal.wait_for_output(lambda log: log.endswith(b"$ "), "the next prompt")
        out = self.terminal.command_output().replace(b"\r\r\n", b"\r\n")
        self.assertNotIn(b"\x1b", out)
        after = split_banner(self, out, harness.asked(b"n"))
        scan = b"".join(harness.progress(text, status) for text, status in harness.MAIN_SCAN)
        self.assertEqual(after, b"\r\n\r\n" + scan + harness.CLOSING)
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)

    def test_cursor_shape_follows_insert_mode(self):
        # An underline while overwriting, a block while inserting, and the
        # terminal's own shape, shown, once the run has ended.
        def last(log, pattern):
            found = re.findall(pattern, log)
            return found[-1] if found else None

        def shape(wanted):
            return lambda log: last(log, rb"\x1b\[(\d) q") == wanted

        self.terminal.record_output()
        program = self.start(main_board(self), typeahead=["x"])
        self.wait_for_question()
        self.terminal.wait_for_output(shape(b"4"), "the underline cursor")
        self.terminal.send_bytes(INS)
        self.terminal.wait_for_output(shape(b"2"), "the block cursor")
        self.terminal.send_bytes(INS)
        self.terminal.wait_for_output(shape(b"4"), "the underline cursor again")
        self.terminal.send_keys("y", "Enter")
        self.assert_restored(program, 2)
        self.terminal.wait_for_output(lambda log: shape(b"0")(log) and
                                      last(log, rb"\x1b\[\?25([hl])") == b"h",
                                      "the usual cursor shape, shown")

    def test_answer_typed_on_the_keyboard_with_output_redirected(self):
        # The display is then the controlling terminal: the key typed ahead
        # still brings the question, whose texts go to the file, while the
        # screen shows only the typed answer and a line end. A signal after
        # "ab" ends the line the answer stands on, so the shell's prompt
        # starts the next row; the file keeps its bytes.
        for ending in ("answer", "signal"):
            with self.subTest(ending=ending):
                self.terminal.clear()
                log = f"{self.terminal.ctl}/log-{ending}"
                program = self.terminal.start(main_board(self), typeahead=["x"], stdout=log)
                program.pid()

                def written():
                    try:
                        with open(log, "rb") as f:
                            return f.read()
                    except FileNotFoundError:
                        return b""
                deadline = time.monotonic() + harness.WAIT_SECONDS
                while harness.asked(b"")[:-2] not in written():
                    self.assertFalse(program.ended() or time.monotonic() > deadline,
                                     f"no abort question in standard output: {written()!r}")
                    time.sleep(harness.POLL_SECONDS)
                if ending == "answer":
                    self.terminal.type("y")
                    self.terminal.send_keys("Enter")
                    self.assert_restored(program, 2)
                    typed, text = "y", harness.asked(b"y") + harness.CLOSING
                else:
                    self.terminal.type("ab")
                    self.terminal.wait_for_row(2, "ab")
                    program.signal(signal.SIGTERM)
                    self.assert_restored(program, 128 + signal.SIGTERM)
                    typed, text = "ab", harness.asked(b"")[:-2]
                # The shell tells of a signal on a line of its own.
                shell = [SHELL_SAYS[signal.SIGTERM]] if ending == "signal" else []
                rows = self.terminal.wait_for_row(3 + len(shell), "$")
                self.assertEqual(rows[:3 + len(shell)], ["$ sh r", typed] + shell + ["$"],
                                 self.terminal.dump())
                self.assertEqual(written(), text)

    def test_editing_keys_change_the_answer(self):
        # (keys sent as bytes, the line they leave, edit position). Ctrl+U
        # empties the line between cases and switches insert mode off.
        cases = [
            (b"abc" + LEFT + b"x", "abx", 3),
            (b"abc" + HOME + b"x", "xbc", 1),
            (b"abc\x1bOHx", "xbc", 1),
            (b"abc\x1b[1~x", "xbc", 1),
            (b"abc" + HOME + INS + b"x", "xabc", 1),
            (b"abc" + INS + HOME + b"x", "xbc", 1),
            (b"abc" + HOME + DEL, "bc", 0),
            (b"abc" + LEFT + LEFT + DEL, "ac", 1),
            (b"abc\x7f", "ab", 2),
            (b"abc" + HOME + b"\x1b[Fx", "abcx", 4),
            (b"abc" + HOME + b"\x1b[4~x", "abcx", 4),
            (b"abc" + HOME + b"\x1b[Cx", "axc", 2),
            (b"ab\x1b[C\x1b[Cx", "ab  x", 5),
            (b"ab cd" + CTRL_LEFT + b"x", "ab xd", 4),
            (b"ab cd" + CTRL_LEFT + CTRL_LEFT + b"x", "xb cd", 1),
            (b"ab cd" + HOME + b"\x1b[1;5Cx", "ab xd", 4),
            (b"abc\x1b", "", 0),
        ]
        board = main_board(self)
        program = self.start(board, typeahead=["x"])
        row = self.wait_for_question()
        for keys, line, position in cases:
            with self.subTest(keys=keys):
                self.terminal.send_bytes(keys)
                self.terminal.wait_for(
                    lambda rows: rows[row - 1] == (PROMPT + line).rstrip()
                    and self.terminal.cursor() == (len(PROMPT) + 1 + position, row),
                    f"answer {line!r} with the cursor at position {position}")
                self.assertTrue(self.terminal.cursor_visible())
            self.terminal.send_bytes(b"\x15")
            self.terminal.wait_for(
                lambda rows: rows[row - 1] == QUESTION
                and self.terminal.cursor() == (len(PROMPT) + 1, row), "an empty answer")
        self.terminal.send_keys("y", "Enter")
        self.assert_restored(program, 2)


class SignalAtTheQuestionTest(TerminalTestCase):
    def test_signals_that_end_the_run_restore_the_terminal(self):
        # The run leaves the cursor after the answer typed so far (on a
        # dumb terminal, which shows the answer only at Enter, after the
        # question); the ending puts a line end there, so what the shell
        # says of the signal, and then its prompt, start at column 1 of the
        # next rows.
        for number, term in ((signal.SIGTERM, None), (signal.SIGHUP, None),
                             (signal.SIGTERM, "dumb")):
            with self.subTest(signal=number.name, term=term):
                self.terminal.clear()
                board = main_board(self)
                program = self.terminal.start(board, typeahead=["x"],
                                              env={"TERM": term} if term else None)
                row = self.wait_for_question()
                typed = QUESTION if term else PROMPT + "ab"
                if not term:
                    self.terminal.type("ab")
                    self.terminal.wait_for_row(row, typed)
                program.signal(number)
                self.assert_restored(program, 128 + number)
                rows = self.terminal.wait_for_row(row + 2, "$")
                self.assertEqual(rows[row - 1:row + 1], [typed, SHELL_SAYS[number]],
                                 self.terminal.dump())
                self.assertEqual(self.terminal.cursor(), (3, row + 2))
                self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])

    def test_sigquit_at_the_question_is_dropped_while_the_keyboard_is_raw(self):
        # Ctrl+\ cannot send it then: one that comes is from outside, and
        # the run goes on with the answer as typed.
        program = self.start(main_board(self), typeahead=["x"])
        row = self.wait_for_question()
        self.terminal.type("ab")
        self.terminal.wait_for_row(row, PROMPT + "ab")
        program.signal(signal.SIGQUIT)
        self.terminal.type("c")
        self.terminal.wait_for_row(row, PROMPT + "abc")
        self.assertFalse(program.ended())
        self.terminal.send_keys("C-u", "y", "Enter")
        self.assert_restored(program, 2)

    def test_line_end_after_an_answer_that_fills_its_row_or_wraps_onto_the_next(self):
        # The question is 35 columns: an answer of 45 fills the row and puts
        # the cursor on the next one, at column 1, where the shell can start;
        # one of 46 stands one character into the next row, which the
        # ending then ends.
        width = self.terminal.width - len(PROMPT)
        for typed, rows_after in ((width, 1), (width + 1, 2)):
            with self.subTest(typed=typed):
                self.terminal.clear()
                board = main_board(self)
                program = self.start(board, typeahead=["x"])
                row = self.wait_for_question()
                answer = "".join(chr(97 + i % 26) for i in range(typed))
                self.terminal.type(answer)
                self.terminal.wait_for(lambda rows: rows[row - 1:row + 1] ==
                                       [PROMPT + answer[:width], answer[width:]],
                                       "the answer shown")
                program.signal(signal.SIGTERM)
                self.assert_restored(program, 128 + signal.SIGTERM)
                shell = row + rows_after
                rows = self.terminal.wait_for_row(shell + 1, "$")
                self.assertEqual(rows[row - 1:shell + 1],
                                 [PROMPT + answer[:width]] + [answer[width:]] * (rows_after - 1)
                                 + [SHELL_SAYS[signal.SIGTERM], "$"], self.terminal.dump())

    def test_resize_and_continue_redraw_the_screen(self):
        board = main_board(self)
        program = self.start(board, typeahead=["x"])
        row = self.wait_for_question()
        self.terminal.type("ab")
        self.terminal.wait_for_row(row, PROMPT + "ab")
        with open(self.terminal.pane_tty(), "wb", buffering=0) as tty:
            def spoil():
                tty.write(f"\x1b[{row};1HXXXX\x1b[1;1H".encode())
                self.terminal.wait_for(lambda rows: rows[row - 1].startswith("XXXX"),
                                       "the spoiled row")

            def stop_and_continue():
                # Stopped, the terminal is as it was before the run; spoiled
                # meanwhile, the answer's row is drawn again on continuing.
                program.signal(signal.SIGTSTP)
                program.wait_state("T")
                self.assertEqual(self.terminal.tty_modes(), program.modes_before())
                self.assertTrue(self.terminal.cursor_visible())
                self.assertEqual(self.terminal.scroll_region(), (1, 25))
                spoil()
                program.signal(signal.SIGCONT)
                self.terminal.wait_for_row(row, PROMPT + "ab")
                self.terminal.wait_for(
                    lambda rows: self.terminal.cursor() == (len(PROMPT) + 3, row),
                    "the cursor back in the answer")

            spoil()
            program.signal(signal.SIGWINCH)
            self.terminal.wait_for_row(row, PROMPT + "ab")
            stop_and_continue()
            # A second stop gives the terminal back as the first did.
            stop_and_continue()
        self.assertNotEqual(self.terminal.tty_modes(), program.modes_before())
        self.terminal.send_keys("C-u", "y", "Enter")
        self.assert_restored(program, 2)
        self.assertEqual(self.terminal.row(row), PROMPT + "y")


    def test_resized_window_keeps_the_screen_size(self):
        # The screen stays 80 by 25 after the window grows: the label row
        # is still drawn on row 25.
        program = self.start(main_board(self), typeahead=["x"])
        row = self.wait_for_question()
        self.terminal.resize(90, 30)
        self.terminal.send_keys("C-t")
        rows = self.terminal.wait_for_row(25, LABELS)
        self.assertEqual(rows[row - 1], QUESTION)
        self.assertEqual(rows[25:], [""] * 5)
        self.terminal.send_keys("C-t")
        self.terminal.wait_for_row(25, "")
        self.terminal.send_keys("y", "Enter")
        self.assert_restored(program, 2)


class ScanTest(TerminalTestCase):
    def test_progress_lines_of_the_main_board(self):
        # Each record's line is rewritten in place: the last candidate's
        # text stands there, with the tail of a longer status before it
        # left visible (record three).
        board = main_board(self)
        program = self.start(board)
        self.assert_restored(program, 0)
        rows = self.terminal.wait_for_row(11, "$")
        self.assertTrue(rows[0].startswith("Vastor v.9b"), self.terminal.dump())
        expected = [
            "", "",
            screen_text("Checking pkz110.exe, DOE, JOHN against PKZ110.EXE", harness.MATCH),
            zone("Checking 1ST.ZIP, BOB against APPLE.ZIP").decode() + harness.NOT_FOUND + "d",
            screen_text("Checking PK.EXE, SAM against PKPK.EXE", harness.MATCH),
            screen_text("Checking AB.ZIP, ANN against APPLE.ZIP", harness.NOT_FOUND),
            screen_text("Checking zed.txt, ZOE against ZED.TXT", harness.MATCH),
            "", THANKS, "$"] + [""] * 14
        self.assertEqual(rows[1:], expected, self.terminal.dump())
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), MAIN_NOT_FOUND)

    def test_data_bytes_are_shown_as_glyphs(self):
        # Escape, byte 1 and byte 225 in a field reach the terminal as their
        # code page 437 glyphs with a UTF-8 locale, as "?" without one, and
        # never as control characters.
        for locale, shown in (("C.UTF-8", "\u2190[2J\u263a\u00df"), ("C", "?[2J??")):
            with self.subTest(locale=locale):
                self.terminal.clear()
                board = new_board(self)
                board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
                board.write("DOWNLOAD.TXT", download_record("A.ZIP", b"\x1b[2J\x01\xe1"))
                program = self.terminal.start(board, env={"LANG": locale, "LC_ALL": locale})
                self.assert_restored(program, 0)
                rows = self.terminal.wait_for_row(7, "$")
                self.assertEqual(rows[3], f"Checking A.ZIP, {shown} against A.ZIP"
                                 + " " * 6 + harness.MATCH.rstrip(), self.terminal.dump())

    def test_twenty_one_records_clear_the_screen_after_row_24(self):
        board = letters_board(self, 21)
        program = self.start(board)
        self.assert_restored(program, 0)
        rows = self.terminal.wait_for_row(4, "$")
        last = screen_text("Checking U.ZIP, W0020 against U.ZIP", harness.MATCH)
        self.assertEqual(rows, [last, "", THANKS, "$"] + [""] * 21, self.terminal.dump())

    def test_records_clear_the_screen_after_row_24(self):
        self.assert_records_since_the_last_clear(21)

    def test_question_in_mid_scan(self):
        # N lets the scan go on below the answered question; Y then ends the
        # run with the record being scanned in neither file.
        board = big_board(self)
        program = self.start(board)
        self.terminal.wait_for_text("Checking AZZZ.ZIP")
        self.terminal.send_keys("x")
        row = self.wait_for_question()
        first = self.scan_row(self.terminal.screen(), row - 2)
        self.assertEqual(self.terminal.row(row - 1), "")
        self.terminal.send_keys("n", "Enter")

        def going_on(rows):
            shown = SCAN_ROW.match(rows[row - 3])
            return shown is None or shown["candidate"] != first["candidate"]
        self.terminal.wait_for(going_on, "the scan going on")
        self.assertFalse(program.ended())
        self.terminal.send_keys("x")
        row = self.wait_for_question()
        current = int(self.scan_row(self.terminal.screen(), row - 2)["who"])
        self.terminal.send_keys("C-u", "y", "Enter")
        self.assert_restored(program, 2)
        self.terminal.wait_for_text(THANKS)
        self.assertEqual(board.read("NOTFOUND.LST"), big_not_found(current))
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")

    def test_ctrl_c_during_the_scan_asks_and_at_the_question_breaks(self):
        board = big_board(self)
        program = self.start(board)
        self.terminal.wait_for_text("Checking AZZZ.ZIP")
        self.terminal.send_keys("C-c")
        row = self.wait_for_question()
        current = int(self.scan_row(self.terminal.screen(), row - 2)["who"])
        self.terminal.send_keys("C-c")
        # Asked on the viewport's last row, the line end before the pause's
        # text scrolls the viewport by one.
        if row == self.height - 1:
            row -= 1
        self.terminal.wait_for_row(row + 1, HIT_ANY_KEY)
        self.assertEqual(self.terminal.row(row), PROMPT + "*Break*")
        program.wait_for_input_wait()
        self.terminal.send_keys("z")
        self.assert_restored(program, 130)
        self.assertEqual(board.read("NOTFOUND.LST"), big_not_found(current))


class SignalInMidScanTest(TerminalTestCase):
    """Signals during a long scan of the big board. The scan waits until two
    records are done, so that NOTFOUND.LST has pending lines to lose."""

    def wait_for_progress(self, since=None, records=0):
        """Waits until a progress row shows another candidate than those in
        `since`, on record `records` or later; gives the candidates shown
        and the highest record number."""
        def shown(rows):
            return [m for m in map(SCAN_ROW.match, rows) if m]

        def moved(rows):
            found = shown(rows)
            return (found and max(int(m["who"]) for m in found) >= records
                    and (since is None or {m["candidate"] for m in found} != since))
        found = shown(self.terminal.wait_for(moved, "the scan moving on", 60))
        return {m["candidate"] for m in found}, max(int(m["who"]) for m in found)

    def check_not_found_lines(self, board, at_least):
        written = board.read("NOTFOUND.LST")
        count = written.count(b"\r\n")
        self.assertGreaterEqual(count, at_least)
        self.assertEqual(written, big_not_found(count))
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")

    def test_stop_continue_resize_and_break_signal_keep_the_scan_going(self):
        board = big_board(self)
        program = self.start(board)
        shown, _ = self.wait_for_progress()
        program.signal(signal.SIGWINCH)
        shown, _ = self.wait_for_progress(shown)
        # SIGINT stands for Ctrl+Break, which a scan drops.
        program.signal(signal.SIGINT)
        shown, _ = self.wait_for_progress(shown)
        program.signal(signal.SIGTSTP)
        program.wait_state("T")
        self.assertEqual(self.terminal.tty_modes(), program.modes_before())
        self.assertTrue(self.terminal.cursor_visible())
        self.assertEqual(self.terminal.scroll_region(), (1, 25))
        program.signal(signal.SIGCONT)
        _, done = self.wait_for_progress(shown, records=2)
        self.assertNotEqual(self.terminal.tty_modes(), program.modes_before())
        self.assertFalse(program.ended())
        program.signal(signal.SIGTERM)
        self.assert_restored(program, 143)
        self.check_not_found_lines(board, done)

    def test_ending_signals_end_the_scan(self):
        # Those a terminal's user meets most, and two that the run did not
        # always take as endings.
        for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=number.name):
                self.terminal.clear()
                board = big_board(self)
                program = self.start(board)
                _, done = self.wait_for_progress(records=2)
                program.signal(number)
                self.assert_restored(program, 128 + number)
                self.check_not_found_lines(board, done)

    def test_terminal_going_away_ends_the_scan_with_the_files_closed(self):
        board = big_board(self)
        program = self.start(board)
        _, done = self.wait_for_progress(records=2)
        pid = program.pid()
        self.terminal.tmux("kill-server")
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while harness.process_state(pid) not in ("gone", "Z"):
            self.assertLess(time.monotonic(), deadline, "the run outlived its terminal")
            time.sleep(harness.POLL_SECONDS)
        self.check_not_found_lines(board, done)


class ShrunkWindowTest(TerminalTestCase):
    def test_window_shrunk_mid_run_shows_the_rows_around_the_cursor(self):
        # Seventeen one-candidate records fill rows 4 to 20; then every
        # record scans 32,000 candidates with a who of byte 30 (cursor up),
        # so it stays on row 21 and the question comes on row 22. A window
        # shrunk to 15 rows shows rows 8 to 22; grown back, all 25 again.
        names = [f"A{i:07}.ZIP" for i in range(32000)] + ["B.ZIP"]
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(names))
        board.write("DOWNLOAD.TXT", b"".join(
            [download_record("B.ZIP", f"W{i:04}") for i in range(17)]
            + [download_record("AZZZ.ZIP", b"\x1e")] * 5000))
        program = self.start(board)
        self.terminal.wait_for_row(21, "Checking AZZZ.ZIP,")
        self.terminal.resize(80, 15)
        self.terminal.send_keys("x")
        self.assertEqual(self.wait_for_question(), 15, self.terminal.dump())
        rows = self.terminal.screen()
        self.assertEqual(rows[0], screen_text("Checking B.ZIP, W0004 against B.ZIP",
                                              harness.MATCH), self.terminal.dump())
        self.assertEqual(rows[13], "Checking AZZZ.ZIP,")
        self.terminal.resize(80, 25)
        self.terminal.wait_for_row(22, QUESTION)
        self.assertEqual(self.wait_for_question(), 22, self.terminal.dump())
        rows = self.terminal.screen()
        self.assertTrue(rows[0].startswith("Vastor v.9b"), self.terminal.dump())
        self.assertEqual(rows[3], screen_text("Checking B.ZIP, W0000 against B.ZIP",
                                              harness.MATCH))
        self.terminal.send_keys("y", "Enter")
        self.assert_restored(program, 2)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         b"".join(harness.new_line("B.ZIP", f"W{i:04}") for i in range(17)))


class SmallTerminalTest(TerminalTestCase):
    height = 24

    def test_records_clear_the_screen_after_row_23(self):
        self.assert_records_since_the_last_clear(20)

    def test_failure_report_scrolls_inside_the_viewport(self):
        # The report and the pause are written with the scroll region still
        # set: every line end on row 23 scrolls rows 1 to 23 and row 24
        # stays outside. The 40 records leave the cursor on row 22 (the
        # screen was cleared after the nineteenth); the empty line after
        # them fails with 62.
        board = letters_board(self, 40)
        board.write("DOWNLOAD.TXT", board.read("DOWNLOAD.TXT") + b"\r\n")
        program = self.start(board)
        self.terminal.wait_for_row(23, HIT_ANY_KEY)
        program.wait_for_input_wait()
        self.terminal.send_keys("z")
        self.assert_restored(program, 1)
        rows = self.terminal.wait_for_row(23, "$")
        records = [screen_text(f"Checking {chr(65 + i % 26)}.ZIP, W{i:04} against "
                               f"{chr(65 + i % 26)}.ZIP", harness.MATCH) for i in range(22, 40)]
        self.assertEqual(rows[:19], records + [""], self.terminal.dump())
        report = REPORT_ROW.fullmatch(rows[19])
        self.assertIsNotNone(report, self.terminal.dump())
        self.assertEqual(report["text"], "Input past end of file")
        self.assertEqual(rows[20:], ["", HIT_ANY_KEY, "$", ""])

    def test_label_row_is_row_24(self):
        board = main_board(self)
        program = self.start(board, typeahead=["x"])
        row = self.wait_for_question()
        self.terminal.send_keys("C-t")
        self.terminal.wait_for_row(24, LABELS)
        self.terminal.send_keys("y", "Enter")
        self.assert_restored(program, 2)
        self.terminal.wait_for_row(row + 3, "$")
        self.assertEqual(self.terminal.row(24), "")


if __name__ == "__main__":
    unittest.main()
