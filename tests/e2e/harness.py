"""Helpers for the end-to-end tests of the vastor binary.

Three things: scratch boards (a folder with PATHLIST.IDX written byte by byte,
DOWNLOAD.TXT and list files), runs with standard input and output redirected
to files or pipes, and runs on a real pseudo-terminal inside a private tmux
server, read back with capture-pane. Every wait has a timeout and fails with
a message that shows what was there instead.
"""

import fcntl
import itertools
import os
import platform
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

# The Windows build runs here under Wine (VASTOR_TARGET=windows): signals,
# terminals, users and device files are the Linux system's, not the
# program's, and the tests of those are for the Linux build only.
ON_WINDOWS = os.environ.get("VASTOR_TARGET") == "windows"
linux_only = unittest.skipIf(ON_WINDOWS, "the Windows build has no such thing to test")

WAIT_SECONDS = 10.0
POLL_SECONDS = 0.05
RUN_SECONDS = 60.0

# A cross build's programs run under qemu-user (VASTOR_EMULATOR names it),
# which takes the host's real-time signals for its own use and renumbers the
# guest's: a real-time signal sent from here arrives as another one. It also
# runs a long scan a hundred times slower than the machine itself would.
EMULATED = bool(os.environ.get("VASTOR_EMULATOR"))

# What the program says, byte for byte, when its console is a redirected
# standard output (every line end becomes CR LF there).
HELP_LINES = [
    "",
    "Format for running Vastor:",
    "",
    "     VASTOR <filename>",
    "",
    "Where <filename> is the name of an optional file containing an ASCII list",
    "(one filename per line) to be included in the search (in addition to those",
    "found in the PATHLIST.IDX file).",
]
HELP = b"".join(line.encode() + b"\r\n" for line in HELP_LINES)
# What --help shows after the help text, as a redirected standard output
# receives it.
OPTIONS_HELP_LINES = [
    "",
    "Options, before <filename>:",
    "  --batch     nobody at the keyboard (cron): no key is read, no pause",
    "  --quiet     no console text at all; implies --batch",
    "  --summary   after a complete run, one line of counts on standard error",
    "  --version   show the version",
    "  --help      show this text",
    "  --          end of the options: what follows is <filename>",
    "",
    "Every end but a complete run writes one line on standard error.",
    "",
    "Exit status:",
    "  0        the whole DOWNLOAD.TXT was handled (or this text was shown)",
    "  1        a failure report, or PATHLIST.IDX missing or empty",
    "  2        stopped early (the answer Y, or standard input ran out),",
    "           or an unknown option",
    "  130      Ctrl+C at the abort question",
    "  128+n    ended by signal n",
    "",
    "The manual page tells more: man vastor",
]
OPTIONS_HELP = b"".join(line.encode() + b"\r\n" for line in OPTIONS_HELP_LINES)
NO_INDEX_LINES = ["No PATHLIST.IDX file was found in the current directory.", "Program aborted."]
CLOSING_LINES = ["", "Thank you for using Vastor V.9b!"]
CLOSING = b"".join(line.encode() + b"\r\n" for line in CLOSING_LINES)
NO_INDEX = b"".join(line.encode() + b"\r\n" for line in NO_INDEX_LINES) + CLOSING
PROMPT = "Do you want to abort this process? "
NOT_FOUND = "Not found             "
LIST_NOT_FOUND = "Not found            "
MATCH = "*** MATCH! ***         "
HIT_ANY_KEY = "Hit any key to return to system"
BANNER = re.compile(rb"Vastor v\.9b[^\r\n]*\r\n")
REPORT = re.compile(
    rb"\r\n(?P<text>[^\r\n]*?) in module ZAVADER  at address "
    rb"(?P<location>[0-9A-F]{4}:[0-9A-F]{4})\r\n")

# Redirected standard input: every key poll takes one byte as its key, and
# the abort question then reads its answer line from the same stream.
KEEP_GOING = b"xn\r"
ABORT = b"xy\r"


def asked(answer=b"n"):
    """The abort question as it reaches a redirected standard output."""
    return b"\r\n" + PROMPT.encode() + answer + b"\r\n"


def report(text, location):
    return b"\r\n" + text + b" in module ZAVADER  at address " + location + b"\r\n"


def split_banner(test, out, before):
    """Checks that `out` starts with `before` and the banner line, and gives
    what follows the banner."""
    test.assertEqual(out[:len(before)], before, out)
    banner = BANNER.match(out, len(before))
    test.assertIsNotNone(banner, f"no banner line after {before!r} in {out!r}")
    return out[banner.end():]


def binary():
    path = os.environ.get("VASTOR_BINARY", "")
    if not path:
        raise AssertionError("VASTOR_BINARY is not set; it must name the vastor binary")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"VASTOR_BINARY={path!r} is not an executable file")
    return os.path.abspath(path)


NOBODY = 65534


def as_nobody(test):
    """The command prefix that runs the binary as user nobody, for a test
    that needs an ordinary user; skips the test where root cannot do that."""
    if os.geteuid() != 0:
        test.skipTest("needs root to run the binary as another user")
    prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
    try:
        probe = subprocess.run(prefix + ["test", "-x", binary()], timeout=10)
    except FileNotFoundError:
        test.skipTest("setpriv is not installed")
    if probe.returncode != 0:
        test.skipTest(f"user {NOBODY} cannot run {binary()}")
    return prefix


def as_bytes(value):
    return value.encode("latin-1") if isinstance(value, str) else value


# ---------------------------------------------------------------- boards

def index_entry(name, tail=b"\0\0"):
    """One 13-byte index record: 8-byte base name and 3-byte extension, both
    padded with blanks, then 2 bytes. `name` is "BASE.EXT" or (base, ext)."""
    if isinstance(name, tuple):
        base, ext = (as_bytes(part) for part in name)
    else:
        base, _, ext = as_bytes(name).partition(b".")
    assert len(base) <= 8 and len(ext) <= 3, name
    assert len(tail) == 2
    return base.ljust(8, b" ") + ext.ljust(3, b" ") + tail


def letter_starts(names):
    """LetterStarts for a sorted list: entry k is the number of names whose
    first byte lies below the letter 64 + k."""
    firsts = [as_bytes(n[0] if isinstance(n, tuple) else n)[0] for n in names]
    return [sum(1 for f in firsts if f < 64 + k) for k in range(1, 27)]


def index_bytes(names, starts=None, count=None):
    """PATHLIST.IDX: a 128-byte head (record count, 26 LetterStarts, 74 bytes
    the run never reads) and the records at 128 + 13 r."""
    starts = letter_starts(names) if starts is None else starts
    count = len(names) if count is None else count
    assert len(starts) == 26
    head = struct.pack("<27h", count, *starts) + b"\xee" * 74
    assert len(head) == 128
    body = b"".join(index_entry(n, struct.pack("<h", i)) for i, n in enumerate(names))
    return head + body


def download_record(name, who, quoted=True, date="01-02-93", time_="10:00",
                    size="123456", speed="2400"):
    """One DOWNLOAD.TXT line; field 3 is `who` and field 5 the file name."""
    fields = [as_bytes(f) for f in (date, time_, who, "X", name, size, "Z", speed)]
    if quoted:
        fields = [b'"' + f + b'"' for f in fields]
    return b",".join(fields) + b"\r\n"


def new_line(name, who, date="01-02-93", time_="10:00", size="123456", speed="2400"):
    """The DOWNLOAD.NEW line of a matched record of plain fields."""
    fields = [as_bytes(f) for f in (date, time_, who, "X", name, size, "Z", speed)]
    return b",".join(fields) + b"\r\n"


def not_found_line(name, who):
    """The NOTFOUND.LST line: the name, blanks to the next 14-column zone, who."""
    name, who = as_bytes(name), as_bytes(who)
    return name + b" " * (14 - len(name) % 14) + who + b"\r\n"


class Board:
    """A scratch folder standing for the board's current directory."""

    def __init__(self, parent=None):
        self.path = tempfile.mkdtemp(prefix="vastor-board-", dir=parent)

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(as_bytes(data))

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def names(self):
        return sorted(os.listdir(self.path))

    def snapshot(self):
        return {name: self.read(name) for name in self.names()}

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def fill_disk(directory, room):
    """Fills the file system of `directory` with a file, then gives back about
    `room` bytes, so that a write of more than that meets a full disk."""
    filler = os.path.join(directory, "FILLER")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)
    os.truncate(filler, max(0, os.path.getsize(filler) // 4096 * 4096 - room))


def new_board(test, parent=None):
    board = Board(parent)
    test.addCleanup(board.remove)
    return board


# ---------------------------------------------------------------- shared fixtures

def zone(text):
    """A console text followed by the zone advance: blanks up to the next
    14-column zone, at least one; texts here stay short enough for the row."""
    assert len(text) <= 55
    return as_bytes(text) + b" " * (14 - len(text) % 14)


def progress(text, status):
    """A progress line as a redirected standard output receives it."""
    return zone(text) + status.encode() + b"\r\n"


# The main board: a small index and six records that take every road of the
# scan (two candidates, an empty bucket, a name below A, containment, the
# early stop, the last bucket).
MAIN_INDEX = ["1STAIDKT.ZIP", "APPLE.ZIP", "AZURE.ZIP", "PKPK.EXE", "PKZ110.EXE", "ZED.TXT"]
MAIN_RECORDS = [
    download_record("pkz110.exe", "DOE, JOHN"),
    download_record("GAME.ZIP", "MARY ROE"),
    download_record("1ST.ZIP", "BOB"),
    b"02-02-93, 11:00 ,SAM,Y,  PK.EXE  ,99,Z,9600\r\n",
    download_record("AB.ZIP", "ANN"),
    download_record("zed.txt", "ZOE"),
]
# The progress text of every candidate, in order, with its status.
MAIN_SCAN = [
    ("Checking pkz110.exe, DOE, JOHN against PKPK.EXE", NOT_FOUND),
    ("Checking pkz110.exe, DOE, JOHN against PKZ110.EXE", MATCH),
    ("Checking 1ST.ZIP, BOB against 1STAIDKT.ZIP", NOT_FOUND),
    ("Checking 1ST.ZIP, BOB against APPLE.ZIP", NOT_FOUND),
    ("Checking PK.EXE, SAM against PKPK.EXE", MATCH),
    ("Checking AB.ZIP, ANN against APPLE.ZIP", NOT_FOUND),
    ("Checking zed.txt, ZOE against ZED.TXT", MATCH),
]
# A field holding a comma is written inside quotes, so that the line reads
# back as the same eight fields.
MAIN_NEW = (b'01-02-93,10:00,"DOE, JOHN",X,pkz110.exe,123456,Z,2400\r\n'
            b"02-02-93,11:00,SAM,Y,PK.EXE,99,Z,9600\r\n"
            + new_line("zed.txt", "ZOE"))
MAIN_NOT_FOUND = (not_found_line("GAME.ZIP", "MARY ROE") + not_found_line("1ST.ZIP", "BOB")
                  + not_found_line("AB.ZIP", "ANN"))


def main_board(test, download=b"".join(MAIN_RECORDS)):
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes(MAIN_INDEX))
    board.write("DOWNLOAD.TXT", download)
    return board


def letters_board(test, records, parent=None):
    """An index of A.ZIP to Z.ZIP, one candidate per letter; record i names
    the letter i mod 26 with who Wnnnn, so every record matches at its one
    candidate."""
    board = new_board(test, parent)
    board.write("PATHLIST.IDX", index_bytes([f"{chr(65 + k)}.ZIP" for k in range(26)]))
    board.write("DOWNLOAD.TXT", b"".join(letters_record(i) for i in range(records)))
    return board


def big_board(test, records=5000):
    """A board whose every record scans 32,000 candidates and finds none:
    a scan that runs long enough to be interrupted. Record i has who Wnnnn."""
    names = [f"A{i:07}.ZIP" for i in range(32000)]
    board = new_board(test)
    board.write("PATHLIST.IDX", index_bytes(names))
    board.write("DOWNLOAD.TXT", b"".join(download_record("AZZZ.ZIP", f"W{i:04}")
                                         for i in range(records)))
    return board


def big_not_found(count):
    return b"".join(not_found_line("AZZZ.ZIP", f"W{i:04}") for i in range(count))


def letters_record(i):
    return download_record(f"{chr(65 + i % 26)}.ZIP", f"W{i:04}")


def letters_new(i):
    return new_line(f"{chr(65 + i % 26)}.ZIP", f"W{i:04}")


def records_written(test, board, records):
    """DOWNLOAD.NEW and NOTFOUND.LST hold the output lines of records 1 to k
    for one k, each line whole; gives k."""
    written = {True: board.read("DOWNLOAD.NEW"), False: board.read("NOTFOUND.LST")}
    at = {True: 0, False: 0}
    handled = 0
    for _, line, found in records:
        text = written[found]
        if at[found] == len(text):
            break
        test.assertEqual(text[at[found]:at[found] + len(line)], line,
                         f"record {handled + 1} is not whole in its file")
        at[found] += len(line)
        handled += 1
    for found, name in ((True, "DOWNLOAD.NEW"), (False, "NOTFOUND.LST")):
        test.assertEqual(at[found], len(written[found]),
                         f"{name} holds a record after record {handled}")
    return handled


# ---------------------------------------------------------------- redirected runs

class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return f"Result(status={self.status}, out={self.out!r}, err={self.err!r})"


def program_env(extra=None):
    """A small environment of its own, so that NO87 or a locale of the
    caller's never reaches the program unasked."""
    env = {"PATH": "/usr/bin:/bin", "LANG": "C", "HOME": "/nonexistent"}
    env.update(extra or {})
    return env


def run(board, args=(), stdin=b"", env=None, prefix=(), timeout=RUN_SECONDS, program=None):
    """Runs the binary (or `program`) in the board with standard input from
    a file holding `stdin` (None: /dev/null) and standard output to a file.
    `prefix` is put before the command (for example a shell that closes a
    descriptor)."""
    scratch = tempfile.mkdtemp(prefix="vastor-io-")
    try:
        in_path = os.devnull
        if stdin is not None:
            in_path = os.path.join(scratch, "stdin")
            with open(in_path, "wb") as f:
                f.write(stdin)
        out_path, err_path = os.path.join(scratch, "stdout"), os.path.join(scratch, "stderr")
        with open(in_path, "rb") as fin, open(out_path, "wb") as fout, \
                open(err_path, "wb") as ferr:
            command = list(prefix) + [program or binary()] + list(args)
            try:
                status = subprocess.run(command, stdin=fin, stdout=fout, stderr=ferr,
                                        cwd=board.path, env=program_env(env),
                                        preexec_fn=default_signals,
                                        timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                raise AssertionError(f"{command} did not end within {timeout} s") from None
        with open(out_path, "rb") as f:
            out = f.read()
        with open(err_path, "rb") as f:
            err = f.read()
        # A death by a signal stays negative (-n): the run's ending ends the
        # process by the signal that ended the run, as an unhandled signal
        # would; what tells the ending ran is the files and the terminal.
        return Result(status, out, err)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


class PipedRun:
    """The binary with standard input from a pipe that the test feeds and
    keeps open, and standard output to a file."""

    def __init__(self, board, args=(), env=None, ignored=()):
        """`ignored`: signals the program inherits as ignored (as under nohup)."""
        self.scratch = tempfile.mkdtemp(prefix="vastor-io-")
        self.out_path = os.path.join(self.scratch, "stdout")
        self._out = open(self.out_path, "wb")
        self.process = subprocess.Popen([binary()] + list(args), stdin=subprocess.PIPE,
                                        stdout=self._out, stderr=subprocess.DEVNULL,
                                        cwd=board.path, env=program_env(env),
                                        preexec_fn=lambda: default_signals(ignored))

    def feed(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def wait_for_output(self, predicate, what, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while not predicate(self.output()):
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended ({self.process.returncode}) before "
                                     f"{what}; output: {self.output()!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what} within {timeout} s; output: {self.output()!r}")
            time.sleep(POLL_SECONDS)

    def wait_until_blocked(self, timeout=WAIT_SECONDS):
        """Waits until the process sleeps (its one blocking point is the read
        of standard input) with its output unchanged for two looks."""
        deadline = time.monotonic() + timeout
        seen = None
        while True:
            state = process_state(self.process.pid)
            size = os.path.getsize(self.out_path)
            if state == "S" and seen == size:
                return
            seen = size if state == "S" else None
            if time.monotonic() > deadline:
                raise AssertionError(f"the program never waited for input (state {state}); "
                                     f"output: {self.output()!r}")
            time.sleep(POLL_SECONDS)

    def wait(self, timeout=WAIT_SECONDS):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s; "
                                 f"output: {self.output()!r}") from None
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self._out.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


# Every signal whose default action ends a process and that a program can
# catch, besides the faults (SIGSEGV and the like) and SIGPIPE.
ENDING_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                  signal.SIGXCPU, signal.SIGSYS, signal.SIGTRAP, signal.SIGSTKFLT,
                  signal.SIGPWR, signal.SIGIO, signal.SIGXFSZ,
                  *range(signal.SIGRTMIN, signal.SIGRTMAX + 1))


def default_signals(ignored=()):
    """In the child before exec: the signals the tests send take their
    default action there, whatever the test runner inherited, except those
    in `ignored`, which the program inherits as ignored. Core files are
    allowed as far as the hard limit lets, so that a core the program should
    not leave shows up in the board."""
    for number in ENDING_SIGNALS + (signal.SIGTSTP, signal.SIGCONT, signal.SIGWINCH):
        signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_SETMASK, ())
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


# The system calls that sleep rather than wait for input, and write.
SLEEP_CALLS = {"x86_64": {35, 230}, "aarch64": {101, 115}}
WRITE_CALL = {"x86_64": 1, "aarch64": 64}


def current_syscall(pid):
    try:
        with open(f"/proc/{pid}/syscall") as f:
            first = f.read().split()
    except OSError:
        return None
    return int(first[0]) if first and first[0].lstrip("-").isdigit() else None


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def wait_in_write(pid, timeout=WAIT_SECONDS):
    """Waits until the process sleeps in a write (its output is full)."""
    call = WRITE_CALL.get(platform.machine())
    if call is None:
        raise AssertionError(f"the write call of {platform.machine()} is not known")
    deadline = time.monotonic() + timeout
    while not (process_state(pid) == "S" and current_syscall(pid) == call):
        if time.monotonic() > deadline:
            raise AssertionError(f"the program never waited in a write "
                                 f"(call {current_syscall(pid)}, state {process_state(pid)})")
        time.sleep(POLL_SECONDS)


# ---------------------------------------------------------------- the terminal

_sockets = itertools.count()


class Terminal:
    """An 80 by 25 (or other) pseudo-terminal in a private tmux server, with
    an interactive bash whose prompt is "$ ". Keep the shell's own lines
    short: the control folder is the shell's current directory, and the
    program is started with the command "sh r"."""

    def __init__(self, width=80, height=25):
        self.width, self.height = width, height
        self.socket = f"vastor-e2e-{os.getpid()}-{next(_sockets)}"
        self.ctl = tempfile.mkdtemp(prefix="ve")
        self.runs = []
        self.socket_path = ""
        shell = (f"cd {shlex.quote(self.ctl)} && exec env -i PATH=/usr/bin:/bin "
                 f"HOME={shlex.quote(self.ctl)} TERM=tmux-256color LANG=C.UTF-8 "
                 f"LC_ALL=C.UTF-8 HISTFILE=/dev/null INPUTRC=/dev/null PS1='$ ' "
                 f"bash --norc --noprofile -i")
        try:
            self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "e2e",
                      shell, ";", "set-option", "-g", "status", "off")
            self.socket_path = self.formats("socket_path")[0]
            self.wait_for(lambda s: s[0] == "$", "the shell's first prompt")
            size = self.formats("pane_width", "pane_height")
            if size != [str(width), str(height)]:
                raise AssertionError(f"tmux made a pane of {size}, not {width} by {height}")
        except BaseException:
            self.close()
            raise

    def tmux(self, *args):
        try:
            done = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", "/dev/null"] +
                                  list(args), capture_output=True, timeout=WAIT_SECONDS,
                                  env=dict(os.environ, LC_ALL="C.UTF-8"))
        except subprocess.TimeoutExpired:
            raise AssertionError(f"tmux {args} did not answer") from None
        if done.returncode != 0:
            raise AssertionError(f"tmux {args} failed: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode("utf-8", errors="replace")

    def close(self):
        for program in self.runs:
            program.kill()
        try:
            self.tmux("kill-server")
        except AssertionError:
            pass
        # tmux leaves its socket file behind.
        if os.path.basename(self.socket_path) == self.socket:
            try:
                os.remove(self.socket_path)
            except FileNotFoundError:
                pass
        shutil.rmtree(self.ctl, ignore_errors=True)

    def resize(self, width, height):
        """Resizes the window, as a user would; the program gets SIGWINCH."""
        self.tmux("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))
        self.width, self.height = width, height

    def record_output(self):
        """From now on, copies every byte the pane's programs write to the
        terminal into a log, read back with output_log()."""
        self.tmux("pipe-pane", "-O", "-t", "e2e", f"cat > {shlex.quote(self._log())}")

    def _log(self):
        return os.path.join(self.ctl, "output.log")

    def output_log(self):
        try:
            with open(self._log(), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def command_output(self):
        """What the last command wrote to the terminal since record_output():
        the log between bash's leaving its line editor and its next prompt
        (bash switches bracketed paste off and on around every command)."""
        log = self.output_log()
        start = log.rfind(b"\x1b[?2004l\r")
        if start < 0:
            raise AssertionError(f"no command in the log: {log[-400:]!r}")
        start += len(b"\x1b[?2004l\r")
        end = log.find(b"\x1b[?2004h", start)
        return log[start:] if end < 0 else log[start:end]

    def wait_for_output(self, predicate, what, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while not predicate(self.output_log()):
            if time.monotonic() > deadline:
                raise AssertionError(f"the terminal never received {what}; the last bytes: "
                                     f"{self.output_log()[-400:]!r}")
            time.sleep(POLL_SECONDS)

    # --- looking

    def screen(self):
        """The visible rows, index 0 is row 1, trailing blanks removed."""
        rows = self.tmux("capture-pane", "-p", "-t", "e2e").split("\n")
        rows = [row.rstrip() for row in rows[:self.height]]
        return rows + [""] * (self.height - len(rows))

    def row(self, number):
        return self.screen()[number - 1]

    def formats(self, *names):
        text = self.tmux("display-message", "-p", "-t", "e2e",
                         "\t".join("#{%s}" % n for n in names))
        return text.rstrip("\n").split("\t")

    def cursor(self):
        """(column, row), both 1-based."""
        x, y = self.formats("cursor_x", "cursor_y")
        return int(x) + 1, int(y) + 1

    def history_size(self):
        """How many lines the terminal keeps in its scrollback."""
        return int(self.formats("history_size")[0])

    def cursor_visible(self):
        return self.formats("cursor_flag")[0] == "1"

    def scroll_region(self):
        """(top, bottom), 1-based."""
        upper, lower = self.formats("scroll_region_upper", "scroll_region_lower")
        return int(upper) + 1, int(lower) + 1

    def pane_tty(self):
        return self.formats("pane_tty")[0]

    def tty_modes(self):
        """The pane's terminal modes as `stty -g` gives them, read from outside."""
        done = subprocess.run(["stty", "-g", "-F", self.pane_tty()], capture_output=True,
                              text=True, timeout=WAIT_SECONDS)
        return done.stdout.strip()

    def dump(self):
        rows = self.screen()
        return "\n".join(f"{i + 1:2}|{row}" for i, row in enumerate(rows))

    def wait_for(self, predicate, what, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError(f"screen never showed {what} within {timeout} s:\n"
                                     + self.dump())
            time.sleep(POLL_SECONDS)

    def wait_for_text(self, text, timeout=WAIT_SECONDS):
        return self.wait_for(lambda rows: any(text in row for row in rows), repr(text), timeout)

    def wait_for_row(self, number, text, timeout=WAIT_SECONDS):
        return self.wait_for(lambda rows: rows[number - 1] == text,
                             f"row {number} == {text!r}", timeout)

    # --- typing

    def send_keys(self, *keys):
        """tmux key names (Enter, C-c, Left ...) or plain words."""
        self.tmux("send-keys", "-t", "e2e", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "e2e", "-l", text)

    def send_bytes(self, data):
        self.tmux("send-keys", "-t", "e2e", "-H", *(f"{b:02x}" for b in as_bytes(data)))

    def shell(self, command):
        """Types a shell command and waits until the shell prompts again."""
        marker = f"done-{next(_sockets)}"
        self.type(f"{command}; echo {marker}")
        self.send_keys("Enter")
        self.wait_for(lambda rows: any(row == marker for row in rows) and rows_end_prompt(rows),
                      f"the end of {command!r}")

    def clear(self):
        self.type("clear")
        self.send_keys("Enter")
        self.wait_for(lambda rows: rows[0] == "$" and not any(rows[1:]), "a cleared screen")

    def start(self, board, args=(), typeahead=(), env=None, stdout=None, before="",
              stderr_on_terminal=False, pager=None):
        """Starts the binary from the shell with "sh r" and returns its run.
        `typeahead`: tmux keys sent in the same send-keys as the Enter, so
        that they wait in the terminal before the program starts. `stdout`:
        a file to redirect standard output to. `before`: shell text typed
        before the command on the same line. Standard error goes to a file
        (the run's err()) unless `stderr_on_terminal`. `pager`: a command
        that standard output is piped to; the run's status is still the
        program's."""
        program = TerminalRun(self, board, args, env, stdout, stderr_on_terminal, pager)
        self.runs.append(program)
        self.type(before + "sh r")
        self.send_keys("Enter", *typeahead)
        return program


class PtyRun:
    """The binary on a bare pseudo-terminal of its own, without tmux: its
    standard input, output and error are the terminal's slave side, which is
    its controlling terminal when `controlling`. A thread reads what it
    writes (unless `drain` is false, so that its output fills up); nobody
    answers the cursor query, so the program starts on row 1."""

    def __init__(self, board, args=(), rows=25, columns=80, env=None, ignored=(),
                 controlling=True, drain=True, typeahead=b""):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        if typeahead:
            os.write(self.master, typeahead)
        self._log = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._reader = None

        def child():
            default_signals(ignored)
            if controlling:
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.process = subprocess.Popen([binary()] + list(args), stdin=self.slave,
                                        stdout=self.slave, stderr=self.slave, cwd=board.path,
                                        env=program_env(env), preexec_fn=child)
        if drain:
            self._reader = threading.Thread(target=self._read, daemon=True)
            self._reader.start()

    def _read(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self.master], [], [], POLL_SECONDS)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            with self._lock:
                self._log += data

    def output(self):
        with self._lock:
            return bytes(self._log)

    def final_output(self):
        """Everything written, once the program has ended."""
        self._stop_reading()
        os.set_blocking(self.master, False)
        try:
            while True:
                data = os.read(self.master, 65536)
                if not data:
                    break
                self._log += data
        except (BlockingIOError, OSError):
            pass
        return bytes(self._log)

    def wait_for_output(self, data, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while data not in self.output():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended ({self.process.returncode}) before "
                                     f"writing {data!r}; output: {self.output()[-400:]!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no {data!r} within {timeout} s; "
                                     f"output: {self.output()[-400:]!r}")
            time.sleep(POLL_SECONDS)

    def wait_for_input_wait(self, timeout=WAIT_SECONDS):
        """Waits until the program sleeps in a call that is not a sleep."""
        sleeps = SLEEP_CALLS.get(platform.machine(), set())
        deadline = time.monotonic() + timeout
        while not (process_state(self.process.pid) == "S"
                   and current_syscall(self.process.pid) not in sleeps | {None}):
            if time.monotonic() > deadline:
                raise AssertionError("the program never waited for input; output: "
                                     f"{self.output()[-400:]!r}")
            time.sleep(POLL_SECONDS)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        """Closes the master side: the terminal is gone."""
        self._stop_reading()
        os.close(self.master)
        self.master = None

    def wait(self, timeout=WAIT_SECONDS):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s; "
                                 f"output: {self.output()[-400:]!r}") from None

    def _stop_reading(self):
        self._stop.set()
        if self._reader is not None:
            self._reader.join()
            self._reader = None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop_reading()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)


def rows_end_prompt(rows):
    filled = [row for row in rows if row]
    return bool(filled) and filled[-1] == "$"


class TerminalRun:
    """One run of the binary on the terminal, through the script r in the
    control folder: it notes the modes before and after, the pid and the
    exit status in files there."""

    def __init__(self, terminal, board, args, env, stdout, stderr_on_terminal=False, pager=None):
        self.terminal = terminal
        ctl = terminal.ctl
        for name in ("pid", "rc", "before", "after", "err"):
            if os.path.exists(os.path.join(ctl, name)):
                os.remove(os.path.join(ctl, name))
        q = shlex.quote
        settings = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        settings.update(env or {})
        assignments = " ".join(f"{k}={q(v)}" for k, v in settings.items())
        err = "" if stderr_on_terminal else ' 2> "$0/err"'
        # Standard error is redirected by the inner shell, so that what the
        # outer one says of a signal still reaches the terminal.
        command = (
            f"env -u NO87 {assignments} sh -c 'echo $$ > \"$0/pid.tmp\" && "
            f"mv \"$0/pid.tmp\" \"$0/pid\" && exec \"$@\"{err}' {q(ctl)} {q(binary())} "
            f"{' '.join(q(a) for a in args)}{' > ' + q(stdout) if stdout else ''}\n"
            f"echo $? > {q(ctl)}/rc.tmp\n")
        if pager:
            command = "{ " + command + "} | " + pager + "\n"
        script = (
            f"cd {q(board.path)} || exit 99\n"
            f"stty -g > {q(ctl)}/before\n"
            + command +
            f"stty -g > {q(ctl)}/after\n"
            f"mv {q(ctl)}/rc.tmp {q(ctl)}/rc\n")
        with open(os.path.join(ctl, "r"), "w") as f:
            f.write(script)
        self._pid = None

    def _ctl(self, name):
        return os.path.join(self.terminal.ctl, name)

    def _read(self, name):
        with open(self._ctl(name)) as f:
            return f.read().strip()

    def err(self):
        """What the run wrote to standard error (a file unless it was started
        with its standard error on the terminal)."""
        with open(self._ctl("err"), "rb") as f:
            return f.read()

    def pid(self, timeout=WAIT_SECONDS):
        if self._pid is None:
            deadline = time.monotonic() + timeout
            while not os.path.exists(self._ctl("pid")):
                if time.monotonic() > deadline:
                    raise AssertionError("the program never started:\n" + self.terminal.dump())
                time.sleep(POLL_SECONDS)
            self._pid = int(self._read("pid"))
        return self._pid

    def ended(self):
        return os.path.exists(self._ctl("rc"))

    def wait_exit(self, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while not self.ended():
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end within {timeout} s:\n"
                                     + self.terminal.dump())
            time.sleep(POLL_SECONDS)
        return int(self._read("rc"))

    def modes_before(self):
        return self._read("before")

    def modes_after(self):
        return self._read("after")

    def signal(self, number):
        os.kill(self.pid(), number)

    def state(self):
        return process_state(self.pid())

    def wait_state(self, wanted, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while self.state() != wanted:
            if time.monotonic() > deadline:
                raise AssertionError(f"the program's state stayed {self.state()}, "
                                     f"not {wanted}:\n" + self.terminal.dump())
            time.sleep(POLL_SECONDS)

    def wait_for_input_wait(self, timeout=WAIT_SECONDS):
        """Waits until the program blocks in a wait for input, not in a
        sleep: the closing pause sleeps briefly and then empties the key
        queue, so a key is only taken once the wait for it has begun."""
        sleeps = SLEEP_CALLS.get(platform.machine())
        deadline = time.monotonic() + timeout
        while True:
            call = current_syscall(self.pid())
            if self.state() == "S" and (sleeps is None or call is not None
                                        and call not in sleeps):
                if sleeps is None:
                    time.sleep(0.5)  # no way to tell a sleep here: let it pass
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"the program never waited for a key (call {call}, "
                                     f"state {self.state()}):\n" + self.terminal.dump())
            time.sleep(POLL_SECONDS)

    def kill(self):
        """Ends a run that a failed test left behind (only this test's pid)."""
        if self._pid is None and os.path.exists(self._ctl("pid")):
            self.pid()
        if self._pid is not None and not self.ended():
            try:
                os.kill(self._pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
