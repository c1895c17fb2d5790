#!/usr/bin/env python3
"""The manual page: clean roff, every section a reader looks for, and the
project's version, which the Debian changelog and the file names in the
README carry too.

Usage:
    manual_page.py path/to/cm2m.1 VERSION path/to/changelog path/to/README.md
"""
import os
import re
import subprocess
import sys
import unittest

from program_texts import key_reader_constant

PAGE = VERSION = CHANGELOG = README = ""


class ManualPage(unittest.TestCase):
    def test_groff_reports_nothing(self):
        checked = subprocess.run(["groff", "-man", "-ww", "-z", PAGE], capture_output=True,
                                 text=True)
        self.assertEqual(checked.stderr, "")
        self.assertEqual(checked.returncode, 0)

    def test_version_is_the_projects(self):
        with open(PAGE) as page:
            header = page.readline().split('"')
        self.assertEqual(header[1], "cm2m " + VERSION, "the .TH line's version")
        with open(CHANGELOG) as changelog:
            self.assertTrue(changelog.readline().startswith("cm2m (%s)" % VERSION),
                            "the changelog's latest entry")

    def test_readme_names_the_artefacts_of_this_version(self):
        # The release artefacts, as the packaging names them.
        with open(README) as readme:
            text = readme.read()
        for pattern in [r"cm2m_([\w.]+)_amd64\.deb", r"cm2m-([\w.]+)-Linux\.tar\.gz",
                        r"cm2m-([\w.]+)-win64\.zip"]:
            with self.subTest(artefact=pattern):
                versions = re.findall(pattern, text)
                self.assertTrue(versions, "the README names no such file")
                self.assertEqual(set(versions), {VERSION})

    def test_figures_are_the_programs(self):
        # The manual's figures of the rest of a key that the key wait drops
        # are its header's: a change to either fails here until the other
        # says the same.
        with open(PAGE) as page:
            text = " ".join(page.read().split())
        window = re.search(r"within (\d+) ms of each other", text)
        most = re.search(r"(\d+) bytes at the most", text)
        self.assertTrue(window and most, "the manual gives no figures of the rest of a key")
        self.assertEqual(int(window[1]), key_reader_constant("key_follow_up_ms"))
        self.assertEqual(int(most[1]), key_reader_constant("longest_key_bytes"))

    def test_sections(self):
        shown = subprocess.run(["man", "-l", PAGE], capture_output=True, text=True, check=True,
                               env={**os.environ, "MANWIDTH": "80"})
        headings = [line for line in shown.stdout.splitlines() if line[:1].isupper()]
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "INPUT", "OUTPUT", "EXIT STATUS", "KEYS",
                        "THE TERMINAL", "SIGNALS AND JOB CONTROL", "WITHOUT A TERMINAL",
                        "WINDOWS", "ENVIRONMENT", "EXAMPLES"]:
            self.assertIn(section, headings)


if __name__ == "__main__":
    PAGE, VERSION, CHANGELOG, README = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
