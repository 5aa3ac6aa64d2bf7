"""End-to-end runs that end early by every road a run can end by: a signal at
a random moment, a full disk, the file-size limit. Whatever the moment, each
output file ends with a whole line and the two files together hold the
records 1 to k of DOWNLOAD.TXT for one k."""

import os
import random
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
        # How long a whole run takes here: the signals fall anywhere in it,
        # from before the files are opened to after the last record.
        started = time.monotonic()
        whole = start_batch(boards[0])
        self.assertEqual(whole.wait(harness.RUN_SECONDS), 0)
        length = time.monotonic() - started
        self.assertEqual(records_written(self, boards[0], records), len(records))

        chance = random.Random(20261224)
        cut_short = 0
        for first in range(0, self.RUNS, self.AT_ONCE):
            runs = []
            for board in boards:
                for name in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
                    if board.exists(name):
                        os.remove(board.file(name))
                number = chance.choice(self.SIGNALS)
                runs.append((board, number, chance.uniform(0, length), start_batch(board)))
            began = time.monotonic()
            for board, number, delay, process in sorted(runs, key=lambda run: run[2]):
                time.sleep(max(0.0, began + delay - time.monotonic()))
                if process.poll() is None:
                    process.send_signal(number)
            for board, number, delay, process in runs:
                with self.subTest(signal=int(number), delay=round(delay, 4)):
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
        # Most signals came while records were being written.
        self.assertGreater(cut_short, self.RUNS // 3)


if __name__ == "__main__":
    unittest.main()
