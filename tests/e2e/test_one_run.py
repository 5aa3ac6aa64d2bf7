"""One run at a time in a directory: a run holds its directory's lock from
before it opens any file, `vastor-index build` holds the lock of its output's
directory, and the second comer ends at once with status 1, a line on
standard error that names the directory and the process, and every file as
it was. The lock goes with its process and no program inherits it."""

import fcntl
import os
import subprocess
import time
import unittest

import harness
from harness import big_board, big_not_found, download_record, index_bytes, new_board, run
from test_index_tool import index_binary, index_tool, make_area

RECORDS = 2000  # a few seconds of scanning: long enough to be caught at work


def program_name(path):
    """The name /proc/PID/comm gives a program started from `path`."""
    return os.path.basename(path)[:15]


def refusal(program, directory, pid, holder):
    if harness.ON_WINDOWS:
        # Windows' lock does not tell who holds it.
        return f"{program}: {directory}: directory in use by another process; no file touched\n".encode()
    return (f"{program}: {directory}: directory in use by process {pid} ({holder}); "
            "no file touched\n").encode()


def start_run(board, args=("--batch",)):
    return subprocess.Popen([harness.binary()] + list(args), cwd=board.path,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=harness.program_env(),
                            preexec_fn=harness.default_signals)


def lock_descriptor(pid, directory):
    """The descriptor of process `pid` that is open on `directory`, or None."""
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            if os.readlink(os.path.join(fds, fd)) == directory:
                return int(fd)
        except OSError:
            pass
    return None


class OneRunTest(unittest.TestCase):
    def wait_until_locked(self, process, board):
        """Waits until the run holds its lock (its outputs exist by then)."""
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while not board.exists("NOTFOUND.LST"):
            self.assertIsNone(process.poll(), "the run ended before it was caught at work")
            self.assertLess(time.monotonic(), deadline, "the run never opened its outputs")
            time.sleep(harness.POLL_SECONDS)

    def finish(self, process):
        try:
            _, err = process.communicate(timeout=harness.RUN_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the run did not end")
        return process.returncode, err

    def test_two_runs_started_together(self):
        board = big_board(self, RECORDS)
        first, second = start_run(board), start_run(board)
        results = {first.pid: self.finish(first), second.pid: self.finish(second)}
        refused = [pid for pid, (status, _) in results.items() if status == 1]
        self.assertEqual(len(refused), 1, results)
        worked = first.pid if refused[0] == second.pid else second.pid
        self.assertEqual(results[refused[0]],
                         (1, refusal("vastor", board.path, worked,
                                     program_name(harness.binary()))))
        self.assertEqual(results[worked], (0, b""))
        self.assertEqual(board.read("DOWNLOAD.NEW"), b"")
        self.assertEqual(board.read("NOTFOUND.LST"), big_not_found(RECORDS))

    def test_a_build_into_the_directory_of_a_run(self):
        board = big_board(self, RECORDS)
        index = board.read("PATHLIST.IDX")
        area = make_area(self, ["A.ZIP"])
        process = start_run(board)
        self.addCleanup(process.kill)
        self.wait_until_locked(process, board)
        names = board.names()
        for args in (["build", area], ["build", "--force", area],
                     ["build", "--force", "-o", board.file("OTHER.IDX"), area]):
            with self.subTest(args=args):
                built = index_tool(args, board.path)
                self.assertEqual((built.returncode, built.stdout, built.stderr),
                                 (1, b"", refusal("vastor-index", board.path, process.pid,
                                                  program_name(harness.binary()))))
                self.assertEqual(board.names(), names)
                self.assertEqual(board.read("PATHLIST.IDX"), index)
        # A build into another directory goes ahead meanwhile.
        elsewhere = new_board(self)
        self.assertEqual(index_tool(["build", area], elsewhere.path).returncode, 0)
        self.assertEqual(self.finish(process), (0, b""))
        self.assertEqual(board.read("NOTFOUND.LST"), big_not_found(RECORDS))

    @harness.linux_only  # flock, /proc, users and terminals of Linux
    def test_a_directory_another_program_holds_touches_no_file(self):
        # The lock held here, as a build at work would hold it. The board has
        # no index (a run would create an empty one) and old outputs.
        board = new_board(self)
        board.write("DOWNLOAD.TXT", download_record("A.ZIP", "ANN"))
        board.write("DOWNLOAD.NEW", b"old records")
        before = board.snapshot()
        held = os.open(board.path, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            with open("/proc/self/comm") as comm:
                me = comm.read().strip()
            for args, stdin in (([], b"xn\r"), (["--batch", "EXTRA.LST"], None)):
                with self.subTest(args=args):
                    result = run(board, args, stdin=stdin)
                    self.assertEqual((result.status, result.err),
                                     (1, refusal("vastor", board.path, os.getpid(), me)))
                    # Only the start-up question came before it.
                    self.assertEqual(result.out, harness.asked() if stdin else b"")
                    self.assertEqual(board.snapshot(), before)
            area = make_area(self, ["A.ZIP"])
            built = index_tool(["build", area], board.path)
            self.assertEqual((built.returncode, built.stderr),
                             (1, refusal("vastor-index", board.path, os.getpid(), me)))
            self.assertEqual(board.snapshot(), before)
        finally:
            os.close(held)
        # Once it is let go, the directory is free again.
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        result = run(board, ["--batch"], stdin=None)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(board.read("DOWNLOAD.NEW"), harness.new_line("A.ZIP", "ANN"))

    @harness.linux_only  # flock, /proc, users and terminals of Linux
    def test_a_refusal_on_a_terminal_gives_it_back(self):
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        board.write("DOWNLOAD.TXT", download_record("A.ZIP", "ANN"))
        before = board.snapshot()
        held = os.open(board.path, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, held)
        fcntl.flock(held, fcntl.LOCK_EX)
        with open("/proc/self/comm") as comm:
            me = comm.read().strip()
        program = harness.PtyRun(board)
        self.addCleanup(program.close)
        self.assertEqual(program.wait(), 1)
        self.assertEqual(program.modes(), program.modes_before)
        self.assertIn(refusal("vastor", board.path, os.getpid(), me).rstrip(b"\n"),
                      program.final_output())
        self.assertEqual(board.snapshot(), before)

    @harness.linux_only  # flock, /proc, users and terminals of Linux
    def test_the_lock_goes_with_its_process_and_no_child_inherits_it(self):
        board = big_board(self, RECORDS)
        process = start_run(board)
        self.addCleanup(process.kill)
        self.wait_until_locked(process, board)
        fd = lock_descriptor(process.pid, board.path)
        self.assertIsNotNone(fd, "no descriptor of the run is open on its directory")
        with open(f"/proc/{process.pid}/fdinfo/{fd}") as info:
            flags = int(next(line for line in info if line.startswith("flags:")).split()[1], 8)
        self.assertTrue(flags & os.O_CLOEXEC, f"flags {flags:o}")
        process.kill()
        process.communicate()
        # Nothing was left behind to hold the next run off.
        self.assertEqual(board.names(), ["DOWNLOAD.NEW", "DOWNLOAD.TXT", "NOTFOUND.LST",
                                         "PATHLIST.IDX"])
        board.write("DOWNLOAD.TXT", download_record("AZZZ.ZIP", "W0000"))
        result = run(board, ["--batch"], stdin=None)
        self.assertEqual((result.status, result.err), (0, b""))
        self.assertEqual(board.read("NOTFOUND.LST"), big_not_found(1))

    @harness.linux_only  # flock, /proc, users and terminals of Linux
    def test_a_board_the_run_may_only_read_fails_where_it_always_did(self):
        # Root writes anywhere; an ordinary user on a read-only board locks
        # it all the same and then fails to create DOWNLOAD.NEW.
        prefix = harness.as_nobody(self)
        board = new_board(self)
        board.write("PATHLIST.IDX", index_bytes(["A.ZIP"]))
        board.write("DOWNLOAD.TXT", download_record("A.ZIP", "ANN"))
        os.chmod(board.path, 0o555)
        self.addCleanup(os.chmod, board.path, 0o700)
        before = board.snapshot()
        result = run(board, ["--batch"], stdin=None, prefix=prefix)
        self.assertEqual(result.status, 1, result)
        report = harness.REPORT.fullmatch(result.out)
        self.assertIsNotNone(report, result.out)
        self.assertEqual(report["text"], b"Path/File access error")
        self.assertEqual(board.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
