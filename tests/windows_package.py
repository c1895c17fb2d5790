#!/usr/bin/env python3
"""The Windows zip: built by cpack, unpacked, and its cm2m.exe run under wine.

Usage:
    windows_package.py BUILD_DIRECTORY CPACK WINE
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import program_texts

BUILD = CPACK = WINE = ""
VERSION = os.environ["CM2M_VERSION"]  # the project's, from CMake
TOP = f"cm2m-{VERSION}-win64/"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MANUAL = os.path.join(SOURCE, "man", "cm2m.1")


class WindowsZip(unittest.TestCase):
    def test_zip_holds_the_program_readme_manual_and_licence(self):
        with tempfile.TemporaryDirectory(prefix="cm2m-zip-") as scratch:
            subprocess.run([CPACK, "-G", "ZIP", "--config",
                            os.path.join(BUILD, "CPackConfig.cmake"), "-B", scratch],
                           check=True, capture_output=True)
            archives = glob.glob(os.path.join(scratch, "*.zip"))
            self.assertEqual([os.path.basename(path) for path in archives],
                             [f"cm2m-{VERSION}-win64.zip"])
            with zipfile.ZipFile(archives[0]) as archive:
                names = sorted(name for name in archive.namelist() if not name.endswith("/"))
                self.assertEqual(names, [TOP + "LICENSE", TOP + "README.md", TOP + "cm2m.exe",
                                         TOP + "cm2m.txt"])
                manual = archive.read(TOP + "cm2m.txt")
                documents = {name: archive.read(TOP + name) for name in ("README.md", "LICENSE")}
                archive.extractall(scratch)
            # The README and the licence as they are, but for their line
            # ends, which are Windows' CR LF as the manual's are.
            for name, text in documents.items():
                with open(os.path.join(SOURCE, name), "rb") as source:
                    self.assertEqual(text, source.read().replace(b"\n", b"\r\n"), name)
            # The manual as plain text: every line ended by CR LF, no
            # overstrike (backspace) or escape sequence, and its sections.
            self.assertNotIn(b"\n", manual.replace(b"\r\n", b""), "a line end other than CR LF")
            self.assertNotIn(b"\b", manual)
            self.assertNotIn(b"\x1b", manual)
            with open(MANUAL, "rb") as page:
                headings = [line.split(b" ", 1)[1].strip() for line in page
                            if line.startswith(b".SH ")]
            for heading in headings:
                self.assertIn(b"\r\n" + heading + b"\r\n", manual)
            result = subprocess.run([WINE, os.path.join(scratch, TOP + "cm2m.exe")],
                                    input=b"150\n", capture_output=True, start_new_session=True,
                                    timeout=60)
            self.assertEqual(result.stdout,
                             program_texts.output(b"1.5", line_end=b"\r\n"))
            self.assertEqual(result.returncode, 0)

    def test_program_is_hardened(self):
        # Address space randomisation (with 64-bit addresses) and a stack and
        # heap that cannot be executed.
        objdump = shutil.which("x86_64-w64-mingw32-objdump")
        self.assertIsNotNone(objdump, "MinGW-w64's objdump is needed")
        headers = subprocess.run([objdump, "-p", os.path.join(BUILD, "cm2m.exe")], check=True,
                                 capture_output=True, text=True).stdout
        for characteristic in ["HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"]:
            with self.subTest(characteristic=characteristic):
                self.assertRegex(headers, r"(?m)^\s+" + characteristic + r"\b")


if __name__ == "__main__":
    BUILD, CPACK, WINE = (os.path.abspath(path) for path in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=2)
