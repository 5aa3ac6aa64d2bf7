"""The line on standard error that tells how a run ended, the program's own
options, and what --summary and --quiet change (and what they leave alone)."""

import os
import signal
import subprocess
import time
import unittest

import harness
from harness import (ABORT, CLOSING, HELP, KEEP_GOING, MAIN_NEW, MAIN_NOT_FOUND, MAIN_RECORDS,
                     REPORT, Terminal, binary, big_board, index_bytes, main_board, new_board,
                     new_line, not_found_line, program_env, run)

OLD = b"old contents\r\n"
USAGE = "\nTry 'vastor --help' for more information.\n"


def only_report(test, result, text):
    """Standard output ends with the one report of `text`; gives its location."""
    reports = list(REPORT.finditer(result.out))
    test.assertEqual([r["text"] for r in reports], [text], result)
    test.assertTrue(result.out.endswith(reports[0].group(0)), result)
    return reports[0]["location"].decode()


class FailureMessageTest(unittest.TestCase):
    """Each failure a file can cause names the file on standard error, with
    the system's words for its error and the report's text and location;
    standard output holds the report as before."""

    def test_failures_name_their_file(self):
        def no_download(board):
            os.remove(board.file("DOWNLOAD.TXT"))

        def download_a_directory(board):
            os.remove(board.file("DOWNLOAD.TXT"))
            os.mkdir(board.file("DOWNLOAD.TXT"))

        def new_a_directory(board):
            os.mkdir(board.file("DOWNLOAD.NEW"))

        def not_found_a_directory(board):
            os.mkdir(board.file("NOTFOUND.LST"))

        def index_a_directory(board):
            os.remove(board.file("PATHLIST.IDX"))
            os.mkdir(board.file("PATHLIST.IDX"))

        def nothing(board):
            pass

        cases = [
            ("DOWNLOAD.TXT missing", no_download, [], b"File not found",
             "DOWNLOAD.TXT: No such file or directory"),
            ("DOWNLOAD.TXT a directory", download_a_directory, [], b"Path/File access error",
             "DOWNLOAD.TXT: Is a directory"),
            ("DOWNLOAD.NEW a directory", new_a_directory, [], b"Path/File access error",
             "DOWNLOAD.NEW: Is a directory"),
            ("NOTFOUND.LST a directory", not_found_a_directory, [], b"Path/File access error",
             "NOTFOUND.LST: Is a directory"),
            ("PATHLIST.IDX a directory", index_a_directory, [], b"Path/File access error",
             "PATHLIST.IDX: Is a directory"),
            # The list's name as typed, not as the tail upper-cases it.
            ("the list missing", nothing, ["extra.lst"], b"File not found",
             "extra.lst: No such file or directory"),
            ("the list in a missing directory", nothing, ["nowhere/x.lst"], b"Path not found",
             "nowhere/x.lst: a directory of its path does not exist"),
            ("the list's name longer than 8.3", nothing, ["EXTRALIST.TXT"], b"Bad file name",
             "EXTRALIST.TXT: not a valid DOS file name"),
            ("the list a directory of the board", nothing, ["."], b"Path/File access error",
             ".: Is a directory"),
        ]
        for name, prepare, args, text, said in cases:
            with self.subTest(name):
                board = main_board(self)
                prepare(board)
                result = run(board, ["--batch"] + args, stdin=None)
                self.assertEqual(result.status, 1, result)
                location = only_report(self, result, text)
                self.assertEqual(result.err.decode(),
                                 f"vastor: {said} ({text.decode()} at {location})\n")

    def test_a_record_the_file_ends_inside_names_its_line(self):
        # Six records and an empty line after them (a hand edit): the
        # record that the empty line begins is line 7. A Unix file whose
        # last line is short says so the same way.
        for download, line, new in ((b"".join(MAIN_RECORDS) + b"\r\n", 7, MAIN_NEW),
                                    (b"".join(MAIN_RECORDS[:2]).replace(b"\r\n", b"\n")
                                     + b'"01-02-93","10:00","SAM"\n', 3,
                                     MAIN_NEW.split(b"\r\n")[0] + b"\r\n")):
            with self.subTest(line=line):
                board = main_board(self, download)
                result = run(board, ["--batch"], stdin=None)
                self.assertEqual(result.status, 1, result)
                location = only_report(self, result, b"Input past end of file")
                self.assertEqual(result.err.decode(),
                                 f"vastor: DOWNLOAD.TXT: the file ends inside the record that "
                                 f"begins on line {line} (Input past end of file at {location})\n")
                self.assertEqual(board.read("DOWNLOAD.NEW"), new)

    def test_the_missing_index_names_the_directory_and_the_way_out(self):
        board = new_board(self)
        board.write("DOWNLOAD.TXT", MAIN_RECORDS[0])
        result = run(board, ["--batch"], stdin=None)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.out[-len(harness.NO_INDEX):], harness.NO_INDEX)
        self.assertEqual(result.err.decode(),
                         f"vastor: no index in {os.path.realpath(board.path)}: PATHLIST.IDX is "
                         f"missing or empty; build one there with 'vastor-index build AREA...'\n")


class OtherEndsTest(unittest.TestCase):
    """The stop at the question, a redirected standard input that runs out,
    a signal: what ended the run and how many records the files hold."""

    # The start-up poll and the two candidates of the first record take a
    # byte each; the fourth poll is the first candidate of the third record,
    # so the first two records (one found, one not) are in the files.
    POLLS_BEFORE = KEEP_GOING * 3
    HELD = "DOWNLOAD.NEW and NOTFOUND.LST hold the first 2 records of DOWNLOAD.TXT (1 and 1)"

    def test_stop_at_the_question_and_the_input_running_out(self):
        for stdin, status, said in (
                (self.POLLS_BEFORE + ABORT, 2,
                 "stopped by the answer Y to the abort question; " + self.HELD),
                (self.POLLS_BEFORE, 2, "standard input ran out at a key poll; " + self.HELD
                 + "; with nobody at the keyboard, run vastor --batch"),
                (ABORT, 2, "stopped by the answer Y to the abort question; "
                 "before any file was opened"),
                (b"", 2, "standard input ran out at a key poll; before any file was opened"
                 "; with nobody at the keyboard, run vastor --batch")):
            with self.subTest(said=said):
                board = main_board(self)
                result = run(board, stdin=stdin)
                self.assertEqual((result.status, result.err.decode()),
                                 (status, f"vastor: {said}\n"), result)
                if "first 2" in said:
                    self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW.split(b"\r\n")[0]
                                     + b"\r\n")
                    self.assertEqual(board.read("NOTFOUND.LST"),
                                     not_found_line("GAME.ZIP", "MARY ROE"))

    def test_a_signal_says_how_many_records_the_files_hold(self):
        board = big_board(self)
        with open(os.devnull, "rb") as devnull:
            process = subprocess.Popen([binary(), "--batch"], stdin=devnull,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       cwd=board.path, env=program_env(),
                                       preexec_fn=harness.default_signals)
            deadline = time.monotonic() + harness.WAIT_SECONDS
            while not board.exists("NOTFOUND.LST") and time.monotonic() < deadline:
                time.sleep(harness.POLL_SECONDS)
            time.sleep(0.2)
            process.send_signal(signal.SIGTERM)
            err = process.communicate(timeout=harness.WAIT_SECONDS)[1].decode()
        self.assertEqual(process.returncode, -signal.SIGTERM, err)
        held = board.read("NOTFOUND.LST").count(b"\r\n")
        self.assertEqual(err, f"vastor: ended by SIGTERM; DOWNLOAD.NEW and NOTFOUND.LST hold "
                              f"the first {held} record{'' if held == 1 else 's'} of "
                              f"DOWNLOAD.TXT (0 and {held})\n")
        self.assertEqual(board.read("NOTFOUND.LST"), harness.big_not_found(held))

    def test_a_complete_run_says_nothing_unless_asked(self):
        for args, said in (
                (["--batch", "EXTRA.LST"], ""),
                (["--summary", "--batch", "EXTRA.LST"],
                 "vastor: 6 records read from DOWNLOAD.TXT; 4 written to DOWNLOAD.NEW "
                 "(3 found in the index, 1 in the list), 2 to NOTFOUND.LST\n"),
                (["--batch", "--summary"],
                 "vastor: 6 records read from DOWNLOAD.TXT; 3 written to DOWNLOAD.NEW "
                 "(3 found in the index, 0 in the list), 3 to NOTFOUND.LST\n")):
            with self.subTest(args=args):
                board = main_board(self)
                board.write("EXTRA.LST", b"GAME.ZIP\r\n")
                result = run(board, args, stdin=None)
                self.assertEqual((result.status, result.err.decode()), (0, said), result)
                self.assertTrue(result.out.endswith(CLOSING))
                listed = "EXTRA.LST" in args
                # The counts are those of the files.
                self.assertEqual(board.read("DOWNLOAD.NEW").count(b"\r\n"), 3 + listed)
                self.assertEqual(board.read("NOTFOUND.LST").count(b"\r\n"), 3 - listed)


class OptionsTest(unittest.TestCase):
    def test_unknown_options_are_usage_errors_that_touch_nothing(self):
        for args, option in ((["--verison"], "--verison"), (["--batch", "--bogus"], "--bogus"),
                             (["--summary", "--Help", "EXTRA.LST"], "--Help"),
                             (["--batch=1"], "--batch=1")):
            with self.subTest(args=args):
                board = main_board(self)
                board.write("DOWNLOAD.NEW", OLD)
                board.write("NOTFOUND.LST", OLD)
                before = board.snapshot()
                result = run(board, args, stdin=None)
                self.assertEqual((result.status, result.out, result.err.decode()),
                                 (2, b"", f"vastor: unknown option '{option}'" + USAGE))
                self.assertEqual(board.snapshot(), before)

    def test_after_the_options_every_word_is_the_lists_name(self):
        # "--" ends the options, so "--x" is the list; so is "-h", and an
        # option after the list's name is part of that name.
        for args, listname in ((["--batch", "--", "--x"], "--x"), (["--batch", "-h"], "-h")):
            with self.subTest(args=args):
                board = main_board(self)
                board.write(listname, b"GAME.ZIP\r\n")
                result = run(board, args, stdin=None)
                self.assertEqual((result.status, result.err), (0, b""), result)
                self.assertIn(f"   Checking {listname.upper()} for GAME.ZIP".encode(), result.out)
                self.assertIn(new_line("GAME.ZIP", "MARY ROE"), board.read("DOWNLOAD.NEW"))
        board = main_board(self)
        result = run(board, ["--batch", "X.LST", "--summary"], stdin=None)
        self.assertEqual(result.status, 1, result)
        self.assertTrue(result.err.startswith(b"vastor: X.LST --summary: "), result)

    def test_help_shows_the_dos_text_then_the_options(self):
        board = main_board(self)
        for args in (["--help"], ["--summary", "--help"]):
            result = run(board, args, stdin=None)
            self.assertEqual((result.status, result.err), (0, b""))
            self.assertEqual(result.out, HELP + harness.OPTIONS_HELP)
        # /? stays the DOS help alone.
        self.assertEqual(run(board, ["/?"], stdin=None).out, HELP)
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])

    def test_quiet_writes_no_console_text_and_the_same_files(self):
        for args in (["EXTRA.LST"], []):
            with self.subTest(args=args):
                loud, quiet = main_board(self), main_board(self)
                for board in (loud, quiet):
                    board.write("EXTRA.LST", b"GAME.ZIP\r\n")
                shown = run(loud, ["--batch"] + args, stdin=None)
                # Keys waiting in standard input are not taken either.
                silent = run(quiet, ["--quiet"] + args, stdin=ABORT * 5)
                self.assertEqual((shown.status, silent.status), (0, 0))
                self.assertEqual((silent.out, silent.err), (b"", b""))
                self.assertEqual(quiet.snapshot(), loud.snapshot())
                self.assertIn(b"Thank you", shown.out)

    def test_quiet_failures_still_go_to_standard_error(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        result = run(board, ["--quiet"], stdin=None)
        self.assertEqual((result.status, result.out), (1, b""), result)
        self.assertRegex(result.err.decode(), r"\Avastor: DOWNLOAD.TXT: No such file or directory "
                                              r"\(File not found at 1A00:[0-9A-F]{4}\)\n\Z")


class MessageOnTheTerminalTest(unittest.TestCase):
    def test_message_starts_a_line_of_its_own_after_the_pause(self):
        # Ctrl+C at the question ends the run with "*Break*" right after the
        # typed text and the pause; the message follows on a line of its
        # own, and the shell's prompt after it.
        terminal = Terminal(120, 25)  # wide enough for the message on one row
        self.addCleanup(terminal.close)
        terminal.clear()
        board = main_board(self)
        program = terminal.start(board, typeahead=["x"], stderr_on_terminal=True)
        terminal.wait_for(lambda rows: any(row.startswith(harness.PROMPT.rstrip())
                                           for row in rows), "the question")
        terminal.type("ab")
        terminal.wait_for_text(harness.PROMPT + "ab")
        terminal.send_keys("C-c")
        terminal.wait_for_text(harness.HIT_ANY_KEY)
        program.wait_for_input_wait()
        terminal.send_keys("z")
        self.assertEqual(program.wait_exit(), 130)
        said = ("vastor: stopped by the break key at the abort question; before any file "
                "was opened")
        rows = terminal.wait_for(lambda rows: said in rows, "the message")
        at = rows.index(said)
        self.assertEqual(rows[at - 2:at], [harness.PROMPT + "ab*Break*", harness.HIT_ANY_KEY])
        self.assertEqual(rows[at + 1], "$")


if __name__ == "__main__":
    unittest.main()
