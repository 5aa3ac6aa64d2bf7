"""End-to-end runs of the binary with standard input and output redirected:
what it writes to standard output and to the board's files, and its exit
status, for the help text, the main trimming run and its failures and ends."""

import os
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import harness
from harness import (ABORT, CLOSING, HELP, KEEP_GOING, LIST_NOT_FOUND, MAIN_INDEX, MAIN_NEW,
                     MAIN_NOT_FOUND, MAIN_RECORDS, MAIN_SCAN, MATCH, NO_INDEX, REPORT, asked,
                     download_record, index_bytes, letters_board, letters_new, letters_record,
                     main_board, new_board, new_line, not_found_line, progress, records_written,
                     report, run, split_banner)

OLD = bytes(range(256)) * 39 + b"old!" * 4  # 10,000 bytes from an earlier run
assert len(OLD) == 10_000


def list_progress(tail, name, status):
    return progress(f"   Checking {tail} for {name}    ", status)


# Standard output of the main board after the banner: two empty lines,
# then for every candidate the abort question of its key poll (standard
# input is redirected, so every poll takes a key) and its progress line.
POLLS = 1 + len(MAIN_SCAN)
SCAN = [asked() + progress(text, status) for text, status in MAIN_SCAN]
EXPECTED_RECORDS_TEXT = b"\r\n\r\n" + b"".join(SCAN)

# A one-record board: two polls (start-up and the one candidate).
SMALL_RECORD = download_record("pkz110.exe", "JOHN DOE")
SMALL_NEW = new_line("pkz110.exe", "JOHN DOE")


def small_board(test, parent=None):
    board = new_board(test, parent)
    board.write("PATHLIST.IDX", index_bytes(["PKZ110.EXE"]))
    board.write("DOWNLOAD.TXT", SMALL_RECORD)
    return board


class HelpTest(unittest.TestCase):
    def test_help_requests_print_the_help_and_open_nothing(self):
        # Standard input is /dev/null: the help comes before the first key
        # poll, which would end the run quietly.
        for args in (["/?"], ["/H"], ["/h"], ["   /h"], ["", "/?"]):
            with self.subTest(args=args):
                board = new_board(self)
                result = run(board, args, stdin=None)
                self.assertEqual((result.status, result.out), (0, HELP))
                self.assertEqual(board.names(), [])

    def test_other_tails_are_list_names_not_help(self):
        # Not help, so the run polls the keyboard first, and the empty
        # standard input ends it there quietly.
        for args in (["/help"], ["/?", "x"], ["-h"], ["/? "], ["/hh"]):
            with self.subTest(args=args):
                board = new_board(self)
                result = run(board, args, stdin=b"")
                self.assertEqual((result.status, result.out), (2, b""))
                self.assertEqual(board.names(), [])


class ProgramArgumentsTest(unittest.TestCase):
    """--help, --version and --batch as the first argument are the program's
    own; -h, /help and the like stay list names (see HelpTest)."""

    def test_help_and_version_touch_no_file(self):
        for args in (["--help"], ["--help", "x"], ["--batch", "--help"], ["--version"],
                     ["--quiet", "--version"]):
            with self.subTest(args=args):
                board = main_board(self)
                board.write("DOWNLOAD.NEW", OLD)
                before = board.snapshot()
                result = run(board, args, stdin=None)
                self.assertEqual((result.status, result.err), (0, b""), result)
                if "--version" in args:
                    # The banner's version, then the package's.
                    self.assertRegex(result.out,
                                     rb"\Avastor 0\.9b \(package \d+\.\d+(\.\d+)?\)\n\Z")
                else:
                    self.assertEqual(result.out[:len(HELP)], HELP)
                    self.assertEqual(result.out[len(HELP):], harness.OPTIONS_HELP)
                self.assertEqual(board.snapshot(), before)

    def test_batch_runs_the_whole_list_with_standard_input_at_its_end(self):
        # Without --batch the first poll meets the end of /dev/null and the
        # run stops there; with it no poll finds a key and nothing is asked.
        for args, status in ((["--batch"], 0), (["--batch", "EXTRA.LST"], 0)):
            with self.subTest(args=args):
                board = main_board(self)
                board.write("EXTRA.LST", b"GAME.ZIP\r\n")
                result = run(board, args, stdin=None)
                self.assertEqual(result.status, status, result)
                self.assertTrue(result.out.endswith(CLOSING), result.out[-200:])
                self.assertNotIn(harness.PROMPT.encode(), result.out)
                self.assertEqual(board.read("DOWNLOAD.NEW").count(b"\r\n"),
                                 MAIN_NEW.count(b"\r\n") + (len(args) - 1))

    def test_batch_never_reads_standard_input(self):
        # Keys waiting in standard input are not taken: a pipe whose bytes
        # would bring the abort question (and its answer Y) is left alone.
        board = main_board(self)
        result = run(board, ["--batch"], stdin=ABORT * 20)
        self.assertEqual(result.status, 0, result)
        self.assertNotIn(harness.PROMPT.encode(), result.out)
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), MAIN_NOT_FOUND)

    def test_batch_failure_reports_and_ends_with_status_1(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        result = run(board, ["--batch"], stdin=None)
        self.assertEqual(result.status, 1, result)
        reports = list(REPORT.finditer(result.out))
        self.assertEqual([r["text"] for r in reports], [b"File not found"], result)
        self.assertTrue(result.out.endswith(reports[0].group(0)), result)


class QuietEndTest(unittest.TestCase):
    def test_exhausted_standard_input_ends_before_any_file_is_opened(self):
        for stdin in (b"", None):
            with self.subTest(stdin="empty file" if stdin is not None else "/dev/null"):
                board = new_board(self)
                board.write("DOWNLOAD.TXT", SMALL_RECORD)
                board.write("DOWNLOAD.NEW", OLD)
                result = run(board, stdin=stdin)
                self.assertEqual((result.status, result.out), (2, b""))
                self.assertEqual(board.snapshot(),
                                 {"DOWNLOAD.TXT": SMALL_RECORD, "DOWNLOAD.NEW": OLD})

    def test_standard_input_running_dry_in_mid_scan(self):
        # Keys for the start-up poll and the first candidate only: the poll
        # before the second candidate finds the end, and nothing is written.
        board = main_board(self)
        result = run(board, stdin=KEEP_GOING * 2)
        self.assertEqual(result.status, 2)
        self.assertEqual(split_banner(self, result.out, asked()), b"\r\n\r\n" + SCAN[0])
        self.assertEqual((board.read("DOWNLOAD.NEW"), board.read("NOTFOUND.LST")), (b"", b""))

    def test_abort_answer_yes_at_start_up_opens_nothing(self):
        board = main_board(self)
        result = run(board, stdin=ABORT)
        self.assertEqual((result.status, result.out), (2, asked(b"y") + CLOSING))
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])

    def test_abort_answer_yes_in_mid_scan_keeps_the_records_before(self):
        # Y at the fourth poll, the first candidate of the third record: the
        # first two records are written, the third is in neither file.
        board = main_board(self)
        result = run(board, stdin=KEEP_GOING * 3 + ABORT)
        self.assertEqual(result.status, 2)
        self.assertEqual(split_banner(self, result.out, asked()),
                         b"\r\n\r\n" + SCAN[0] + SCAN[1] + asked(b"y") + CLOSING)
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW.split(b"\r\n")[0] + b"\r\n")
        self.assertEqual(board.read("NOTFOUND.LST"), not_found_line("GAME.ZIP", "MARY ROE"))


class MissingIndexTest(unittest.TestCase):
    def test_missing_or_empty_index_gives_the_notice(self):
        for index in (None, b""):
            with self.subTest(index=index):
                board = new_board(self)
                if index is not None:
                    board.write("PATHLIST.IDX", index)
                board.write("DOWNLOAD.TXT", SMALL_RECORD)
                board.write("DOWNLOAD.NEW", OLD)
                result = run(board, stdin=KEEP_GOING)
                self.assertEqual((result.status, result.out), (1, asked() + NO_INDEX))
                self.assertEqual(board.snapshot(), {"DOWNLOAD.NEW": OLD,
                                                    "DOWNLOAD.TXT": SMALL_RECORD,
                                                    "PATHLIST.IDX": b""})


class TrimmingRunTest(unittest.TestCase):
    def test_run_writes_found_and_missing_records(self):
        board = main_board(self)
        board.write("DOWNLOAD.NEW", OLD)
        board.write("NOTFOUND.LST", OLD)
        before = board.snapshot()
        result = run(board, stdin=KEEP_GOING * POLLS)
        self.assertEqual(result.status, 0, result)
        rest = split_banner(self, result.out, asked())
        self.assertEqual(rest, EXPECTED_RECORDS_TEXT + CLOSING)
        self.assertEqual(result.err, b"")
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), MAIN_NOT_FOUND)
        for name in ("DOWNLOAD.TXT", "PATHLIST.IDX"):
            self.assertEqual(board.read(name), before[name], name)
        self.assertEqual(board.names(), ["DOWNLOAD.NEW", "DOWNLOAD.TXT", "NOTFOUND.LST",
                                         "PATHLIST.IDX"])

    def test_names_with_blanks_inside_keep_them_and_fill_their_zone(self):
        # A quoted name keeps its inner blanks and loses the outer ones; the
        # zone padding counts every byte of what is left.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["MYFILE.ZIP"]))
        board.write("DOWNLOAD.TXT", download_record("  MY FILE.ZIP ", "JOHN DOE")
                    + download_record("A B C D E F G.ZIP", "JANE ROE"))
        result = run(board, stdin=KEEP_GOING * 2)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("NOTFOUND.LST"),
                         b"MY FILE.ZIP   JOHN DOE\r\n"
                         b"A B C D E F G.ZIP           JANE ROE\r\n")
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")

    def test_empty_download_list_leaves_both_outputs_empty(self):
        # Old outputs of 10,000 bytes are cut to nothing; a lone byte 26 is
        # an empty file too.
        for download in (b"", b"\x1a", b"\x1a" + MAIN_RECORDS[0]):
            with self.subTest(download=download):
                board = main_board(self, download)
                board.write("DOWNLOAD.NEW", OLD)
                board.write("NOTFOUND.LST", OLD)
                result = run(board, stdin=KEEP_GOING)
                self.assertEqual(result.status, 0)
                self.assertEqual(split_banner(self, result.out, asked()), b"\r\n\r\n" + CLOSING)
                self.assertEqual((board.read("DOWNLOAD.NEW"), board.read("NOTFOUND.LST")),
                                 (b"", b""))

    def test_empty_line_after_the_last_record_fails_with_62(self):
        board = main_board(self, b"".join(MAIN_RECORDS) + b"\r\n")
        result = run(board, stdin=KEEP_GOING * POLLS)
        self.assertEqual(result.status, 1)
        rest = split_banner(self, result.out, asked())
        self.assertEqual(rest[:len(EXPECTED_RECORDS_TEXT)], EXPECTED_RECORDS_TEXT)
        failure = REPORT.fullmatch(rest, len(EXPECTED_RECORDS_TEXT))
        self.assertIsNotNone(failure, rest)
        self.assertEqual(failure["text"], b"Input past end of file")
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), MAIN_NOT_FOUND)

    def test_missing_download_list_touches_no_output(self):
        for old_outputs in (True, False):
            with self.subTest(old_outputs=old_outputs):
                board = new_board(self)
                board.write("PATHLIST.IDX", index_bytes(MAIN_INDEX))
                if old_outputs:
                    board.write("DOWNLOAD.NEW", OLD)
                    board.write("NOTFOUND.LST", OLD)
                before = board.snapshot()
                result = run(board, stdin=KEEP_GOING)
                self.assertEqual(result.status, 1)
                self.assertEqual(result.out[:len(asked())], asked())
                failure = REPORT.fullmatch(result.out, len(asked()))
                self.assertIsNotNone(failure, result.out)
                self.assertEqual(failure["text"], b"File not found")
                self.assertEqual(board.snapshot(), before)

    def test_additional_list_names_count_as_present(self):
        # The tail is upper-cased and shown that way; list lines and the
        # download name are both compared in upper case, but a trailing
        # blank on a list line still prevents the match.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["ZED.TXT"]))
        board.write("DOWNLOAD.TXT", download_record("GAME.ZIP", "ANN")
                    + download_record("tool.zip", "BOB") + download_record("NOPE.ZIP", "CY"))
        board.write("EXTRA.LST", b"game.zip\r\nTOOL.ZIP\r\nNOPE.ZIP \r\n")
        result = run(board, ["extra.lst"], stdin=KEEP_GOING)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(split_banner(self, result.out, asked()),
                         b"\r\n\r\n"
                         + list_progress("EXTRA.LST", "GAME.ZIP", MATCH)
                         + list_progress("EXTRA.LST", "tool.zip", MATCH)
                         + list_progress("EXTRA.LST", "NOPE.ZIP", LIST_NOT_FOUND)
                         + CLOSING)
        self.assertEqual(board.read("DOWNLOAD.NEW"),
                         new_line("GAME.ZIP", "ANN") + new_line("tool.zip", "BOB"))
        self.assertEqual(board.read("NOTFOUND.LST"), not_found_line("NOPE.ZIP", "CY"))


class LongProgressTextTest(unittest.TestCase):
    def test_long_progress_texts_take_two_lines(self):
        # 65 characters: the zone advance has no room and ends the line, so
        # the status starts the next one. 79 characters and a name of 9: the
        # name does not fit into the row's last column and starts a new line.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["GAMES.ZIP"]))
        board.write("DOWNLOAD.TXT", download_record("GAMES.ZIP", "V" * 27)
                    + download_record("GAMES.ZIP", "W" * 50))
        result = run(board, stdin=KEEP_GOING * 3)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(split_banner(self, result.out, asked()),
                         b"\r\n\r\n"
                         + asked() + b"Checking GAMES.ZIP, " + b"V" * 27 + b" against GAMES.ZIP\r\n"
                         + MATCH.encode() + b"\r\n"
                         + asked() + b"Checking GAMES.ZIP, " + b"W" * 50 + b" against \r\n"
                         + b"GAMES.ZIP     " + MATCH.encode() + b"\r\n"
                         + CLOSING)


class AbortAnswerTest(unittest.TestCase):
    """The answer to the start-up question, read from standard input."""

    def test_answers_that_end_the_run(self):
        for answer in (b"y", b"Y", b"  y  ", b'"y"', b'  "y"  '):
            with self.subTest(answer=answer):
                board = main_board(self)
                result = run(board, stdin=b"x" + answer + b"\r")
                self.assertEqual((result.status, result.out), (2, asked(answer) + CLOSING))
                self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])

    def test_answers_that_go_on(self):
        for answer in (b"", b"n", b"yes", b"yy", b'" y"', b"\x19"):
            with self.subTest(answer=answer):
                board = main_board(self, b"")
                result = run(board, stdin=b"x" + answer + b"\r")
                self.assertEqual(result.status, 0, result)
                self.assertEqual(split_banner(self, result.out, asked(answer)),
                                 b"\r\n\r\n" + CLOSING)

    def test_answers_that_do_not_fit_are_asked_again(self):
        for answer in (b"y,n", b"y,", b'"y" n'):
            with self.subTest(answer=answer):
                board = main_board(self)
                result = run(board, stdin=b"x" + answer + b"\ry\r")
                self.assertEqual(result.status, 2, result)
                self.assertEqual(result.out, asked(answer) + b"\r\nRedo from start\r\n"
                                 + harness.PROMPT.encode() + b"y\r\n" + CLOSING)

    def test_input_ending_inside_the_answer_fails_with_62(self):
        board = main_board(self)
        result = run(board, stdin=b"xy")
        self.assertEqual(result.status, 1, result)
        start = b"\r\n" + harness.PROMPT.encode()
        self.assertEqual(result.out[:len(start)], start)
        failure = REPORT.fullmatch(result.out, len(start))
        self.assertIsNotNone(failure, result.out)
        self.assertEqual(failure["text"], b"Input past end of file")
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])


class FailureLocationTest(unittest.TestCase):
    CASES = [
        # (what, command tail, DOWNLOAD.TXT or None, failure text)
        ("missing download list", [], None, b"File not found"),
        ("empty line at the end", [], SMALL_RECORD + b"\r\n", b"Input past end of file"),
        ("empty file name", [], download_record("", "WHO"), b"Illegal function call"),
        ("missing list file", ["NOSUCH.LST"], download_record("GAME.ZIP", "WHO"),
         b"File not found"),
    ]

    def test_each_failure_has_its_own_stable_location(self):
        locations = {}
        for what, args, download, text in self.CASES:
            with self.subTest(what):
                seen = set()
                for _ in range(2):
                    board = new_board(self)
                    board.write("PATHLIST.IDX", index_bytes(["PKZ110.EXE"]))
                    if download is not None:
                        board.write("DOWNLOAD.TXT", download)
                    result = run(board, args, stdin=KEEP_GOING * 3)
                    self.assertEqual(result.status, 1, result)
                    failure = REPORT.search(result.out)
                    self.assertIsNotNone(failure, result.out)
                    self.assertTrue(result.out.endswith(failure.group(0)), result.out)
                    self.assertEqual(failure["text"], text)
                    seen.add(failure["location"])
                self.assertEqual(len(seen), 1, f"location changed between runs: {seen}")
                location = seen.pop()
                self.assertNotEqual(location, b"0000:0000")
                locations[what] = location
        self.assertEqual(len(set(locations.values())), len(self.CASES), locations)


class NamesInOtherCaseTest(unittest.TestCase):
    def test_files_named_in_lower_or_mixed_case_are_found(self):
        index = index_bytes(["PKZ110.EXE"])
        other = download_record("GAME.ZIP", "NOBODY")
        cases = [
            # (files before the run, expected names after, output names)
            ({"pathlist.idx": index, "download.txt": SMALL_RECORD},
             ["DOWNLOAD.NEW", "NOTFOUND.LST", "download.txt", "pathlist.idx"],
             ("DOWNLOAD.NEW", "NOTFOUND.LST")),
            ({"PathList.Idx": index, "Download.Txt": SMALL_RECORD, "download.new": OLD,
              "NotFound.Lst": OLD},
             ["Download.Txt", "NotFound.Lst", "PathList.Idx", "download.new"],
             ("download.new", "NotFound.Lst")),
        ]
        # Two names that differ in case only, the first in byte order: a
        # Windows file system holds no such pair.
        if not harness.ON_WINDOWS:
            cases.append(
                ({"PATHLIST.IDX": index, "Download.txt": SMALL_RECORD, "download.txt": other},
                 ["DOWNLOAD.NEW", "Download.txt", "NOTFOUND.LST", "PATHLIST.IDX", "download.txt"],
                 ("DOWNLOAD.NEW", "NOTFOUND.LST")))
        for files, names_after, (new_name, not_found_name) in cases:
            with self.subTest(files=sorted(files)):
                board = new_board(self)
                for name, data in files.items():
                    board.write(name, data)
                result = run(board, stdin=KEEP_GOING * 2)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(board.names(), names_after)
                self.assertEqual(board.read(new_name), SMALL_NEW)
                self.assertEqual(board.read(not_found_name), b"")

    def test_empty_index_in_lower_case_is_not_created_again(self):
        board = new_board(self)
        board.write("pathlist.idx", b"")
        board.write("download.txt", SMALL_RECORD)
        result = run(board, stdin=KEEP_GOING)
        self.assertEqual((result.status, result.out), (1, asked() + NO_INDEX))
        self.assertEqual(board.names(), ["download.txt", "pathlist.idx"])


@harness.linux_only
class SignalTest(unittest.TestCase):
    def test_signal_in_mid_run_closes_the_files_then_ends_the_process_by_it(self):
        # Standard input is a pipe kept open: after the keys for the start-up
        # poll and 25 candidates, the run waits in the 26th poll. Every
        # signal whose default action ends a process, SIGXFSZ aside (ignored);
        # no core file, since the run ended in order.
        numbers = sorted(set(harness.ENDING_SIGNALS) - {signal.SIGXFSZ})
        if harness.EMULATED:
            numbers = [number for number in numbers if number < signal.SIGRTMIN]
        for number in numbers:
            with self.subTest(signal=int(number)):
                board = letters_board(self, 40)
                program = harness.PipedRun(board)
                self.addCleanup(program.close)
                program.feed(KEEP_GOING * 26)
                program.wait_for_output(lambda out: out.count(MATCH.encode()) == 25,
                                        "25 matches")
                program.wait_until_blocked()
                program.process.send_signal(number)
                self.assertEqual(program.wait(), -number)
                self.assertEqual(board.read("DOWNLOAD.NEW"),
                                 b"".join(letters_new(i) for i in range(25)))
                self.assertEqual(board.read("NOTFOUND.LST"), b"")
                self.assertNotIn(b"ZAVADER", program.output())
                self.assertEqual(board.names(), ["DOWNLOAD.NEW", "DOWNLOAD.TXT",
                                                 "NOTFOUND.LST", "PATHLIST.IDX"])


class No87Test(unittest.TestCase):
    def test_no87_value_is_printed_first(self):
        cases = [({"NO87": " hello"}, b"hello\r\n"),
                 ({"NO87": "hello world "}, b"hello world \r\n"),
                 ({"NO87": ""}, b""),
                 ({"NO87": "   "}, b""),
                 ({"no87": "hello"}, b""),
                 ({"XNO87": "hello"}, b"")]
        for env, first in cases:
            with self.subTest(env=env):
                result = run(new_board(self), ["/?"], stdin=None, env=env)
                self.assertEqual((result.status, result.out), (0, first + HELP))


class ReadOnlyIndexTest(unittest.TestCase):
    def run_read_only(self, prefix=(), owner=None):
        board = small_board(self)
        board.write("DOWNLOAD.TXT", SMALL_RECORD + download_record("GAME.ZIP", "X"))
        if owner is not None:
            os.chown(board.path, owner, owner)
            for name in board.names():
                os.chown(board.file(name), owner, owner)
        index = board.read("PATHLIST.IDX")
        os.chmod(board.file("PATHLIST.IDX"), 0o444)
        result = run(board, stdin=KEEP_GOING * 2, prefix=prefix)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("DOWNLOAD.NEW"), SMALL_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), not_found_line("GAME.ZIP", "X"))
        self.assertEqual(board.read("PATHLIST.IDX"), index)
        self.assertEqual(os.stat(board.file("PATHLIST.IDX")).st_mode & 0o777, 0o444)

    def test_read_only_index_is_read(self):
        self.run_read_only()

    @harness.linux_only
    def test_read_only_index_is_read_by_an_ordinary_user(self):
        # Root may write a file of mode 444, so the fallback to read access
        # is only reached as another user.
        if os.geteuid() != 0:
            self.skipTest("already an ordinary user: the other test covers it")
        self.run_read_only(harness.as_nobody(self), owner=harness.NOBODY)


class ClosedStandardDescriptorTest(unittest.TestCase):
    def test_closed_descriptors_hold_no_file_of_the_run(self):
        cases = [("0<&-", 2), ("1>&-", 0), ("2>&-", 0), ("1>&- 2>&-", 0)]
        for closing, status in cases:
            with self.subTest(closing=closing):
                board = small_board(self)
                index = board.read("PATHLIST.IDX")
                prefix = ["sh", "-c", f'exec "$0" "$@" {closing}']
                result = run(board, stdin=KEEP_GOING * 2, prefix=prefix)
                self.assertEqual(result.status, status, result)
                if status == 2:
                    self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])
                    continue
                self.assertEqual(board.read("DOWNLOAD.NEW"), SMALL_NEW)
                self.assertEqual(board.read("NOTFOUND.LST"), b"")
                self.assertEqual(board.read("PATHLIST.IDX"), index)
                self.assertEqual(board.read("DOWNLOAD.TXT"), SMALL_RECORD)
                if "1>&-" not in closing:
                    self.assertTrue(result.out.endswith(
                        progress("Checking pkz110.exe, JOHN DOE against PKZ110.EXE", MATCH)
                        + CLOSING), result.out)


class OutputReaderGoneTest(unittest.TestCase):
    def test_run_goes_on_when_standard_output_is_a_closed_pipe(self):
        board = main_board(self)
        reader, writer = os.pipe()
        os.close(reader)  # gone before the first write: every one meets EPIPE
        try:
            with tempfile.TemporaryFile() as keys:
                keys.write(KEEP_GOING * POLLS)
                keys.seek(0)
                process = subprocess.Popen([harness.binary()], stdin=keys, stdout=writer,
                                           cwd=board.path, env=harness.program_env(),
                                           preexec_fn=harness.default_signals)
                self.assertEqual(process.wait(timeout=harness.RUN_SECONDS), 0)
        finally:
            os.close(writer)
        self.assertEqual(board.read("DOWNLOAD.NEW"), MAIN_NEW)
        self.assertEqual(board.read("NOTFOUND.LST"), MAIN_NOT_FOUND)


class LinkedOutputTest(unittest.TestCase):
    def test_download_new_linked_to_download_txt_never_cuts_it(self):
        # The same file on two channels is refused, whatever its names; a
        # symbolic link is refused before what it points to is looked at.
        # Wine shows a Linux symbolic link as the file it points to: the
        # Windows build then finds DOWNLOAD.TXT itself open.
        symlink_text = b"File already open" if harness.ON_WINDOWS else b"Path/File access error"
        for link, text in ((os.link, b"File already open"), (os.symlink, symlink_text)):
            with self.subTest(link=link.__name__):
                board = main_board(self)
                listing = board.read("DOWNLOAD.TXT")
                link(board.file("DOWNLOAD.TXT"), board.file("DOWNLOAD.NEW"))
                result = run(board, stdin=KEEP_GOING * POLLS)
                self.assertEqual(result.status, 1, result)
                failure = REPORT.search(result.out)
                self.assertIsNotNone(failure, result.out)
                self.assertEqual(failure["text"], text)
                self.assertEqual(board.read("DOWNLOAD.TXT"), listing)
                self.assertFalse(board.exists("NOTFOUND.LST"))


class FullDiskTest(unittest.TestCase):
    """A board on a small tmpfs that a filler file has left with a page or
    two free."""

    def full_board(self, download):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        mount_point = tempfile.mkdtemp(prefix="vastor-full-")
        self.addCleanup(os.rmdir, mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs",
                                  mount_point], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"mount -t tmpfs was refused: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", mount_point])
        board = harness.Board(mount_point)
        board.write("PATHLIST.IDX", index_bytes([f"{chr(65 + k)}.ZIP" for k in range(26)]))
        board.write("DOWNLOAD.TXT", download)
        harness.fill_disk(mount_point, 4096)
        return board

    def full_disk_run(self, misses):
        """A run of 600 records, all found but those at the indexes in
        `misses`, on the full disk; gives the run's result and how many
        records the two files hold between them (records 1 to k, each
        line whole)."""
        records = []
        for i in range(600):
            if i in misses:
                name, who = f"A{i}.ZIP", f"M{i}"
                records.append((download_record(name, who), not_found_line(name, who), False))
            else:
                records.append((letters_record(i), letters_new(i), True))
        board = self.full_board(b"".join(line for line, _, _ in records))
        result = run(board, stdin=KEEP_GOING * 1000)
        self.assertEqual(result.status, 1, result)
        return board, result, records_written(self, board, records)

    def check_reports(self, result, second_report):
        reports = list(REPORT.finditer(result.out))
        self.assertEqual([r["text"] for r in reports], [b"Disk full"] * (1 + second_report))
        self.assertNotEqual(reports[0]["location"], b"0000:0000")
        tail = report(b"Disk full", reports[0]["location"])
        if second_report:
            # NOTFOUND.LST's pending lines could not be written when the
            # ending closed it: a report of its own after an empty line.
            self.assertEqual(reports[1]["location"], b"0000:0000")
            tail += report(b"Disk full", b"0000:0000")
        self.assertTrue(result.out.endswith(tail), result.out[-300:])
        self.assertEqual(result.out.count(b"ZAVADER"), 1 + second_report)

    def test_disk_full_while_writing_download_new(self):
        board, result, handled = self.full_disk_run(misses=set())
        self.assertGreater(handled, 0)
        self.assertLess(handled, 600)
        # What the disk took was whole blocks; the file is cut back to the
        # last whole line in them.
        line = len(letters_new(0))
        taken = -(-handled * line // 512) * 512
        self.assertLess(taken, (handled + 1) * line)
        # The failure follows at once: the record whose byte started the
        # block that did not fit is the last one shown.
        self.assertEqual(result.out.count(MATCH.encode()), (taken + 512) // line + 1)
        self.check_reports(result, second_report=False)

    def test_disk_full_again_when_the_ending_closes_notfound_lst(self):
        # The first three records' lines never reach NOTFOUND.LST, so no
        # record after them may stand in DOWNLOAD.NEW.
        board, result, handled = self.full_disk_run(misses={0, 1, 2})
        self.assertEqual(handled, 0)
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")
        self.check_reports(result, second_report=True)

    def test_download_new_keeps_no_record_after_one_notfound_lst_lost(self):
        # Record 21 is the first not found; its line waits in NOTFOUND.LST's
        # block, which the full disk refuses when the ending writes it out.
        board, result, handled = self.full_disk_run(misses=set(range(20, 600, 50)))
        self.assertEqual(handled, 20)
        self.assertEqual(board.read("NOTFOUND.LST"), b"")
        self.check_reports(result, second_report=True)


if __name__ == "__main__":
    unittest.main()


class BlockingSourcesTest(unittest.TestCase):
    """Files and streams that can wait for ever must not hold the run."""

    def test_non_blocking_standard_input_waits_for_its_keys(self):
        # A descriptor set not to wait answers EAGAIN before the keys come;
        # that is no end of input.
        board = small_board(self)
        reader, writer = os.pipe()
        os.set_blocking(reader, False)
        with open(board.file("out"), "wb") as out:
            process = subprocess.Popen([harness.binary()], stdin=reader, stdout=out,
                                       stderr=subprocess.DEVNULL, cwd=board.path,
                                       env=harness.program_env())
        os.close(reader)
        time.sleep(0.3)
        os.write(writer, b"xy\r")
        os.close(writer)
        self.assertEqual(process.wait(timeout=harness.RUN_SECONDS), 2)
        self.assertEqual(board.read("out"), asked(b"y") + CLOSING)

    def test_fifo_as_a_run_file_does_not_hang(self):
        # Nobody reads it: no file to write, refused at once.
        board = small_board(self)
        os.mkfifo(board.file("DOWNLOAD.NEW"))
        result = run(board, stdin=KEEP_GOING)
        self.assertEqual(result.status, 1)
        # Windows has no FIFO; Wine refuses to open a Linux one as the
        # system does any other file it cannot open.
        refusal = b"Too many files" if harness.ON_WINDOWS else b"Path/File access error"
        self.assertIn(b"\r\n" + refusal + b" in module ZAVADER  at address ", result.out)
        self.assertTrue(stat.S_ISFIFO(os.lstat(board.file("DOWNLOAD.NEW")).st_mode))

    @harness.linux_only
    def test_endless_list_file_gives_way_to_sigterm(self):
        # The record's bucket is empty, so the run goes straight to the list,
        # an endless stream of NUL bytes that never makes a line.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["ZZ.ZIP"]))
        board.write("DOWNLOAD.TXT", SMALL_RECORD)
        program = harness.PipedRun(board, ["/dev/zero"])
        self.addCleanup(program.close)
        program.feed(KEEP_GOING)
        # The console text waits in its buffer while the list is read.
        time.sleep(0.5)
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(), -signal.SIGTERM)
        self.assertTrue(program.output().endswith(b"   Checking /DEV/ZERO for pkz110.exe      "),
                        program.output())
        self.assertEqual(board.read("NOTFOUND.LST"), b"")
