"""Every wait and every loop that reads gives way to a signal that ends the
run, and every end gives the terminal back: endless and silent inputs, the
closing pause, a terminal whose modes another program changed, output that
nobody takes, a terminal that hung up, signals inherited as ignored."""

import os
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import harness
from harness import (HIT_ANY_KEY, KEEP_GOING, MATCH, PROMPT, PipedRun, PtyRun, big_board,
                     big_not_found, download_record, index_bytes, letters_board, letters_new,
                     main_board, new_board, new_line, not_found_line)
from test_terminal import TerminalTestCase

# The run ends by the signal that ended it, once its ending is done.
TERM = -signal.SIGTERM


def status_after_sigterm(test, process, what):
    """Sends SIGTERM and gives the exit status; fails when the program is
    still there after the usual wait."""
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(harness.WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        test.fail(what)


def whole_lines_of(test, written, lines):
    """`written` is the first few of `lines`, each whole; gives how many."""
    count = written.count(b"\r\n")
    test.assertEqual(written, b"".join(lines[:count]))
    return count


class EndlessInputAtTheQuestionTest(unittest.TestCase):
    """A redirected standard input that never brings a carriage return
    keeps the line editor reading; SIGTERM still ends the run at once."""

    def check_ends_on_sigterm(self, board, stdin):
        # The output is read through a descriptor of its own: a seek on the
        # program's would move where the program writes.
        out_path = board.file("out")
        with open(out_path, "wb") as out:
            process = subprocess.Popen([harness.binary()], stdin=stdin, stdout=out,
                                       stderr=subprocess.DEVNULL, cwd=board.path,
                                       env=harness.program_env(),
                                       preexec_fn=harness.default_signals)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while True:
            with open(out_path, "rb") as out:
                if PROMPT.encode() in out.read(200):
                    break
            self.assertIsNone(process.poll(), "the program ended before the question")
            self.assertLess(time.monotonic(), deadline, "the question never came")
            time.sleep(harness.POLL_SECONDS)
        status = status_after_sigterm(self, process, "the line editor went on reading")
        self.assertEqual(status, TERM)
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX", "out"])

    def test_dev_zero_at_the_question(self):
        board = main_board(self)
        with open("/dev/zero", "rb") as zero:
            self.check_ends_on_sigterm(board, zero)

    def test_endless_answer_line_at_the_question(self):
        # y and no line end: the answer fills up and every further y beeps.
        board = main_board(self)
        yes = subprocess.Popen([sys.executable, "-c",
                                "import os\nwhile True: os.write(1, b'y' * 4096)"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(yes.wait)
        self.addCleanup(yes.kill)
        self.check_ends_on_sigterm(board, yes.stdout)
        yes.stdout.close()


class SlowRunFileTest(unittest.TestCase):
    """The additional list read from a FIFO whose writer is alive but slow:
    the read waits for it, and gives way to SIGTERM."""

    def fifo_board(self):
        # GAME.ZIP's bucket is empty: the run goes straight to the list. The
        # test holds the FIFO open (read and write, so that opening it waits
        # for nobody) before the run starts: its writer is alive from the
        # first read on.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["ZED.TXT"]))
        board.write("DOWNLOAD.TXT", download_record("GAME.ZIP", "ANN"))
        os.mkfifo(board.file("EXTRA.LST"))
        self.writer = os.open(board.file("EXTRA.LST"), os.O_RDWR)
        self.addCleanup(self.close_writer)
        return board

    def close_writer(self):
        if self.writer is not None:
            os.close(self.writer)
            self.writer = None

    def test_read_waits_for_a_slow_writer(self):
        board = self.fifo_board()

        def write_late():
            time.sleep(0.3)  # the run's first read comes before the line
            os.write(self.writer, b"game.zip\r\n")
            self.close_writer()
        thread = threading.Thread(target=write_late, daemon=True)
        thread.start()
        self.addCleanup(thread.join)
        result = harness.run(board, ["extra.lst"], stdin=KEEP_GOING)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("DOWNLOAD.NEW"), new_line("GAME.ZIP", "ANN"))
        self.assertEqual(board.read("NOTFOUND.LST"), b"")

    def test_silent_writer_gives_way_to_sigterm(self):
        board = self.fifo_board()
        program = PipedRun(board, ["extra.lst"])
        self.addCleanup(program.close)
        program.feed(KEEP_GOING)
        program.wait_until_blocked()
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(), TERM)
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")
        self.assertEqual(board.read("NOTFOUND.LST"), b"")


class IgnoredSignalTest(unittest.TestCase):
    def test_signals_inherited_as_ignored_stay_ignored(self):
        # As under nohup: the signal reaches the run at the question and the
        # run goes on to its normal end.
        for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT,
                       signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN):
            with self.subTest(signal=int(number)):
                board = letters_board(self, 3)
                program = PipedRun(board, ignored=(number,))
                self.addCleanup(program.close)
                program.feed(b"x")
                program.wait_for_output(lambda out: PROMPT.encode() in out, "the question")
                program.wait_until_blocked()
                program.process.send_signal(number)
                program.feed(b"n\r" + KEEP_GOING * 3)
                self.assertEqual(program.wait(), 0, program.output())
                self.assertEqual(board.read("DOWNLOAD.NEW"),
                                 b"".join(letters_new(i) for i in range(3)))


class StalledOutputTest(unittest.TestCase):
    """Output that nobody takes any more holds the run in a write; SIGTERM
    still ends it, with every record handled before in the files."""

    def status_after_a_stalled_write(self, board, stdout):
        """Runs the board with a key for every poll until it waits in a
        write, then sends SIGTERM; gives the exit status."""
        with tempfile.TemporaryFile() as keys:
            keys.write(KEEP_GOING * 3001)
            keys.seek(0)
            process = subprocess.Popen([harness.binary()], stdin=keys, stdout=stdout,
                                       stderr=subprocess.DEVNULL, cwd=board.path,
                                       env=harness.program_env(),
                                       preexec_fn=harness.default_signals)
        self.addCleanup(process.kill)
        harness.wait_in_write(process.pid)
        return status_after_sigterm(self, process, "the run stayed in its write")

    def test_pipe_nobody_reads(self):
        # As `vastor | less` with less waiting for a key: the pipe fills up.
        board = letters_board(self, 3000)
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        self.assertEqual(self.status_after_a_stalled_write(board, writer), TERM)
        os.close(writer)
        count = whole_lines_of(self, board.read("DOWNLOAD.NEW"),
                               [letters_new(i) for i in range(3000)])
        self.assertGreater(count, 0)
        self.assertEqual(board.read("NOTFOUND.LST"), b"")

    def test_terminal_whose_output_is_stopped(self):
        board = big_board(self)
        program = PtyRun(board)
        self.addCleanup(program.close)
        program.wait_for_output(b"W0002")
        termios.tcflow(program.slave, termios.TCOOFF)
        self.addCleanup(termios.tcflow, program.slave, termios.TCOON)
        harness.wait_in_write(program.process.pid)
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(), TERM)
        self.assertEqual(program.modes(), program.modes_before)
        count = whole_lines_of(self, board.read("NOTFOUND.LST"),
                               [not_found_line("AZZZ.ZIP", f"W{i:04}") for i in range(5000)])
        self.assertGreaterEqual(count, 2)


class HungUpKeyboardTest(unittest.TestCase):
    def test_wait_for_a_key_ends_when_the_terminal_hangs_up(self):
        # No SIGHUP to end the run: ignored, or never sent because the
        # terminal is not the controlling one. The gone keyboard stands for
        # the break key: the question ends as a break, and so does the
        # closing pause after it.
        for ignored, controlling in (((signal.SIGHUP,), True), ((), False)):
            with self.subTest(sighup_ignored=bool(ignored), controlling=controlling):
                board = main_board(self)
                program = PtyRun(board, ignored=ignored, controlling=controlling,
                                 typeahead=b"x")
                self.addCleanup(program.close)
                program.wait_for_output(PROMPT.encode())
                program.wait_for_input_wait()
                program.hang_up()
                self.assertEqual(program.wait(), 130)
                self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])


class HugeWindowTest(unittest.TestCase):
    def test_any_window_size_runs_to_the_normal_end(self):
        # A pseudo-terminal can report any size; the model takes 255 by 255
        # at most and is drawn in the window's top left corner. A window of
        # one row is no display at all: the screen is kept in memory only,
        # and nothing, not even a sequence, reaches the terminal.
        for rows, columns, shown in ((65535, 65535, True), (300, 1000, True),
                                     (1, 65535, False), (1, 80, False)):
            with self.subTest(rows=rows, columns=columns):
                board = main_board(self)
                program = PtyRun(board, rows=rows, columns=columns)
                self.addCleanup(program.close)
                self.assertEqual(program.wait(), 0, program.output()[-400:])
                self.assertEqual(program.modes(), program.modes_before)
                self.assertEqual(board.read("DOWNLOAD.NEW"), harness.MAIN_NEW)
                self.assertEqual(board.read("NOTFOUND.LST"), harness.MAIN_NOT_FOUND)
                self.assertEqual(b"Thank you for using Vastor V.9b!" in program.final_output(),
                                 shown, program.final_output()[-400:])
                if not shown:
                    self.assertEqual(program.final_output(), b"")


class PagerOnTheTerminalTest(TerminalTestCase):
    def test_question_ends_on_sigterm_after_another_program_set_the_modes(self):
        # A pager on the same terminal (`vastor | less`) sets the modes for
        # itself while the question waits: reads that would wait now.
        program = self.start(main_board(self), typeahead=["x"])
        self.wait_for_question()
        program.wait_for_input_wait()
        subprocess.run(["stty", "-F", self.terminal.pane_tty(), "-icanon", "min", "1"],
                       check=True, timeout=harness.WAIT_SECONDS)
        time.sleep(0.3)  # let the editor look at the keyboard in the new modes
        program.signal(signal.SIGTERM)
        self.assert_restored(program, 128 + signal.SIGTERM)


@unittest.skipUnless(os.environ.get("VASTOR_TEST_FAULTS_BUILT") == "1",
                     "the binary is not a test build with VASTOR_TEST_FAULTS")
class LastResortTest(TerminalTestCase):
    """A test build dies of the fault named in VASTOR_TEST_FAULT."""

    def test_fatal_signal_or_terminate_in_mid_scan_gives_the_terminal_back(self):
        cases = [("terminate", signal.SIGABRT), ("abort", signal.SIGABRT),
                 ("SIGSEGV", signal.SIGSEGV), ("SIGBUS", signal.SIGBUS),
                 ("SIGFPE", signal.SIGFPE), ("SIGILL", signal.SIGILL)]
        for kind, number in cases:
            with self.subTest(fault=kind):
                self.terminal.clear()
                board = big_board(self)
                program = self.terminal.start(board, env={"VASTOR_TEST_FAULT": f"{kind}@300"})
                self.assert_restored(program, 128 + number)
                # Whatever full blocks reached the file; nothing else.
                self.assertTrue(big_not_found(5000).startswith(board.read("NOTFOUND.LST")))

    def test_no_memory_for_the_console_is_failure_7_at_start(self):
        board = main_board(self)
        program = self.terminal.start(board, env={"VASTOR_TEST_FAULT": "console-memory"})
        self.assert_restored(program, 1)
        self.terminal.wait_for_text("Out of memory in module ZAVADER  at address 0000:0000")
        self.assertEqual(board.names(), ["DOWNLOAD.TXT", "PATHLIST.IDX"])


class SignalInTheClosingPauseTest(TerminalTestCase):
    def test_signal_during_the_pause_ends_it_with_its_status(self):
        # A failure report's pause and the break end's pause.
        for number, keys in ((signal.SIGTERM, ()), (signal.SIGHUP, ("C-c",))):
            with self.subTest(signal=number.name):
                self.terminal.clear()
                board = main_board(self)
                if not keys:
                    board.write("DOWNLOAD.TXT", board.read("DOWNLOAD.TXT") + b"\r\n")
                program = self.start(board, typeahead=["x"] if keys else [])
                if keys:
                    self.wait_for_question()
                    self.terminal.send_keys(*keys)
                self.terminal.wait_for_text(HIT_ANY_KEY)
                program.wait_for_input_wait()
                program.signal(number)
                self.assert_restored(program, 128 + number)
                if not keys:
                    self.assertEqual(board.read("DOWNLOAD.NEW"), harness.MAIN_NEW)


if __name__ == "__main__":
    unittest.main()
