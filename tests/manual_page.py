#!/usr/bin/env python3
"""The manual page: clean roff, and every section a reader looks for.

Usage:
    manual_page.py path/to/cm2m.1
"""
import os
import subprocess
import sys
import unittest

PAGE = ""


class ManualPage(unittest.TestCase):
    def test_groff_reports_nothing(self):
        checked = subprocess.run(["groff", "-man", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual(checked.stderr, "")
        self.assertEqual(checked.returncode, 0)

    def test_sections(self):
        shown = subprocess.run(["man", "-l", PAGE], capture_output=True, text=True, check=True,
                               env={**os.environ, "MANWIDTH": "80"})
        headings = [line for line in shown.stdout.splitlines() if line[:1].isupper()]
        for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "INPUT", "OUTPUT", "EXIT STATUS", "KEYS",
                        "THE TERMINAL", "SIGNALS AND JOB CONTROL", "WITHOUT A TERMINAL",
                        "WINDOWS", "ENVIRONMENT", "EXAMPLES"]:
            self.assertIn(section, headings)


if __name__ == "__main__":
    PAGE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
