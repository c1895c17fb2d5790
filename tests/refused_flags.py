#!/usr/bin/env python3
"""Flags that would change cm2m's results are refused, by name.

Configures the project in scratch folders with each such flag in each place
a user or packager puts one, and compiles the program's run with them
directly, as a toolchain that slips them past the configure would. Usage:
    refused_flags.py SOURCE_DIR CXX_COMPILER
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = ""
COMPILER = ""


def configure(definitions, environment=None):
    with tempfile.TemporaryDirectory() as build:
        return subprocess.run(
            ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_CXX_COMPILER=" + COMPILER,
             *("-D%s=%s" % pair for pair in definitions.items())],
            capture_output=True, text=True, timeout=120, env={**os.environ, **(environment or {})})


class RefusedFlags(unittest.TestCase):
    # where the flag is given, what is given, the flag the message must name
    CASES = [
        ({"CMAKE_CXX_FLAGS": "-ffast-math"}, None, "-ffast-math"),
        ({"CMAKE_CXX_FLAGS": "-O2 -Ofast"}, None, "-Ofast"),
        ({"CMAKE_CXX_FLAGS_RELEASE": "-funsafe-math-optimizations",
          "CMAKE_BUILD_TYPE": "Release"}, None, "-funsafe-math-optimizations"),
        ({"CMAKE_CXX_FLAGS": "-g -freciprocal-math"}, None, "-freciprocal-math"),
        ({"CMAKE_EXE_LINKER_FLAGS": "-ffast-math"}, None, "-ffast-math"),
        ({"CMAKE_EXE_LINKER_FLAGS": "{crtfastmath}"}, None, "{crtfastmath}"),
        ({}, {"CXXFLAGS": "-Ofast"}, "-Ofast"),
    ]

    def test_each_flag_is_refused_by_name(self):
        # The start-up file that sets flush-to-zero, by the compiler's own path.
        crtfastmath = subprocess.run([COMPILER, "-print-file-name=crtfastmath.o"],
                                     capture_output=True, text=True, check=True).stdout.strip()
        for definitions, environment, flag in self.CASES:
            definitions = {name: value.format(crtfastmath=crtfastmath)
                           for name, value in definitions.items()}
            flag = flag.format(crtfastmath=crtfastmath)
            with self.subTest(definitions=definitions, environment=environment):
                result = configure(definitions, environment)
                self.assertNotEqual(result.returncode, 0, "configured with " + flag)
                self.assertIn("has " + flag + ", which changes cm2m's results",
                              " ".join(result.stderr.split()))

    def test_other_flags_are_taken(self):
        result = configure({"CMAKE_CXX_FLAGS": "-O2 -fno-fast-math -ffp-contract=off"})
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_run_does_not_compile_with_them(self):
        for flag in ["-ffast-math", "-Ofast"]:
            with self.subTest(flag=flag):
                result = subprocess.run(
                    [COMPILER, "-std=c++17", flag, "-fsyntax-only", "-I", SOURCE + "/src",
                     SOURCE + "/src/main.cpp"], capture_output=True, text=True, timeout=120)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("must not depend on -ffast-math", result.stderr)


if __name__ == "__main__":
    SOURCE, COMPILER = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
