"""The board tools: make_index.py writes an index the scan can rely on."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from make_index import build_index  # noqa: E402


def display_names(index):
    count = struct.unpack_from("<h", index, 0)[0]
    records = [index[128 + 13 * r: 128 + 13 * r + 11] for r in range(count)]
    return [record[:8].rstrip(b" ") + b"." + record[8:].rstrip(b" ") for record in records]


class MakeIndexTest(unittest.TestCase):
    def test_second_character_never_decreases_within_a_letter(self):
        # A blank-padded "A" would sort before "A-1" by stored bytes, but the
        # scan sees "A." and would stop before reaching A-1.ZIP.
        names = display_names(build_index(["AB.ZIP", "A.ZIP", "A-1.ZIP", "1ST.ZIP", "_X.ZIP"]))
        self.assertEqual(names, [b"1ST.ZIP", b"A-1.ZIP", b"A.ZIP", b"AB.ZIP", b"_X.ZIP"])
        within_a = [name[1] for name in names if name[:1] == b"A"]
        self.assertEqual(within_a, sorted(within_a))

    def test_letter_starts_point_at_each_letters_first_record(self):
        index = build_index(["1ST.ZIP", "AB.ZIP", "CD.ZIP", "ZZ.ZIP"])
        starts = struct.unpack_from("<26h", index, 2)
        self.assertEqual(starts[0], 1)                 # A
        self.assertEqual(starts[1], 2)                 # B is empty: it starts where C does
        self.assertEqual(starts[2], 2)                 # C
        self.assertEqual(starts[25], 3)                # Z
        self.assertEqual(len(index), 128 + 13 * 4)

    def test_only_a_to_z_are_upper_cased(self):
        names = display_names(build_index(["\xe9t\xe9.zip", "\xff.txt"]))
        self.assertEqual(names, [b"\xe9T\xe9.ZIP", b"\xff.TXT"])


if __name__ == "__main__":
    unittest.main()
