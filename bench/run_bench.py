#!/usr/bin/env python3
"""Runs Vastor and the floor side by side on generated boards and prints what a
candidate costs, as seconds and as the ratio of Vastor's time to the floor's,
then whether the speed targets are met.

    run_bench.py [--binary build/vastor] [--floor ../shared/bench/floor.c]
                 [--scales 1,2,4] [--list-names 200] [--large-list-names 100000]
                 [--list-records 20000] [--boards default,list,long] [--no-strace]
                 [--repeat 1]

The floor (shared/bench/floor.c, built here with cc -O2) is the least work a
correct run must do; beside it run `floor -m` (the index in memory, the same
console text: CPU-bound as Vastor is) and `floor -m -q` (the same loop without
console text). The machines are shared and noisy, so the ratios measured in
one invocation are the figures that count; with --repeat N each command runs
N times, the commands taking turns, and keeps its fastest time. Without floor.c (a clone on its
own) the benchmark says so and measures Vastor alone: no ratios, no output
checks.

Standard input is a pseudo-terminal (the run's controlling terminal, so
Vastor's display is there), and standard output is
  (a) redirected to /dev/null, or
  (b) the pseudo-terminal itself,
with the terminal's side drained all the time. The boards:
  default  for each scale (1x is 20,000 index names and 100,000 download
           records), modes (a) and (b); the first scale once more in mode (a)
           with an additional list (EXTRA.LST, --list-names names) and once
           with `vastor --quiet` (left out, with a note, when the binary does
           not know the option);
  list     --list-records records with a list of --list-names names and with
           one of --large-list-names names (LARGE.LST, mostly names no record
           asks for), mode (a);
  long     the first scale's board with long user and file names
           (generate_board.py --long-names), modes (a) and (b).
Reported for each: candidates visited, the floors' and Vastor's seconds,
Vastor's ratio to each floor, nanoseconds a candidate, peak memory, bytes that
reached the terminal per candidate, and (under strace, in a further run)
system calls per candidate and, with a list, the bytes read from the list as
a multiple of its size.

Every run's DOWNLOAD.NEW and NOTFOUND.LST are compared with the floor's byte
for byte, and on each board the mode (a) standard output is too (in one more
run of each, through a pipe; the first line, the banner, differs by design;
`--quiet` is compared whole with `floor -q`'s, which is empty). A difference
stops the benchmark; a missed target does not.
"""
import argparse
import collections
import fcntl
import hashlib
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUTS = ("DOWNLOAD.NEW", "NOTFOUND.LST")
LIST_NAME = "EXTRA.LST"
LARGE_LIST_NAME = "LARGE.LST"
BOARD_KINDS = ("default", "list", "long")
FLOORS = (("floor", []), ("floor_m", ["-m"]), ("floor_mq", ["-m", "-q"]))
READ_CALLS = ("read(", "pread64(", "readv(", "preadv(", "preadv2(")


def build_tools(directory, floor_source):
    sources = [("measured_run", os.path.join(HERE, "measured_run.c"))]
    if floor_source:
        sources.append(("floor", floor_source))
    tools = {}
    for name, source in sources:
        tools[name] = os.path.join(directory, name)
        subprocess.run(["cc", "-O2", "-o", tools[name], source], check=True)
    return tools


def make_board(directory, index_tool, records, extra_arguments):
    subprocess.run([sys.executable, os.path.join(HERE, "generate_board.py"), directory,
                    "--records", str(records), "--index-tool", index_tool] + extra_arguments,
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(directory, "CANDIDATES")) as candidates:
        return int(candidates.read())


def knows_quiet(binary, index_tool):
    """Whether `vastor --quiet` runs a small board without a byte of console
    text: a binary without the option takes it for a list name and talks."""
    with tempfile.TemporaryDirectory(prefix="vastor-bench-quiet-") as board:
        make_board(board, index_tool, 40, ["--names", "30"])
        try:
            finished = subprocess.run([binary, "--quiet"], cwd=board, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      timeout=30)
        except subprocess.TimeoutExpired:
            return False
        return (finished.returncode == 0 and not finished.stdout
                and os.path.exists(os.path.join(board, "DOWNLOAD.NEW")))


def drain(master, counter, stop):
    while not stop.is_set():
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if not data:
                return
            counter[0] += len(data)
            # Answer the cursor position query so start-up does not wait for it.
            if b"\x1b[6n" in data:
                os.write(master, b"\x1b[1;1R")


class StreamDigest:
    """Reads a pipe to its end and hashes what follows its first line (or all
    of it, when there is no banner to leave out)."""

    def __init__(self, skip_banner=True):
        self.read_end, self.write_end = os.pipe()
        self.skip_banner = skip_banner
        self.digest = hashlib.sha256()
        self.size = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        pending = b""
        banner_done = not self.skip_banner
        while True:
            data = os.read(self.read_end, 1 << 16)
            if not data:
                break
            if not banner_done:
                pending += data
                line_end = pending.find(b"\r\n")
                if line_end < 0:
                    continue
                data = pending[line_end + 2:]
                banner_done = True
            self.size += len(data)
            self.digest.update(data)
        os.close(self.read_end)

    def result(self):
        self.thread.join()
        return self.size, self.digest.hexdigest()


def run_once(tools, command, board, stdout_mode):
    """One run with standard input a drained pseudo-terminal; stdout_mode is
    "a" (/dev/null), "b" (the terminal) or a StreamDigest."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    counter = [0]
    stop = threading.Event()
    reader = threading.Thread(target=drain, args=(master, counter, stop), daemon=True)
    reader.start()
    if stdout_mode == "a":
        stdout = os.open(os.devnull, os.O_WRONLY)
    elif stdout_mode == "b":
        stdout = slave
    else:
        stdout = stdout_mode.write_end
    for stale in OUTPUTS:
        if os.path.exists(os.path.join(board, stale)):
            os.unlink(os.path.join(board, stale))
    with tempfile.NamedTemporaryFile("r", suffix=".measured") as report:
        started = time.perf_counter()
        process = subprocess.Popen([tools["measured_run"], report.name] + command, cwd=board,
                                   stdin=slave, stdout=stdout, stderr=slave)
        process.wait()
        elapsed = time.perf_counter() - started
        if stdout_mode not in ("a", "b"):
            os.close(stdout)
        status, peak = (int(value) for value in report.read().split())
    time.sleep(0.2)
    stop.set()
    reader.join()
    os.close(master)
    os.close(slave)
    if stdout_mode == "a":
        os.close(stdout)
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} could not be measured (status {process.returncode})")
    return status, elapsed, peak, counter[0]


class TraceReader:
    """Reads strace's lines from a FIFO as they come: the bytes that reads of
    one file returned, and the summary's total of system calls at the end.
    The lines of a run that rereads its list are far too many to keep."""

    def __init__(self, fifo, traced_file):
        self.fifo = fifo
        self.marker = "/" + traced_file + ">" if traced_file else None
        self.bytes_read = 0
        self.tail = collections.deque(maxlen=200)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        waiting = set()   # processes in a read of the file that another line interrupted
        with open(self.fifo, errors="replace") as trace:
            for line in trace:
                self.tail.append(line)
                if self.marker is None:
                    continue
                process, _, call = line.partition(" ")
                call = call.lstrip()
                if call.startswith("<... "):
                    if process in waiting and " resumed>" in call:
                        waiting.discard(process)
                        self._count(call)
                elif call.startswith(READ_CALLS) and self.marker in call:
                    if call.rstrip().endswith("<unfinished ...>"):
                        waiting.add(process)
                    else:
                        self._count(call)

    def _count(self, call):
        result = call.rpartition(" = ")[2].split()
        if result and result[0].isdigit():
            self.bytes_read += int(result[0])

    def result(self):
        if self.thread.is_alive():
            # strace never opened the FIFO: open its other end so the reader ends.
            try:
                os.close(os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        self.thread.join()
        text = "".join(self.tail)
        # The summary's last line: % time, seconds, usecs/call, calls, errors, "total".
        match = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?total$", text,
                          re.MULTILINE)
        if not match:
            raise RuntimeError("no total in strace's summary:\n" + text)
        return int(match.group(1)), self.bytes_read


def trace_run(tools, command, board, mode, list_file):
    """System calls of one run (strace -f) and the bytes read from list_file."""
    with tempfile.TemporaryDirectory(prefix="vastor-bench-strace-") as directory:
        fifo = os.path.join(directory, "trace")
        os.mkfifo(fifo)
        reader = TraceReader(fifo, list_file)
        # -C: the summary and every call; -y names the file behind each descriptor.
        flags = ["-C", "-y", "-s", "0"] if list_file else ["-c"]
        try:
            run_once(tools, ["strace", "-f", "-o", fifo] + flags + command, board, mode)
        finally:
            calls, bytes_read = reader.result()
    return calls, bytes_read


def read_outputs(board):
    contents = {}
    for name in OUTPUTS:
        with open(os.path.join(board, name), "rb") as output:
            contents[name] = output.read()
    return contents


def check_same(what, floor, vastor):
    if floor != vastor:
        raise RuntimeError(f"{what}: Vastor's output differs from the floor's")


class Bench:
    def __init__(self, tools, binary, strace, repeat=1):
        self.tools = tools
        self.binary = binary
        self.strace = strace
        self.repeat = max(1, repeat)
        self.rows = {}

    @property
    def has_floor(self):
        return "floor" in self.tools

    def print_header(self):
        print(f"{'board':>14} {'candidates':>10} {'floor s':>8} {'-m s':>7} {'-m -q s':>7} "
              f"{'vastor s':>8} {'/floor':>7} {'/-m':>6} {'/-m -q':>6} {'ns/cand':>7} "
              f"{'peak KiB':>8} {'tty B/c':>8} {'calls/cand':>10} {'list read':>9}",
              flush=True)

    def measure(self, label, board, candidates, mode, tail, options=(), list_file=None):
        """Times the floors and Vastor on one board in one mode and checks that
        Vastor's files are the floor's. options go to Vastor alone (the floors
        take their own: -q matches --quiet)."""
        row = {"candidates": candidates, "mode": mode, "list": list_file,
               "plain": not tail and not options}
        if list_file:
            row["list_size"] = os.path.getsize(os.path.join(board, list_file))
        floor_outputs = None
        command = [self.binary] + list(options) + tail
        # On a shared machine one run may be slowed by others: with --repeat
        # the commands take turns, and each keeps its fastest time.
        for _ in range(self.repeat):
            if self.has_floor:
                for key, flags in FLOORS:
                    status, seconds, _, _ = run_once(
                        self.tools, [self.tools["floor"]] + flags + tail, board, mode)
                    if status != 0:
                        raise RuntimeError(f"the floor {' '.join(flags)} ended with status "
                                           f"{status} ({label})")
                    row[key] = min(row.get(key, seconds), seconds)
                    if key == "floor":
                        floor_outputs = read_outputs(board)
            status, seconds, row["peak"], tty_bytes = run_once(self.tools, command, board, mode)
            if status != 0:
                raise RuntimeError(f"vastor ended with status {status} ({label})")
            row["vastor"] = min(row.get("vastor", seconds), seconds)
            if floor_outputs:
                for name, contents in read_outputs(board).items():
                    check_same(f"{name} ({label})", floor_outputs[name], contents)
        if self.strace:
            calls, row["list_bytes"] = trace_run(self.tools, command, board, mode, list_file)
            row["calls_per_candidate"] = calls / candidates
        self.rows[label] = row
        self.print_row(label, row, tty_bytes)

    def print_row(self, label, row, tty_bytes):
        def seconds(key, width):
            return f"{row[key]:>{width}.2f}" if key in row else f"{'-':>{width}}"

        def ratio(key, width):
            return f"{row['vastor'] / row[key]:>{width}.3f}" if key in row else f"{'-':>{width}}"

        per_call = (f"{row['calls_per_candidate']:>10.6f}" if "calls_per_candidate" in row
                    else f"{'-':>10}")
        list_read = (f"{row['list_bytes'] / row['list_size']:>8.2f}x"
                     if row.get("list_bytes") is not None and row["list"] else f"{'-':>9}")
        candidates = row["candidates"]
        print(f"{label:>14} {candidates:>10} {seconds('floor', 8)} {seconds('floor_m', 7)} "
              f"{seconds('floor_mq', 7)} {seconds('vastor', 8)} {ratio('floor', 7)} "
              f"{ratio('floor_m', 6)} {ratio('floor_mq', 6)} "
              f"{row['vastor'] / candidates * 1e9:>7.1f} {row['peak']:>8} "
              f"{tty_bytes / candidates:>8.4f} {per_call} {list_read}", flush=True)

    def check_standard_output(self, board, tail, options=(), floor_flags=(), banner=True):
        """Vastor's standard output through a pipe against the floor's; its size
        (the banner aside) is what a cron run would throw away."""
        digests = []
        commands = [[self.binary] + list(options) + tail]
        if self.has_floor:
            commands.insert(0, [self.tools["floor"]] + list(floor_flags) + tail)
        for command in commands:
            stream = StreamDigest(skip_banner=banner)
            status, _, _, _ = run_once(self.tools, command, board, stream)
            if status != 0:
                raise RuntimeError(f"{command[0]} ended with status {status}")
            digests.append(stream.result())
        what = " ".join(list(options) + tail)
        if self.has_floor:
            check_same(f"standard output in mode (a){' with ' + what if what else ''}", *digests)
        return digests[-1][0]

    def run_default_boards(self, scales, list_names, quiet):
        index_tool = os.path.join(os.path.dirname(self.binary), "vastor-index")
        for number, scale in enumerate(scales):
            with tempfile.TemporaryDirectory(prefix=f"vastor-bench-{scale}x-") as board:
                candidates = make_board(board, index_tool, 100000 * scale,
                                        ["--list-names", str(list_names)])
                for mode in ("a", "b"):
                    self.measure(f"{scale}x {mode}", board, candidates, mode, [])
                size = self.check_standard_output(board, [])
                self.rows[f"{scale}x a"]["stdout_per_candidate"] = size / candidates
                if number == 0 and list_names:
                    self.measure(f"{scale}x a+list", board, candidates, "a", [LIST_NAME],
                                 list_file=LIST_NAME)
                    self.check_standard_output(board, [LIST_NAME])
                if number == 0 and quiet:
                    self.measure(f"{scale}x a quiet", board, candidates, "a", [],
                                 options=["--quiet"])
                    self.check_standard_output(board, [], options=["--quiet"],
                                               floor_flags=["-q"], banner=False)

    def run_list_board(self, records, list_names, large_list_names):
        index_tool = os.path.join(os.path.dirname(self.binary), "vastor-index")
        with tempfile.TemporaryDirectory(prefix="vastor-bench-list-") as board:
            candidates = make_board(board, index_tool, records,
                                    ["--list-names", str(list_names),
                                     "--list", f"{LARGE_LIST_NAME}:{large_list_names}"])
            for names, list_file in ((list_names, LIST_NAME), (large_list_names, LARGE_LIST_NAME)):
                self.measure(f"list {names}", board, candidates, "a", [list_file],
                             list_file=list_file)
                self.check_standard_output(board, [list_file])

    def run_long_board(self, scale, list_names):
        index_tool = os.path.join(os.path.dirname(self.binary), "vastor-index")
        with tempfile.TemporaryDirectory(prefix="vastor-bench-long-") as board:
            candidates = make_board(board, index_tool, 100000 * scale,
                                    ["--long-names", "--list-names", str(list_names)])
            for mode in ("a", "b"):
                self.measure(f"long {scale}x {mode}", board, candidates, mode, [])
            size = self.check_standard_output(board, [])
            self.rows[f"long {scale}x a"]["stdout_per_candidate"] = size / candidates


class Targets:
    """Prints each target as met or not met; a missed one does not stop the run."""

    def __init__(self, bench):
        self.bench = bench
        self.rows = bench.rows

    def report(self, verdict, text):
        print(f"  {verdict:<12} {text}")

    def compare(self, text, value, limit, unit="x"):
        self.report("met" if value <= limit else "NOT MET",
                    f"{text}: {value:.3f}{unit} (at most {limit}{unit})")

    def skip(self, text, why):
        self.report("not checked", f"{text} ({why})")

    def relative_time(self, text, label, base, limit):
        if label in self.rows and base in self.rows:
            self.compare(f"{text} ({self.rows[label]['vastor']:.2f} s against "
                         f"{self.rows[base]['vastor']:.2f} s)",
                         self.rows[label]["vastor"] / self.rows[base]["vastor"], limit)
        else:
            self.skip(text, "board not run")

    def to_floor(self, text, label, floor_key, limit):
        if label not in self.rows:
            self.skip(text, "board not run")
        elif floor_key not in self.rows[label]:
            self.skip(text, "no floor")
        else:
            row = self.rows[label]
            self.compare(text, row["vastor"] / row[floor_key], limit)

    def traced(self, text, label, key, limit, unit=""):
        if label not in self.rows:
            self.skip(text, "board not run")
        elif key not in self.rows[label]:
            self.skip(text, "no strace")
        else:
            self.compare(text, self.rows[label][key], limit, unit)

    def print_all(self, scales, list_names, large_list_names, quiet):
        print("Targets (from this one run):")
        large, small = f"list {large_list_names}", f"list {list_names}"
        self.relative_time(f"{large_list_names}-name list against {list_names} names",
                           large, small, 2.0)
        row = self.rows.get(large)
        if row and "list_bytes" in row:
            self.compare(f"{large_list_names}-name list: bytes read from it / its size "
                         f"({row['list_bytes']} of {row['list_size']})",
                         row["list_bytes"] / row["list_size"], 1.5)
        else:
            self.skip(f"{large_list_names}-name list read once", "no strace or board not run")
        first = scales[0]
        self.traced(f"{first}x board with the {list_names}-name list: system calls a candidate",
                    f"{first}x a+list", "calls_per_candidate", 0.01)
        self.relative_time(f"{first}x board with the {list_names}-name list against none",
                           f"{first}x a+list", f"{first}x a", 1.1)
        if quiet:
            self.to_floor(f"{first}x --quiet against floor -m -q", f"{first}x a quiet",
                          "floor_mq", 1.2)
        else:
            self.skip("--quiet against floor -m -q", "the binary has no --quiet")
        for prefix in [f"{scale}x" for scale in scales] + [f"long {first}x"]:
            self.to_floor(f"{prefix} mode a against floor -m", f"{prefix} a", "floor_m", 0.6)
            self.to_floor(f"{prefix} mode b against the floor", f"{prefix} b", "floor", 0.06)
        for mode in ("a", "b"):
            # The same run on more records and on longer names: a list or --quiet aside.
            # Peaks of one board move by a few hundred KiB from run to run; four times
            # the records with anything kept per record would move them by far more.
            peaks = [row["peak"] for row in self.rows.values()
                     if row["plain"] and row["mode"] == mode]
            if len(peaks) > 1:
                self.compare(f"memory flat in mode {mode}: largest peak / smallest over "
                             f"{len(peaks)} boards ({max(peaks)} and {min(peaks)} KiB)",
                             max(peaks) / min(peaks), 1.25)
        if large in self.rows and small in self.rows:
            grown = self.rows[large]["peak"] - self.rows[small]["peak"]
            print(f"  {'figure':<12} peak memory with the {large_list_names}-name list: "
                  f"{grown:+d} KiB against {list_names} names, "
                  f"{grown * 1024 / self.rows[large]['list_size']:.2f}x the list's size")
        for label, row in self.rows.items():
            if "stdout_per_candidate" in row:
                print(f"  {'figure':<12} {label}: {row['stdout_per_candidate']:.1f} bytes of "
                      f"standard output a candidate (the banner aside)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "vastor"))
    parser.add_argument("--floor", default=os.path.join(HERE, "..", "..", "shared", "bench",
                                                        "floor.c"))
    parser.add_argument("--scales", default="1,2,4")
    parser.add_argument("--list-names", type=int, default=200)
    parser.add_argument("--large-list-names", type=int, default=100000)
    parser.add_argument("--list-records", type=int, default=20000)
    parser.add_argument("--boards", default=",".join(BOARD_KINDS),
                        help="which of default, list and long to run")
    parser.add_argument("--no-strace", action="store_true")
    parser.add_argument("--repeat", type=int, default=1,
                        help="time each command this many times, in turns, and keep the "
                             "fastest (a shared machine's slow moments then spare none)")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    scales = [int(scale) for scale in options.scales.split(",")]
    kinds = options.boards.split(",")
    unknown = set(kinds) - set(BOARD_KINDS)
    if unknown:
        parser.error(f"--boards: no board {', '.join(sorted(unknown))}")
    floor_source = options.floor if os.path.exists(options.floor) else None
    if not floor_source:
        print(f"No floor at {options.floor}: Vastor is measured alone, without ratios and "
              "without comparing its outputs")
    strace = not options.no_strace
    if strace and not shutil.which("strace"):
        print("No strace here: no system calls counted")
        strace = False
    quiet = knows_quiet(binary, os.path.join(os.path.dirname(binary), "vastor-index"))
    if not quiet:
        print(f"{binary} has no --quiet: the --quiet row is left out")
    tools_directory = tempfile.mkdtemp(prefix="vastor-bench-tools-")
    try:
        bench = Bench(build_tools(tools_directory, floor_source), binary, strace, options.repeat)
        print(f"{os.cpu_count()} cores, the fastest of {bench.repeat} run(s) each; /floor, /-m, /-m -q = Vastor's seconds / those of the "
              "floor, floor -m and floor -m -q in the same mode; list read = bytes read from "
              "the list / its size")
        bench.print_header()
        if "default" in kinds:
            bench.run_default_boards(scales, options.list_names, quiet)
        if "list" in kinds:
            bench.run_list_board(options.list_records, options.list_names,
                                 options.large_list_names)
        if "long" in kinds:
            bench.run_long_board(scales[0], options.list_names)
        if bench.has_floor:
            print("DOWNLOAD.NEW, NOTFOUND.LST and mode (a) standard output: the floor's, byte "
                  "for byte")
        Targets(bench).print_all(scales, options.list_names, options.large_list_names, quiet)
    finally:
        shutil.rmtree(tools_directory, ignore_errors=True)


if __name__ == "__main__":
    main()
