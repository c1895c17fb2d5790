#!/usr/bin/env python3
"""The manual page: clean roff, every section a reader looks for, and the
project's version, which the Debian changelog carries too.

Usage:
    manual_page.py path/to/cm2m.1 VERSION path/to/changelog
"""
import os
import subprocess
import sys
import unittest

PAGE = VERSION = CHANGELOG = ""


class ManualPage(unittest.TestCase):
    def test_groff_reports_nothing(self):
        checked = subprocess.run(["groff", "-man", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual(checked.stderr, "")
        self.assertEqual(checked.returncode, 0)

    def test_version_is_the_projects(self):
        with open(PAGE) as page:
            header = page.readline().split('"')
        self.assertEqual(header[1], "cm2m " + VERSION, "the .TH line's version")
        with open(CHANGELOG) as changelog:
            self.assertTrue(changelog.readline().startswith("cm2m (%s)" % VERSION),
                            "the changelog's latest entry")

    def test_sections(self):
        shown = subprocess.run(["man", "-l", PAGE], capture_output=True, text=True, check=True,
                               env={**os.environ, "MANWIDTH": "80"})
        headings = [line for line in shown.stdout.splitlines() if line[:1].isupper()]
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "INPUT", "OUTPUT", "EXIT STATUS", "KEYS",
                        "THE TERMINAL", "SIGNALS AND JOB CONTROL", "WITHOUT A TERMINAL",
                        "WINDOWS", "ENVIRONMENT", "EXAMPLES"]:
            self.assertIn(section, headings)


if __name__ == "__main__":
    PAGE, VERSION, CHANGELOG = sys.argv[1], sys.argv[2], sys.argv[3]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
