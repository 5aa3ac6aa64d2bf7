"""The bash completions that the package installs for vastor and
vastor-index: each is sourced into a plain bash, its function called as bash
calls it at a Tab, and the words it offers compared; what they offer is
checked against what the programs take (their help texts, vastor's manual
page)."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import program_env

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
COMPLETIONS = os.path.join(SOURCE, "packaging", "completions")

# Sources the script, then does what bash does at a Tab: COMP_WORDS and
# COMP_CWORD set, the function that `complete -p` names called; the offered
# words come back one per NUL, so a name with a blank stays one word.
DRIVER = r'''
. "$1" || exit 3
shift
spec=$(complete -p "$1") || exit 4
function=${spec##*-F }
function=${function%% *}
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
"$function" || exit 5
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\0' "${COMPREPLY[@]}"
'''

# The scratch board directory the completions run in.
FILES = ("EXTRA.LST", "PATHLIST.IDX", "MY LIST.TXT")
DIRECTORIES = ("areaA", "areab")
EVERYTHING = sorted(FILES + DIRECTORIES)


def bash():
    path = shutil.which("bash")
    if path is None:
        raise AssertionError("bash is not installed")
    return path


class CompletionTest(unittest.TestCase):
    def setUp(self):
        self.board = tempfile.mkdtemp(prefix="vastor-completion-")
        self.addCleanup(shutil.rmtree, self.board, True)
        for name in FILES:
            with open(os.path.join(self.board, name), "wb"):
                pass
        for name in DIRECTORIES:
            os.mkdir(os.path.join(self.board, name))

    def offered(self, words):
        script = os.path.join(COMPLETIONS, words[0])
        done = subprocess.run([bash(), "--norc", "--noprofile", "-c", DRIVER, "complete",
                               script] + list(words),
                              cwd=self.board, capture_output=True, env=program_env(),
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"")
        return sorted(word.decode() for word in done.stdout.split(b"\0") if word)

    def check_cases(self, cases):
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.offered(words), sorted(expected))

    def test_vastor_offers_options_first_then_the_list(self):
        every_option = ["--batch", "--help", "--quiet", "--summary", "--version", "--"]
        self.check_cases([
            (["vastor", ""], EVERYTHING),
            (["vastor", "-"], every_option),
            (["vastor", "--s"], ["--summary"]),
            (["vastor", "E"], ["EXTRA.LST"]),
            (["vastor", "MY"], ["MY LIST.TXT"]),
            (["vastor", "area"], ["areaA", "areab"]),
            (["vastor", "x"], []),
            # An option given is not offered again; the others still are.
            (["vastor", "--batch", "-"], [o for o in every_option if o != "--batch"]),
            (["vastor", "--batch", "--quiet", "--"],
             ["--help", "--summary", "--version", "--"]),
            (["vastor", "--batch", "P"], ["PATHLIST.IDX"]),
            # After "--" a word that starts with a dash is a name.
            (["vastor", "--", "-"], []),
            (["vastor", "--", ""], EVERYTHING),
            (["vastor", "--batch", "--", "E"], ["EXTRA.LST"]),
            # Nothing follows the list's name, --help or --version.
            (["vastor", "EXTRA.LST", ""], []),
            (["vastor", "EXTRA.LST", "-"], []),
            (["vastor", "--help", ""], []),
            (["vastor", "--version", "-"], []),
            (["vastor", "--", "EXTRA.LST", ""], []),
        ])

    def test_vastor_index_offers_commands_then_their_options_and_operands(self):
        self.check_cases([
            (["vastor-index", ""], ["build", "check", "dump", "--help", "--version"]),
            (["vastor-index", "d"], ["dump"]),
            (["vastor-index", "--"], ["--help", "--version"]),
            (["vastor-index", "--help", ""], []),
            (["vastor-index", "bogus", ""], []),
            # build: its options, then directories only, as many as wanted.
            (["vastor-index", "build", "-"], ["-o", "--force", "--"]),
            (["vastor-index", "build", "--f"], ["--force"]),
            (["vastor-index", "build", ""], list(DIRECTORIES)),
            (["vastor-index", "build", "areaA", "area"], list(DIRECTORIES)),
            (["vastor-index", "build", "areaA", "-"], ["-o", "--force", "--"]),
            # -o takes a file, of any kind; after it the areas again.
            (["vastor-index", "build", "-o", ""], EVERYTHING),
            (["vastor-index", "build", "-o", "-"], []),
            (["vastor-index", "build", "-o", "NEW.IDX", ""], list(DIRECTORIES)),
            (["vastor-index", "build", "-o", "NEW.IDX", "--force", "-"],
             ["-o", "--force", "--"]),
            (["vastor-index", "build", "--", "-"], []),
            (["vastor-index", "build", "--", "a"], list(DIRECTORIES)),
            # check and dump: one index file, and dump's --json.
            (["vastor-index", "check", ""], EVERYTHING),
            (["vastor-index", "check", "-"], ["--"]),
            (["vastor-index", "check", "PATHLIST.IDX", ""], []),
            (["vastor-index", "dump", "-"], ["--json", "--"]),
            (["vastor-index", "dump", "--json", "P"], ["PATHLIST.IDX"]),
            (["vastor-index", "dump", "--json", "PATHLIST.IDX", ""], []),
            (["vastor-index", "dump", "--", "-"], []),
            # A command's options are not another's.
            (["vastor-index", "check", "--j"], []),
            (["vastor-index", "dump", "-o"], []),
        ])

    def test_vastor_index_options_are_those_of_its_usage_text(self):
        binary = os.environ.get("VASTOR_INDEX_BINARY", "")
        if not binary or not os.access(binary, os.X_OK):
            raise AssertionError(f"VASTOR_INDEX_BINARY={binary!r} does not name vastor-index")
        usage = subprocess.run([binary, "--help"], capture_output=True,
                               text=True, env=program_env(), timeout=harness.RUN_SECONDS)
        self.assertEqual(usage.returncode, 0, usage.stderr)
        lines = re.findall(r"^(?:Usage:| ) +vastor-index (.*)$", usage.stdout, re.M)
        commands = {}
        for line in lines:
            words = line.split()
            if words[0].startswith("-"):
                commands[""] = sorted(re.findall(r"--?[a-z]+", line))
            else:
                commands[words[0]] = sorted(re.findall(r"--?[a-z]+", line))
        self.assertEqual(sorted(commands), ["", "build", "check", "dump"], usage.stdout)
        self.assertEqual(self.offered(["vastor-index", "-"]), commands[""])
        for command in ("build", "check", "dump"):
            with self.subTest(command=command):
                offered = self.offered(["vastor-index", command, "-"])
                self.assertEqual([o for o in offered if o != "--"], commands[command],
                                 "packaging/completions/vastor-index and "
                                 "vastor-index --help disagree")

    def test_vastor_options_are_those_of_its_manual_page(self):
        with open(os.path.join(SOURCE, "man", "vastor.1.scd")) as f:
            page = f.read()
        section = re.search(r"^# OPTIONS\n(.*?)^# ", page, re.M | re.S)
        self.assertIsNotNone(section, "vastor.1.scd has no OPTIONS section")
        items = re.findall(r"^\*(--[a-z-]*)\*", section.group(1), re.M)
        items += re.findall(r"^\*[^\n]*?, \*(--[a-z-]*)\*", section.group(1), re.M)
        self.assertIn("--batch", items)
        self.assertEqual(self.offered(["vastor", "-"]), sorted(set(items)),
                         "packaging/completions/vastor and the OPTIONS of vastor(1) disagree")

    def test_vastor_options_are_those_of_its_help_text(self):
        shown = subprocess.run([harness.binary(), "--help"], stdin=subprocess.DEVNULL,
                               capture_output=True, env=program_env(), cwd=self.board,
                               timeout=harness.RUN_SECONDS)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        block = re.search(rb"\r\nOptions[^\r\n]*:\r\n((?:  [^\r\n]*\r\n)+)", shown.stdout)
        self.assertIsNotNone(block, shown.stdout)
        options = sorted(re.findall(rb"^  (--[a-z]*) ", block.group(1), re.M))
        self.assertIn(b"--batch", options)
        self.assertEqual(self.offered(["vastor", "-"]), [o.decode() for o in options],
                         "packaging/completions/vastor and vastor --help disagree")


if __name__ == "__main__":
    unittest.main()
