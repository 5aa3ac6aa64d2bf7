#!/usr/bin/env python3
"""Runs Vastor on generated boards and prints what a candidate costs.

    run_bench.py [--binary build/vastor] [--scales 1,2,4] [--no-strace]

For each scale (1x is 20,000 index names and 100,000 download records) and
each mode, standard input is a pseudo-terminal (the run's controlling
terminal, so its display is there), and standard output is
  (a) redirected to /dev/null, or
  (b) the pseudo-terminal itself,
with the terminal's side drained all the time. Reported: candidates visited,
seconds, candidates per second, peak memory, bytes that reached the terminal
per candidate, and (under strace -c, in a second run) system calls per
candidate.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def make_board(directory, scale, index_tool):
    subprocess.run([sys.executable, os.path.join(HERE, "generate_board.py"), directory,
                    "--records", str(100000 * scale), "--index-tool", index_tool],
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


def run_once(command, board, mode):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    counter = [0]
    stop = threading.Event()
    reader = threading.Thread(target=drain, args=(master, counter, stop), daemon=True)
    reader.start()
    stdout = open(os.devnull, "wb") if mode == "a" else slave

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    for stale in ("DOWNLOAD.NEW", "NOTFOUND.LST"):
        if os.path.exists(os.path.join(board, stale)):
            os.unlink(os.path.join(board, stale))
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=board, stdin=slave, stdout=stdout, stderr=slave,
                               preexec_fn=controlling_terminal)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - started
    time.sleep(0.2)
    stop.set()
    reader.join()
    os.close(master)
    os.close(slave)
    if mode == "a":
        stdout.close()
    return os.waitstatus_to_exitcode(status), elapsed, usage.ru_maxrss, counter[0]


def count_system_calls(binary, board, mode):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        run_once(["strace", "-f", "-c", "-o", log.name, binary], board, mode)
        text = log.read()
    # The summary's last line: % time, seconds, usecs/call, calls, errors, "total".
    match = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?total$", text,
                      re.MULTILINE)
    if not match:
        raise RuntimeError("no total in strace's summary:\n" + text)
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "vastor"))
    parser.add_argument("--scales", default="1,2,4")
    parser.add_argument("--no-strace", action="store_true")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)

    print(f"{'scale':>5} {'mode':>4} {'candidates':>12} {'seconds':>8} {'cand/s':>12} "
          f"{'peak KiB':>9} {'tty B/cand':>10} {'syscalls':>9} {'calls/cand':>10}")
    for scale in [int(s) for s in options.scales.split(",")]:
        with tempfile.TemporaryDirectory(prefix=f"vastor-bench-{scale}x-") as board:
            candidates = make_board(board, scale,
                                    os.path.join(os.path.dirname(binary), "vastor-index"))
            for mode in ("a", "b"):
                status, elapsed, peak, tty_bytes = run_once([binary], board, mode)
                if status != 0:
                    raise RuntimeError(f"vastor ended with status {status} ({scale}x, mode {mode})")
                calls = "-" if options.no_strace else count_system_calls(binary, board, mode)
                per_call = "-" if calls == "-" else f"{calls / candidates:.6f}"
                print(f"{scale:>4}x {mode:>4} {candidates:>12} {elapsed:>8.2f} "
                      f"{candidates / elapsed:>12.0f} {peak:>9} {tty_bytes / candidates:>10.4f} "
                      f"{calls:>9} {per_call:>10}", flush=True)


if __name__ == "__main__":
    main()
