"""The classes of tests an end-to-end script holds, for ctest to register
each as a test of its own: the script, run with --classes in place of its
arguments, prints them one a line, so that a class added to it runs with no
other change. And the run of a script's tests, whose status tells ctest
when every test was skipped."""
import sys
import unittest

# The status of a run whose every test was skipped: ctest's SKIP_RETURN_CODE
# for the end-to-end tests, so that such a run shows as skipped, not passed.
ALL_SKIPPED = 77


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


# The line that tells of a skip, for the test command's summary, which
# scripts/test_results reads: its own form, which no change of unittest's
# wording can hide. The test as CLASS.TEST,
# with a subtest's parameters after it, and the reason.
SKIP_LINE = "skipped\t%s\t%s"


def main():
    """Runs the tests named on the command line and exits: 0 when they
    passed, 1 when any failed, ALL_SKIPPED when every one was skipped. Each
    skip, of a test or a subtest, is told last in a SKIP_LINE."""
    program = unittest.main(verbosity=2, exit=False)
    result = program.result
    for test, reason in result.skipped:
        # The id without its module, which is __main__ for every script.
        print(SKIP_LINE % (test.id().split(".", 1)[1], " ".join(str(reason).split())))
    if not result.wasSuccessful():
        sys.exit(1)
    # A skipped subtest leaves the rest of its test to run.
    whole_tests_skipped = [test for test, _ in result.skipped if not hasattr(test, "test_case")]
    if result.testsRun > 0 and len(whole_tests_skipped) == result.testsRun:
        sys.exit(ALL_SKIPPED)
    sys.exit(0)


if __name__ == "__main__":
    print(ALL_SKIPPED)  # for CMake's SKIP_RETURN_CODE
