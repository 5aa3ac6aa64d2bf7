"""cmake --install from the build folder: both programs and both manual pages
in the GNUInstallDirs places under a scratch prefix, and the built pages as
man shows them."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest


SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def build_folder():
    path = os.environ.get("VASTOR_BUILD_FOLDER", "")
    if not os.path.isfile(os.path.join(path, "CMakeCache.txt")):
        raise AssertionError(f"VASTOR_BUILD_FOLDER={path!r} is not a CMake build folder")
    return path


def project_version():
    with open(os.path.join(build_folder(), "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("CMakeCache.txt names no CMAKE_PROJECT_VERSION")


def man_pages_built():
    return os.environ.get("VASTOR_MAN_PAGES", "OFF").upper() in ("ON", "1", "TRUE", "YES")


class InstallTest(unittest.TestCase):
    def test_install_puts_programs_pages_and_notices_in_place(self):
        prefix = tempfile.mkdtemp(prefix="vastor-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        installed = subprocess.run(["cmake", "--install", build_folder(), "--prefix", prefix],
                                   capture_output=True, text=True, timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        doc = "share/doc/vastor/"
        expected = ["bin/vastor", "bin/vastor-index",
                    "share/bash-completion/completions/vastor",
                    "share/bash-completion/completions/vastor-index",
                    doc + "copyright", doc + "changelog.gz", doc + "README.md.gz",
                    doc + "examples/board/DOWNLOAD.TXT", doc + "examples/board/EXTRA.LST",
                    doc + "examples/board/PATHLIST.IDX", doc + "examples/vastor.cron",
                    doc + "examples/vastor.service", doc + "examples/vastor.timer"]
        if man_pages_built():
            expected += ["share/man/man1/vastor.1.gz", "share/man/man1/vastor-index.1.gz"]
        found = sorted(os.path.relpath(os.path.join(root, name), prefix)
                       for root, _, names in os.walk(prefix) for name in names)
        self.assertEqual(found, sorted(expected))
        for program in ("vastor", "vastor-index"):
            version = subprocess.run([os.path.join(prefix, "bin", program), "--version"],
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertRegex(version.stdout, rb"\A" + program.encode() + rb" \d+\.\d+")

    def test_stripping_install_leaves_out_what_a_package_leaves_out(self):
        readelf = shutil.which("readelf")
        if readelf is None:
            self.skipTest("readelf is not installed (binutils)")
        prefix = tempfile.mkdtemp(prefix="vastor-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        installed = subprocess.run(["cmake", "--install", build_folder(), "--prefix", prefix,
                                    "--strip"], capture_output=True, text=True, timeout=120)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        for program in ("vastor", "vastor-index"):
            with self.subTest(program=program):
                shown = subprocess.run([readelf, "-SW", os.path.join(prefix, "bin", program)],
                                       capture_output=True, text=True, timeout=60)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", shown.stdout, re.M)
                self.assertIn(".text", sections, shown.stdout)
                for left_out in (".comment", ".note", ".symtab", ".debug_info"):
                    self.assertNotIn(left_out, sections)
        # The documents installed compressed read back as their sources.
        for installed_name, source in (("changelog.gz", "packaging/changelog"),
                                       ("README.md.gz", "README.md")):
            with self.subTest(document=installed_name):
                with gzip.open(os.path.join(prefix, "share/doc/vastor", installed_name)) as f:
                    unpacked = f.read()
                with open(os.path.join(SOURCE, source), "rb") as f:
                    self.assertEqual(unpacked, f.read())

    def test_built_pages_show_with_man(self):
        if not man_pages_built():
            self.skipTest("configured with -DVASTOR_MAN_PAGES=OFF")
        if shutil.which("man") is None:
            self.skipTest("man is not installed (Debian's man-db)")
        version = project_version()
        for page, title, heading in (
                ("vastor.1", "VASTOR(1)", "vastor - trim a bulletin board's download list"),
                ("vastor-index.1", "VASTOR-INDEX(1)", "vastor-index - build, check and show")):
            with self.subTest(page=page):
                shown = subprocess.run(["man", "-P", "cat", "-l",
                                        os.path.join(build_folder(), "man", page)],
                                       capture_output=True, text=True, timeout=60,
                                       env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                            "MANWIDTH": "80", "LANG": "C.UTF-8"})
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn(heading, shown.stdout)
                lines = shown.stdout.strip("\n").split("\n")
                # The header names the page in upper case at both ends; the
                # footer starts with the program's version.
                self.assertEqual(lines[0].split(), [title, "Vastor", "Manual", title])
                self.assertEqual(lines[-1].split()[:2], ["vastor", version])
                self.assertEqual(lines[-1].split()[-1], title)
                for section in ("SYNOPSIS", "EXIT STATUS", "EXAMPLES"):
                    self.assertIn("\n" + section + "\n", shown.stdout)


if __name__ == "__main__":
    unittest.main()
