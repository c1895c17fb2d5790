"""The classes of tests an end-to-end script holds, for ctest to register
each as a test of its own: the script, run with --classes in place of its
arguments, prints them one a line, so that a class added to it runs with no
other change."""
import sys
import unittest


def print_if_asked(module):
    """With --classes the only argument, prints the module's classes that
    hold tests, those it defines and those it imports alike, and exits."""
    if sys.argv[1:] != ["--classes"]:
        return
    loader = unittest.TestLoader()
    for name, value in sorted(vars(module).items()):
        if (isinstance(value, type) and issubclass(value, unittest.TestCase) and
                loader.getTestCaseNames(value)):
            print(name)
    sys.exit(0)
