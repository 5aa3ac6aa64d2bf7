"""End-to-end runs that end early by every road a run can end by: a signal at
a random moment, a full disk, the file-size limit. Whatever the moment, each
output file ends with a whole line and the two files together hold the
records 1 to k of DOWNLOAD.TXT for one k."""

import os
import random
import resource
import signal
import subprocess
import time
import unittest

import harness
from harness import (download_record, index_bytes, new_board, new_line, not_found_line,
                     records_written)

# One candidate per letter: a run takes a few microseconds a record, so in
# the time a process takes to start it has written blocks of both files.
LETTER_NAMES = [f"{chr(65 + k)}.ZIP" for k in range(26)]


def quick_records(count):
    """(DOWNLOAD.TXT line, its output line, found): every third record names
    a file the index does not hold; users' names of several lengths, so that
    block ends fall anywhere in a line."""
    records = []
    for i in range(count):
        who = f"W{i:05}" + "x" * (i % 5)
        letter = chr(65 + i % 26)
        if i % 3 == 1:
            name = f"{letter}{i % 97}.ZIP"
            records.append((download_record(name, who), not_found_line(name, who), False))
        else:
            name = f"{letter}.ZIP"
            records.append((download_record(name, who), new_line(name, who), True))
    return records


def quick_board(test, records):
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes(LETTER_NAMES))
    board.write("DOWNLOAD.TXT", b"".join(line for line, _, _ in records))
    return board


def start_batch(board):
    return subprocess.Popen([harness.binary(), "--batch"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            cwd=board.path, env=harness.program_env(),
                            preexec_fn=harness.default_signals)


class RandomEndingSignalTest(unittest.TestCase):
    RUNS = 320
    AT_ONCE = 8

    # Every ending signal but SIGXFSZ, which the run ignores.
    SIGNALS = sorted(set(harness.ENDING_SIGNALS) - {signal.SIGXFSZ})

    def test_a_signal_at_any_moment_leaves_records_1_to_k(self):
        records = quick_records(50000)
        boards = [quick_board(self, records) for _ in range(self.AT_ONCE)]
        whole = start_batch(boards[0])
        self.assertEqual(whole.wait(harness.RUN_SECONDS), 0)
        self.assertEqual(records_written(self, boards[0], records), len(records))
        full = len(boards[0].read("DOWNLOAD.NEW"))

        # Most signals are sent once DOWNLOAD.NEW has reached a size picked
        # at random, so that they fall among the records whatever the
        # machine's speed; the others after a short delay from the start, so
        # that some fall before the files are open or in the first records.
        chance = random.Random(20261224)
        cut_short = 0
        by_size = 0
        for first in range(0, self.RUNS, self.AT_ONCE):
            runs = []
            for board in boards:
                for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
                    if board.exists(name):
                        os.remove(board.file(name))
                number = chance.choice(self.SIGNALS)
                if chance.random() < 0.8:
                    when = ("size", chance.uniform(0, full * 0.9))
                    by_size += 1
                else:
                    when = ("time", chance.uniform(0, 0.02))
                runs.append([board, number, when, start_batch(board), False])
            began = time.monotonic()
            while any(not sent and process.poll() is None
                      for _, _, _, process, sent in runs):
                self.assertLess(time.monotonic() - began, harness.RUN_SECONDS)
                for run_ in runs:
                    board, number, (kind, at), process, sent = run_
                    if sent or process.poll() is not None:
                        continue
                    if kind == "time":
                        due = time.monotonic() - began >= at
                    else:
                        path = board.file("DOWNLOAD.NEW")
                        due = os.path.exists(path) and os.path.getsize(path) >= at
                    if due:
                        process.send_signal(number)
                        run_[4] = True
                time.sleep(0.0002)
            for board, number, when, process, sent in runs:
                with self.subTest(signal=int(number), when=when):
                    status = process.wait(harness.RUN_SECONDS)
                    self.assertIn(status, (0, -number))
                    handled = 0
                    if board.exists("DOWNLOAD.NEW") and board.exists("NOTFOUND.LST"):
                        handled = records_written(self, board, records)
                    else:
                        # Ended before the outputs were both opened: nothing in them.
                        for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
                            self.assertFalse(board.exists(name) and board.read(name), name)
                    if status == 0:
                        self.assertEqual(handled, len(records))
                    if 0 < handled < len(records):
                        cut_short += 1
        # The signals came while records were being written.
        self.assertGreater(cut_short, by_size // 2)


class FileSizeLimitTest(unittest.TestCase):
    """The file-size limit (ulimit -f) stops DOWNLOAD.NEW inside a line:
    the run reports a full disk, and both files are cut back to the last
    record they hold whole between them."""

    def test_limit_inside_a_line_leaves_records_1_to_k(self):
        records = quick_records(3000)
        board = quick_board(self, records)
        lines = b"".join(line for _, line, found in records if found)
        for limit in (20 * 512 + 100, 30011):
            with self.subTest(limit=limit):
                self.assertLess(limit, len(lines))
                def limited():
                    harness.default_signals()
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                # Standard output is a pipe, which the limit does not concern.
                process = subprocess.run([harness.binary(), "--batch"],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, cwd=board.path,
                                         env=harness.program_env(), preexec_fn=limited,
                                         timeout=harness.RUN_SECONDS)
                self.assertEqual(process.returncode, 1, process.stderr)
                self.assertRegex(process.stdout, rb"\r\nDisk full in module ZAVADER  at address "
                                                 rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n$")
                self.assertIn(b"vastor: DOWNLOAD.NEW: File too large", process.stderr)
                handled = records_written(self, board, records)
                # DOWNLOAD.NEW holds every whole line the limit let through.
                kept = len(board.read("DOWNLOAD.NEW"))
                self.assertEqual(lines[:kept], board.read("DOWNLOAD.NEW"))
                self.assertGreater(kept + len(lines[kept:].split(b"\r\n", 1)[0]) + 2, limit)
                self.assertGreater(handled, 0)


if __name__ == "__main__":
    unittest.main()
