#!/usr/bin/env python3
"""Generates a large board for the benchmark.

    generate_board.py DIR [--names 20000] [--records 100000] [--present 0.6] [--seed 1]
                          [--list-names N] [--list FILE:N]... [--long-names]
                          [--index-tool build/vastor-index]

DIR receives PATHLIST.IDX (the names spread over the letters, a few starting
with a digit; vastor-index builds it from a file area of empty files of those
names), DOWNLOAD.TXT (records of which about the given share name a file of
the index) and CANDIDATES, the number of index entries Vastor visits for the
whole list, worked out from the index itself so the benchmark can report a
rate per candidate. With --list-names N
it also writes EXTRA.LST, an additional list of N names (CR LF lines, some in
lower case) drawn from the records' names that the index lacks, so that some
of the records the index misses are found in the list; when N is more than
there are such names, the list holds all of them among further names that no
record asks for (a list of a CD-ROM's files is mostly names nobody
downloaded). --list FILE:N writes one more list of that kind, under its own
name (a board can so carry lists of several lengths); the index and
DOWNLOAD.TXT are the same as without these options.

Every index name is eight characters, a dot and three, so one name can stand
inside another only when both are equal, and the match of a record is the
index entry of its own name. --long-names gives the users names of two words
(9 to 29 characters in all) and the records the index lacks names of 13 to
24 characters (they cannot be in an index of 8.3 names), so that the console
text of a candidate runs up to or past the screen's 80 columns and the
line-room rule ends lines early; the index is the same as without it.
"""
import argparse
import bisect
import os
import random
import shutil
import string
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CHARACTERS = string.ascii_uppercase + string.digits
EXTENSIONS = ["ZIP", "EXE", "ARJ", "LZH", "TXT", "DOC", "GIF"]


def random_name(rng):
    first = rng.choice(string.digits) if rng.random() < 0.02 else rng.choice(string.ascii_uppercase)
    base = first + "".join(rng.choice(CHARACTERS) for _ in range(7))
    return f"{base}.{rng.choice(EXTENSIONS)}"


def long_absent_name(rng):
    # The second character decides the early stop; keep it within the index's alphabet.
    first = rng.choice(string.ascii_uppercase)
    body = "".join(rng.choice(CHARACTERS + "-_") for _ in range(rng.randrange(7, 19)))
    return f"{first}{rng.choice(CHARACTERS)}{body}.{rng.choice(EXTENSIONS)}"


def long_user(rng):
    words = [rng.choice(string.ascii_uppercase)
             + "".join(rng.choice(string.ascii_uppercase) for _ in range(rng.randrange(3, 14)))
             for _ in range(2)]
    return " ".join(words)


def visited_candidates(sorted_names, first_of_letter, name):
    """How many index entries the scan of one name visits."""
    count = len(sorted_names)
    if name[0] < "A":
        last = min(first_of_letter["A"], count - 1)   # the first A entry is visited too
        stretch = sorted_names[: last + 1]
        return stretch.index(name) + 1 if name in stretch else len(stretch)
    start = first_of_letter[name[0]]
    end = first_of_letter.get(chr(ord(name[0]) + 1), count) if name[0] < "Z" else count
    bucket = sorted_names[start:end]
    # The scan stops at the first entry whose second character is above the name's.
    stop = bisect.bisect_right([entry[1] for entry in bucket], name[1])
    position = bisect.bisect_left(bucket, name)
    if position < len(bucket) and bucket[position] == name and position < stop:
        return position + 1
    return min(stop + 1, len(bucket))


def write_index(index_tool, names, directory):
    area = tempfile.mkdtemp(prefix="vastor-bench-area-")
    try:
        for name in names:
            open(os.path.join(area, name), "wb").close()
        subprocess.run([index_tool, "build", "--force", "-o",
                        os.path.join(directory, "PATHLIST.IDX"), area],
                       check=True, stderr=subprocess.DEVNULL)
    finally:
        shutil.rmtree(area, ignore_errors=True)


def write_list(path, size, absent, asked, options):
    # A generator of its own, so that the board stays the one without a list.
    rng = random.Random(options.seed + 1)
    chosen = rng.sample(sorted(set(absent)), min(size, len(set(absent))))
    if len(chosen) < size:
        taken = set(chosen)
        while len(chosen) < size:
            name = random_name(rng)
            if name not in asked and name not in taken:
                taken.add(name)
                chosen.append(name)
        rng.shuffle(chosen)
    with open(path, "wb") as listing:
        for name in chosen:
            line = name.lower() if rng.random() < 0.3 else name
            listing.write(line.encode("ascii") + b"\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--names", type=int, default=20000)
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--present", type=float, default=0.6)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list-names", type=int, default=0)
    parser.add_argument("--list", action="append", default=[], metavar="FILE:N",
                        help="one more additional list, of N names, named FILE")
    parser.add_argument("--long-names", action="store_true")
    parser.add_argument("--index-tool", default=os.path.join(HERE, "..", "build", "vastor-index"))
    options = parser.parse_args()
    lists = [("EXTRA.LST", options.list_names)] if options.list_names else []
    for spec in options.list:
        file_name, _, size = spec.rpartition(":")
        if not file_name or not size.isdigit():
            parser.error(f"--list {spec}: FILE:N expected")
        lists.append((file_name, int(size)))
    rng = random.Random(options.seed)
    # Long names come from a generator of their own, so that the index stays the same.
    long_rng = random.Random(options.seed + 2)

    names = set()
    while len(names) < options.names:
        names.add(random_name(rng))
    sorted_names = sorted(names)
    first_of_letter = {}
    for letter in string.ascii_uppercase:
        first_of_letter[letter] = bisect.bisect_left(sorted_names, letter)

    os.makedirs(options.directory, exist_ok=True)
    write_index(options.index_tool, sorted_names, options.directory)

    visits = {}
    total = 0
    absent = []
    with open(os.path.join(options.directory, "DOWNLOAD.TXT"), "wb") as downloads:
        for number in range(options.records):
            if rng.random() < options.present:
                name = rng.choice(sorted_names)
            elif options.long_names:
                name = long_absent_name(long_rng)
                absent.append(name)
            else:
                name = random_name(rng)
                while name in names:
                    name = random_name(rng)
                absent.append(name)
            if name not in visits:
                visits[name] = visited_candidates(sorted_names, first_of_letter, name)
            total += visits[name]
            user = long_user(long_rng) if options.long_names else f"USER {number % 997}"
            line = f'"12-{number % 28 + 1:02d}-93","10:{number % 60:02d}","{user}","X",' \
                   f'"{name}","{rng.randrange(1000, 900000)}","Z","2400"\r\n'
            downloads.write(line.encode("ascii"))
    with open(os.path.join(options.directory, "CANDIDATES"), "w") as candidates:
        candidates.write(f"{total}\n")
    asked = set(visits)
    for file_name, size in lists:
        write_list(os.path.join(options.directory, file_name), size, absent, asked, options)
    print(f"{options.directory}: {options.names} names, {options.records} records, "
          f"{total} candidates")


if __name__ == "__main__":
    main()
