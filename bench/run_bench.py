#!/usr/bin/env python3
"""Runs Vastor and the floor side by side on generated boards and prints what a
candidate costs, as seconds and as the ratio of Vastor's time to the floor's.

    run_bench.py [--binary build/vastor] [--floor ../shared/bench/floor.c]
                 [--scales 1,2,4] [--list-names 200] [--no-strace]

The floor (shared/bench/floor.c, built here with cc -O2) is the least work a
correct run must do; the machines are shared and noisy, so the ratio measured
in one invocation is the figure that counts. For each scale (1x is 20,000
index names and 100,000 download records) and each mode, standard input is a
pseudo-terminal (the run's controlling terminal, so Vastor's display is
there), and standard output is
  (a) redirected to /dev/null, or
  (b) the pseudo-terminal itself,
with the terminal's side drained all the time. The first scale's board is run
once more in mode (a) with an additional list (EXTRA.LST of --list-names
names) as the command tail. Reported for each: candidates visited, the
floor's and Vastor's seconds and their ratio, Vastor's candidates per second,
peak memory, bytes that reached the terminal per candidate, and (under
strace -c, in a further run) system calls per candidate.

Every run's DOWNLOAD.NEW and NOTFOUND.LST are compared with the floor's byte
for byte, and on each board the mode (a) standard output is too (in one more
run of each, through a pipe; the first line, the banner, differs by design).
A difference stops the benchmark.
"""
import argparse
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


def build_tools(directory, floor_source):
    tools = {}
    for name, source in (("floor", floor_source),
                         ("measured_run", os.path.join(HERE, "measured_run.c"))):
        tools[name] = os.path.join(directory, name)
        subprocess.run(["cc", "-O2", "-o", tools[name], source], check=True)
    return tools


def make_board(directory, scale, list_names, index_tool):
    subprocess.run([sys.executable, os.path.join(HERE, "generate_board.py"), directory,
                    "--records", str(100000 * scale), "--list-names", str(list_names),
                    "--index-tool", index_tool],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(directory, "CANDIDATES")) as candidates:
        return int(candidates.read())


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
    """Reads a pipe to its end and hashes what follows its first line."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()
        self.digest = hashlib.sha256()
        self.size = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        banner_done = False
        while True:
            data = os.read(self.read_end, 1 << 16)
            if not data:
                break
            if not banner_done:
                line_end = data.find(b"\r\n")
                if line_end < 0:
                    continue
                data = data[line_end + 2:]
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


def count_system_calls(tools, command, board, mode):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        run_once(tools, ["strace", "-f", "-c", "-o", log.name] + command, board, mode)
        text = log.read()
    # The summary's last line: % time, seconds, usecs/call, calls, errors, "total".
    match = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?total$", text,
                      re.MULTILINE)
    if not match:
        raise RuntimeError("no total in strace's summary:\n" + text)
    return int(match.group(1))


def read_outputs(board):
    contents = {}
    for name in OUTPUTS:
        with open(os.path.join(board, name), "rb") as output:
            contents[name] = output.read()
    return contents


def check_same(what, floor, vastor):
    if floor != vastor:
        raise RuntimeError(f"{what}: Vastor's output differs from the floor's")


def check_standard_output(tools, binary, board, tail):
    digests = []
    for command in ([tools["floor"]] + tail, [binary] + tail):
        stream = StreamDigest()
        status, _, _, _ = run_once(tools, command, board, stream)
        if status != 0:
            raise RuntimeError(f"{command[0]} ended with status {status}")
        digests.append(stream.result())
    check_same(f"standard output in mode (a){' with ' + tail[0] if tail else ''}", *digests)
    return digests[0][0]


def measure(tools, binary, board, candidates, label, mode, tail, strace):
    status, floor_seconds, _, _ = run_once(tools, [tools["floor"]] + tail, board, mode)
    if status != 0:
        raise RuntimeError(f"the floor ended with status {status} ({label})")
    floor_outputs = read_outputs(board)
    status, seconds, peak, tty_bytes = run_once(tools, [binary] + tail, board, mode)
    if status != 0:
        raise RuntimeError(f"vastor ended with status {status} ({label})")
    for name, contents in read_outputs(board).items():
        check_same(f"{name} ({label})", floor_outputs[name], contents)
    calls = count_system_calls(tools, [binary] + tail, board, mode) if strace else "-"
    per_call = "-" if calls == "-" else f"{calls / candidates:.6f}"
    print(f"{label:>9} {candidates:>10} {floor_seconds:>8.2f} {seconds:>8.2f} "
          f"{seconds / floor_seconds:>6.3f} {candidates / seconds:>10.0f} "
          f"{seconds / candidates * 1e9:>7.1f} {peak:>8} {tty_bytes / candidates:>9.4f} "
          f"{calls:>9} {per_call:>10}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "vastor"))
    parser.add_argument("--floor", default=os.path.join(HERE, "..", "..", "shared", "bench",
                                                        "floor.c"))
    parser.add_argument("--scales", default="1,2,4")
    parser.add_argument("--list-names", type=int, default=200)
    parser.add_argument("--no-strace", action="store_true")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    tools_directory = tempfile.mkdtemp(prefix="vastor-bench-tools-")
    try:
        tools = build_tools(tools_directory, options.floor)
        print(f"{os.cpu_count()} cores; ratio = Vastor's seconds / the floor's")
        print(f"{'board':>9} {'candidates':>10} {'floor s':>8} {'vastor s':>8} {'ratio':>6} "
              f"{'cand/s':>10} {'ns/cand':>7} {'peak KiB':>8} {'tty B/c':>9} "
              f"{'syscalls':>9} {'calls/cand':>10}")
        for number, scale in enumerate(int(s) for s in options.scales.split(",")):
            with tempfile.TemporaryDirectory(prefix=f"vastor-bench-{scale}x-") as board:
                candidates = make_board(board, scale, options.list_names,
                                        os.path.join(os.path.dirname(binary), "vastor-index"))
                boards = [("", [])]
                if number == 0 and options.list_names:
                    boards.append(("+list", [LIST_NAME]))
                for suffix, tail in boards:
                    for mode in ("a", "b") if not tail else ("a",):
                        measure(tools, binary, board, candidates, f"{scale}x {mode}{suffix}",
                                mode, tail, not options.no_strace)
                    check_standard_output(tools, binary, board, tail)
        print("DOWNLOAD.NEW, NOTFOUND.LST and mode (a) standard output: the floor's, byte "
              "for byte")
    finally:
        shutil.rmtree(tools_directory, ignore_errors=True)


if __name__ == "__main__":
    main()
