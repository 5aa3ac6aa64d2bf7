#!/usr/bin/env python3
"""Writes a PATHLIST.IDX from a list of file names, one per line.

The index is a 128-byte head (the record count, then where the records of
each initial letter A to Z start, as little-endian 16-bit numbers) followed by
13-byte records: an 8-byte name and a 3-byte extension, both padded with
blanks, and a 2-byte number that Vastor does not use. The records are sorted
by their names as Vastor shows them (name, dot, extension), which puts names
below A first, groups each letter and keeps the second character from
decreasing within a letter.

    make_index.py NAMES.TXT PATHLIST.IDX
"""
import struct
import sys


def index_record(name):
    # Only a to z have a case, as on the board's own system.
    base, _, extension = name.encode("latin-1").upper().partition(b".")
    if not base or len(base) > 8 or len(extension) > 3:
        raise ValueError(f"not an 8.3 name: {name!r}")
    return base.ljust(8) + extension.ljust(3)


def display_name(record):
    return record[:8].rstrip(b" ") + b"." + record[8:11].rstrip(b" ")


def build_index(names):
    # Sorted by the name as Vastor shows it, so that within a letter the
    # second character never decreases (A-1.ZIP before A.ZIP before AB.ZIP).
    records = sorted({index_record(name) for name in names}, key=display_name)
    if len(records) > 32767:
        raise ValueError("an index holds at most 32,767 records")
    starts = []
    for letter in range(ord("A"), ord("Z") + 1):
        first = next((number for number, record in enumerate(records) if record[0] >= letter),
                     len(records))
        starts.append(first)
    head = struct.pack("<h26h", len(records), *starts).ljust(128, b"\0")
    body = b"".join(record + struct.pack("<h", number) for number, record in enumerate(records))
    return head + body


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="latin-1") as names:
        wanted = [line.strip() for line in names if line.strip()]
    with open(argv[2], "wb") as index:
        index.write(build_index(wanted))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
