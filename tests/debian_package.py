#!/usr/bin/env python3
"""The Debian package: built by cpack, unpacked into a scratch root, run.

Usage:
    debian_package.py BUILD_DIRECTORY CPACK MANUAL_PAGE
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = CPACK = MANUAL = ""
VERSION = os.environ["CM2M_VERSION"]  # the project's, from CMake


def output_of(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="cm2m-package-")
        packages = os.path.join(cls.scratch.name, "packages")
        subprocess.run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-B", packages], check=True, capture_output=True)
        cls.debs = glob.glob(os.path.join(packages, "*.deb"))
        cls.root = os.path.join(cls.scratch.name, "root")
        if len(cls.debs) == 1:
            subprocess.run(["dpkg", "-x", cls.debs[0], cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        return output_of("dpkg-deb", "-f", self.debs[0], name).strip()

    def test_file_name_and_fields(self):
        self.assertEqual(len(self.debs), 1)
        architecture = output_of("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.debs[0]), f"cm2m_{VERSION}_{architecture}.deb")
        self.assertEqual(self.field("Package"), "cm2m")
        self.assertEqual(self.field("Maintainer"), "The cm2m developers <cm2m@example.org>")
        description = self.field("Description").split("\n")
        self.assertEqual(description[0], "convert a length in centimetres to metres")
        self.assertEqual(len(description), 5)
        self.assertNotIn(";", "".join(description))

    def test_dependencies_are_those_of_the_binary(self):
        program = os.path.join(self.root, "usr/bin/cm2m")
        linked = subprocess.run(["ldd", program], capture_output=True, text=True)
        if "not a dynamic executable" in linked.stdout + linked.stderr:
            self.assertEqual(self.field("Depends"), "")
        else:
            self.assertIn("libc6", self.field("Depends"))

    def test_installed_program_converts(self):
        result = subprocess.run([os.path.join(self.root, "usr/bin/cm2m")], input=b"150\n",
                                capture_output=True, start_new_session=True, timeout=30)
        self.assertEqual(result.stdout, b"\n\nEnter the value of centimetre=\nMetre(s)=1.5")
        self.assertEqual(result.returncode, 0)

    def test_manual_page_is_installed_and_reads(self):
        installed = os.path.join(self.root, "usr/share/man/man1/cm2m.1")
        with open(installed, "rb") as page, open(MANUAL, "rb") as source:
            self.assertEqual(page.read(), source.read())
        shown = subprocess.run(["man", "-l", installed], capture_output=True, text=True,
                               env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""})
        self.assertEqual(shown.returncode, 0)
        self.assertIn("cm2m - convert a length in centimetres to metres", shown.stdout)


if __name__ == "__main__":
    BUILD, CPACK, MANUAL = (os.path.abspath(path) for path in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=2)
