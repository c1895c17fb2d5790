#!/usr/bin/env python3
"""The Debian package, as the deb workflow makes it, and its test step:
lintian, the fields, then unpacked into a scratch root and run. A check
whose tool is missing is skipped, with its name, so that a user with only
the build's needs can make the package.

Usage:
    debian_package.py PACKAGE_DIRECTORY MANUAL_PAGE VERSION
"""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import program_texts

PACKAGES = MANUAL = VERSION = ""


def cache_entry(name):
    """A value from the package build's CMake cache."""
    with open(os.path.join(PACKAGES, "CMakeCache.txt")) as cache:
        for line in cache:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise AssertionError("no %s in the package build's cache" % name)


def command_output(*command):
    """What the command, run here, writes on standard output; a command
    that fails fails the test."""
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = glob.glob(os.path.join(PACKAGES, "*.deb"))
        cls.scratch = tempfile.TemporaryDirectory(prefix="cm2m-package-")
        cls.root = os.path.join(cls.scratch.name, "root")
        if len(cls.debs) == 1:
            subprocess.run(["dpkg", "-x", cls.debs[0], cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name):
        return command_output("dpkg-deb", "-f", self.debs[0], name).strip()

    def test_file_name_and_fields(self):
        self.assertEqual(len(self.debs), 1)
        architecture = command_output("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.debs[0]), f"cm2m_{VERSION}_{architecture}.deb")
        self.assertEqual(self.field("Package"), "cm2m")

    def needs(self, tool, package):
        """Skips the test where the tool it runs is missing."""
        if not shutil.which(tool):
            self.skipTest("%s is not installed (Debian's %s)" % (tool, package))

    def test_lintian_finds_nothing(self):
        self.needs("lintian", "lintian")
        # Errors and warnings (E: and W:) both fail; information tags
        # (I:, N:) are not asked for.
        # Its temporary files in the scratch folder: lintian leaves its ELF
        # caches behind in the temporary folder it is given.
        temporary = os.path.join(self.scratch.name, "lintian")
        os.mkdir(temporary)
        result = subprocess.run(["lintian", "--suppress-tags", "", self.debs[0]],
                                capture_output=True, text=True,
                                env={**os.environ, "TMPDIR": temporary})
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_program_needs_the_c_library_alone(self):
        program = os.path.join(self.root, "usr/bin/cm2m")
        dynamic = command_output("readelf", "-d", program)
        needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
                  if "(NEEDED)" in line]
        self.assertEqual(needed, ["libc.so.6"])
        self.assertIn("libc6", self.field("Depends"))
        self.assertNotIn(".symtab", command_output("readelf", "-S", program), "not stripped")

    def test_program_is_hardened(self):
        # As Debian builds its programs. Fortify says "no" here: the program's
        # few calls that glibc can fortify (read, poll, memcpy) take sizes
        # known only at run time, so none could be checked at compile time.
        # Its status says whether every check passed; control flow integrity
        # cannot, with Debian 12's start-up files, so only its report counts.
        self.needs("hardening-check", "devscripts")
        report = subprocess.run(["hardening-check", os.path.join(self.root, "usr/bin/cm2m")],
                                capture_output=True, text=True).stdout
        for check in ["Position Independent Executable", "Stack protected",
                      "Read-only relocations", "Immediate binding"]:
            with self.subTest(check=check):
                self.assertIn(f" {check}: yes", report)

    def test_installed_program_converts(self):
        result = subprocess.run([os.path.join(self.root, "usr/bin/cm2m")], input=b"150\n",
                                capture_output=True, start_new_session=True, timeout=30)
        self.assertEqual(result.stdout, program_texts.output(b"1.5"))
        self.assertEqual(result.returncode, 0)

    def test_documents_are_where_debian_wants_them(self):
        documents = os.path.join(self.root, "usr/share/doc/cm2m")
        # A document over the build's limit is compressed, as Debian's
        # tools do it.
        readme = os.path.join(os.path.dirname(MANUAL), os.pardir, "README.md")
        compressed = os.path.getsize(readme) > int(cache_entry("CM2M_COMPRESSED_DOCUMENT_BYTES"))
        readme_name = "README.md.gz" if compressed else "README.md"
        self.assertEqual(sorted(os.listdir(documents)), sorted([readme_name, "changelog.gz",
                                                                "copyright"]))
        with open(readme, "rb") as source, \
                (gzip.open if compressed else open)(os.path.join(documents, readme_name),
                                                    "rb") as installed:
            self.assertEqual(installed.read(), source.read())
        with open(os.path.join(documents, "copyright")) as copyright_file:
            self.assertTrue(copyright_file.readline().startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        with gzip.open(os.path.join(documents, "changelog.gz"), "rt") as changelog:
            self.assertTrue(changelog.readline().startswith(f"cm2m ({VERSION})"))

    def test_manual_page_is_installed_and_reads(self):
        installed = os.path.join(self.root, "usr/share/man/man1/cm2m.1.gz")
        with gzip.open(installed, "rb") as page, open(MANUAL, "rb") as source:
            self.assertEqual(page.read(), source.read())
        with open(installed, "rb") as page:
            header = page.read(10)
        self.assertEqual(header[4:8], b"\0\0\0\0", "gzip time stamp set")
        shown = subprocess.run(["man", "-l", installed], capture_output=True, text=True,
                               env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""})
        self.assertEqual(shown.returncode, 0)
        self.assertIn("cm2m - convert a length in centimetres to metres", shown.stdout)


if __name__ == "__main__":
    PACKAGES, MANUAL = (os.path.abspath(path) for path in sys.argv[1:3])
    VERSION = sys.argv[3]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
