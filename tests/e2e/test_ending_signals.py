"""End-to-end runs ended by signals the run did not cause (SIGUSR1, SIGALRM
and the like), by the file-size limit, and by an index cut short while the
run reads it: each leaves whole records, records 1 to k of DOWNLOAD.TXT
between the two files, and a process that ends as it should. And
vastor-index ended by the same signals."""

import os
import resource
import shutil
import tempfile
import signal
import subprocess
import threading
import time
import unittest

import harness
from harness import (download_record, index_bytes, new_board, new_line, not_found_line,
                     records_written)

# Bucket A of the big index: 32,000 names. A record for AZZZ.ZIP visits them
# all and finds nothing, so a run of such records lasts long enough to be
# interrupted; A0000007.ZIP is found at its eighth candidate.
BIG_NAMES = [f"A{i:07}.ZIP" for i in range(32000)]


def mixed_records(count):
    """(DOWNLOAD.TXT line, its output line, found) for records that are found
    and not found by turns, with names of different lengths, so that block
    ends fall inside lines."""
    records = []
    for i in range(count):
        who = f"W{i:04}" + "x" * (i % 7)
        if i % 2 == 0:
            name = f"A{i % 100:07}.ZIP"
            records.append((download_record(name, who), new_line(name, who), True))
        else:
            records.append((download_record("AZZZ.ZIP", who), not_found_line("AZZZ.ZIP", who),
                            False))
    return records


def big_mixed_board(test, count=5000):
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes(BIG_NAMES))
    records = mixed_records(count)
    board.write("DOWNLOAD.TXT", b"".join(line for line, _, _ in records))
    return board, records


def start_batch(board, preexec=None):
    """A --batch run with its console text thrown away."""
    def before():
        harness.default_signals()
        if preexec:
            preexec()
    return subprocess.Popen([harness.binary(), "--batch"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            cwd=board.path, env=harness.program_env(), preexec_fn=before)


def wait_for_size(test, process, path, size):
    deadline = time.monotonic() + harness.WAIT_SECONDS
    while not os.path.exists(path) or os.path.getsize(path) < size:
        test.assertIsNone(process.poll(), f"the run ended before {path} held {size} bytes")
        test.assertLess(time.monotonic(), deadline, f"{path} never held {size} bytes")
        time.sleep(harness.POLL_SECONDS / 10)


def wait_ended(test, process, what, timeout=harness.WAIT_SECONDS):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        test.fail(f"the run did not end within {timeout} s after {what}")


class SignalInMidRunTest(unittest.TestCase):
    @unittest.skipIf(harness.EMULATED, "under qemu-user the scan takes minutes to fill a block")
    def test_signal_in_mid_scan_leaves_records_1_to_k_then_ends_the_process_by_it(self):
        # The run is in the scan, not waiting for anything, when the signal
        # comes; both files have had blocks written out already.
        for number in (signal.SIGUSR1, signal.SIGALRM, signal.SIGUSR2, signal.SIGRTMIN):
            with self.subTest(signal=int(number)):
                board, records = big_mixed_board(self)
                process = start_batch(board)
                self.addCleanup(process.kill)
                wait_for_size(self, process, board.file("NOTFOUND.LST"), 1024)
                process.send_signal(number)
                self.assertEqual(wait_ended(self, process, "the signal"), -number)
                handled = records_written(self, board, records)
                # At least the records of the 1024 bytes seen, and not all.
                self.assertGreater(handled, 2 * 1024 // 30)
                self.assertLess(handled, len(records))
                self.assertEqual(board.names(), ["DOWNLOAD.NEW", "DOWNLOAD.TXT", "NOTFOUND.LST",
                                                 "PATHLIST.IDX"])


class FileSizeLimitTest(unittest.TestCase):
    """A write past the process's file-size limit (ulimit -f) fails as a
    full disk does: the run reports it and ends with status 1."""

    def run_limited(self, board, limit):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        # Standard output is a pipe, which the limit does not concern.
        process = subprocess.run([harness.binary(), "--batch"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 cwd=board.path, env=harness.program_env(),
                                 preexec_fn=lambda: (harness.default_signals(), limited()),
                                 timeout=harness.RUN_SECONDS)
        return process.returncode, process.stdout

    def test_limit_on_a_block_end_is_a_full_disk(self):
        # Lines of 64 bytes: the limit falls between two records, at the
        # end of the twentieth block.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        lines = [new_line("A.ZIP", f"W{i:04}" + "y" * 20) for i in range(1000)]
        self.assertEqual({len(line) for line in lines}, {64})
        board.write("DOWNLOAD.TXT", b"".join(download_record("A.ZIP", f"W{i:04}" + "y" * 20)
                                             for i in range(1000)))
        status, out = self.run_limited(board, 20 * 512)
        self.assertEqual(status, 1)
        self.assertRegex(out, rb"\r\nDisk full in module ZAVADER  at address "
                              rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n$")
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"".join(lines[:160]))
        self.assertEqual(board.read("NOTFOUND.LST"), b"")


class TailOf:
    """Drains a pipe in a thread, keeping only its last bytes."""

    def __init__(self, pipe, keep=4096):
        self.pipe, self.keep, self.tail = pipe, keep, b""
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        while chunk := self.pipe.read1(1 << 16):
            self.tail = (self.tail + chunk)[-self.keep:]

    def text(self):
        self.thread.join(harness.WAIT_SECONDS)
        return self.tail


class ShrinkingIndexTest(unittest.TestCase):
    """PATHLIST.IDX cut short in place while the run reads it through its
    map: the first read that meets the cut ends the run with the failure of
    reading past the end, instead of taking every later candidate for an
    empty one at the cost of a fault each."""

    # 400 names in each letter's bucket: 135 KB of index, read across.
    NAMES = [f"{chr(65 + k)}{i:07}.ZIP" for k in range(26) for i in range(400)]

    def records(self, count=20000):
        """Record i looks in letter i mod 26 and is found by turns."""
        records = []
        for i in range(count):
            letter, who = chr(65 + i % 26), f"W{i:04}" + "x" * (i % 5)
            name = f"{letter}{i % 400:07}.ZIP" if i % 2 == 0 else f"{letter}ZZZ.ZIP"
            line = new_line(name, who) if i % 2 == 0 else not_found_line(name, who)
            records.append((download_record(name, who), line, i % 2 == 0))
        return records

    def test_index_cut_in_mid_run_ends_it_with_input_past_end_of_file(self):
        for length in (0, 100, 128 + 13 * 5200):
            with self.subTest(cut_to=length):
                board = new_board(self)
                board.write("PATHLIST.IDX", index_bytes(self.NAMES))
                records = self.records()
                board.write("DOWNLOAD.TXT", b"".join(line for line, _, _ in records))
                process = subprocess.Popen(
                    [harness.binary(), "--batch"], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=board.path,
                    env=harness.program_env(), preexec_fn=harness.default_signals)
                self.addCleanup(process.kill)
                out = TailOf(process.stdout)
                self.addCleanup(process.stdout.close)
                wait_for_size(self, process, board.file("NOTFOUND.LST"), 1024)
                os.truncate(board.file("PATHLIST.IDX"), length)
                # Ends: a bound for a run that would otherwise go on for
                # minutes, not a measure of speed.
                self.assertEqual(wait_ended(self, process, "the cut", timeout=10), 1)
                self.assertRegex(out.text(), rb"\r\nInput past end of file in module ZAVADER  "
                                             rb"at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$")
                self.assertLess(records_written(self, board, records), len(records))


def index_binary():
    return os.path.abspath(os.environ["VASTOR_INDEX_BINARY"])


class IndexToolSignalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # An area of 32,000 files: a build then writes 416 KB, long enough
        # for a signal to come while its new file exists.
        cls.area = tempfile.mkdtemp(prefix="vastor-area-")
        for i in range(32000):
            with open(os.path.join(cls.area, f"F{i:07}.ZIP"), "wb"):
                pass

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.area, ignore_errors=True)

    def test_check_and_dump_blocked_on_a_full_pipe_end_by_the_signal(self):
        # Every one of the 32,767 names has a lower-case letter: check has a
        # line to say of each, and dump shows each.
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes([f"a{i:07}.ZIP" for i in range(32767)]))
        for command in ("check", "dump"):
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGUSR1):
                with self.subTest(command=command, signal=int(number)):
                    process = subprocess.Popen(
                        [index_binary(), command], cwd=board.path, stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                        env=harness.program_env(), preexec_fn=harness.default_signals)
                    self.addCleanup(process.stdout.close)
                    self.addCleanup(process.kill)
                    harness.wait_in_write(process.pid)
                    process.send_signal(number)
                    self.assertEqual(wait_ended(self, process, "the signal"), -number)

    def test_build_ended_by_a_signal_while_its_new_file_exists_keeps_the_old_index(self):
        # The signal is sent as soon as the new file shows; one that comes
        # after the rename finds the build done. At least one of the tries
        # must hit the new file's time.
        old = b"the old index"
        for number in (signal.SIGUSR1, signal.SIGALRM, signal.SIGTERM):
            with self.subTest(signal=int(number)):
                board = new_board(self)
                temporary = board.file(".PATHLIST.IDX.new")
                hit = False
                for _ in range(20):
                    board.write("PATHLIST.IDX", old)
                    process = subprocess.Popen(
                        [index_binary(), "build", "--force", self.area], cwd=board.path,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, env=harness.program_env(),
                        preexec_fn=harness.default_signals)
                    self.addCleanup(process.kill)
                    while process.poll() is None and not os.path.exists(temporary):
                        pass
                    if process.poll() is None:
                        process.send_signal(number)
                    status = wait_ended(self, process, "the signal")
                    self.assertEqual(board.names(), ["PATHLIST.IDX"])
                    if board.read("PATHLIST.IDX") == old:
                        self.assertEqual(status, -number)
                        hit = True
                        break
                    self.assertEqual(status, 0)
                self.assertTrue(hit, "no signal came while the new file existed")


if __name__ == "__main__":
    unittest.main()
