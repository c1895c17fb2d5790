#!/usr/bin/env python3
"""The shell examples of the manual page and the README, run as they stand,
and the README's line that undoes an install.

An example is a `$ command` line and the lines after it, up to the next `$`
line or the end of its block, which are the output it shows, byte for byte
(standard output and standard error together, as a terminal shows them).
In the README the examples are in fenced blocks whose first line starts
with `$ `; in the manual page, in the .nf blocks of EXAMPLES. Each command
runs under sh in a scratch folder, with the built cm2m first on PATH, in a
session of its own, so that it has no terminal, and with nothing on
standard input. Usage:
    documents.py path/to/cm2m path/to/README.md path/to/cm2m.1
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAM = README = MANUAL = ""


def examples_in(lines):
    """(command, output) pairs from the lines of one block."""
    examples = []
    for line in lines:
        if line.startswith("$ "):
            examples.append((line[2:], []))
        elif examples:
            examples[-1][1].append(line)
    return [(command, "".join(output_line + "\n" for output_line in output))
            for command, output in examples]


def readme_examples(text):
    examples = []
    for block in re.findall(r"^```[a-z]*\n(.*?)^```$", text, re.MULTILINE | re.DOTALL):
        lines = block.splitlines()
        if lines and lines[0].startswith("$ "):
            examples += examples_in(lines)
    return examples


# What the manual's roff writes for the characters its examples use.
ROFF_ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\e", "\\"), ("\\&", "")]


def manual_examples(text):
    section = text.split(".SH EXAMPLES", 1)[1].split("\n.SH ", 1)[0]
    examples = []
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, re.MULTILINE | re.DOTALL):
        for escaped, character in ROFF_ESCAPES:
            block = block.replace(escaped, character)
        examples += examples_in(block.splitlines())
    return examples


def readme_uninstall_line(text):
    """The README's command that removes what cmake --install put in place."""
    for block in re.findall(r"^```sh\n(.*?)^```$", text, re.MULTILINE | re.DOTALL):
        for line in block.splitlines():
            if "install_manifest.txt" in line:
                return line
    raise AssertionError("the README gives no line that reads install_manifest.txt")


class Uninstall(unittest.TestCase):
    def test_readme_line_removes_every_installed_file(self):
        # The line as it stands, run after an install into a prefix whose
        # path holds a space and a quote, in a folder where build/release
        # is the build of the program under test. The build's own manifest,
        # of an install by hand, is put back.
        with open(README) as readme:
            line = readme_uninstall_line(readme.read())
        build = os.path.dirname(PROGRAM)
        manifest = os.path.join(build, "install_manifest.txt")
        with tempfile.TemporaryDirectory(prefix="cm2m-uninstall-") as folder:
            kept = os.path.join(folder, "kept_manifest.txt")
            had_manifest = os.path.exists(manifest)
            if had_manifest:
                os.rename(manifest, kept)
            try:
                self.install_and_remove(build, folder, line)
            finally:
                if had_manifest:
                    os.replace(kept, manifest)
                elif os.path.exists(manifest):
                    os.remove(manifest)

    def install_and_remove(self, build, folder, line):
        prefix = os.path.join(folder, "my apps 'here'")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True)
        self.assertIn(os.path.join(prefix, "bin", "cm2m"), files_under(prefix))
        os.makedirs(os.path.join(folder, "build"))
        os.symlink(build, os.path.join(folder, "build", "release"))
        result = subprocess.run(["sh", "-c", line], cwd=folder, capture_output=True)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(files_under(prefix), [])


def files_under(folder):
    return [os.path.join(top, name) for top, _, names in os.walk(folder) for name in names]


class Examples(unittest.TestCase):
    def check(self, examples):
        self.assertTrue(examples, "no examples found")
        path = os.path.dirname(PROGRAM) + os.pathsep + os.environ.get("PATH", "")
        with tempfile.TemporaryDirectory(prefix="cm2m-examples-") as folder:
            for command, shown in examples:
                with self.subTest(command=command):
                    result = subprocess.run(["sh", "-c", command], cwd=folder,
                                            env={**os.environ, "PATH": path, "LC_ALL": "C"},
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, start_new_session=True,
                                            timeout=60)
                    self.assertEqual(result.stdout.decode(), shown)

    def test_readme(self):
        with open(README) as readme:
            self.check(readme_examples(readme.read()))

    def test_manual_page(self):
        with open(MANUAL) as manual:
            self.check(manual_examples(manual.read()))


if __name__ == "__main__":
    PROGRAM, README, MANUAL = (os.path.abspath(path) for path in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=2)
