"""The program's own texts, byte for byte, and its key reader's figures,
read from its header, written once for every test."""
import os
import re

PROMPT = b"\n\nEnter the value of centimetre="
LABEL = b"\nMetre(s)="
# What a POSIX terminal receives to clear its screen: cursor home, erase.
CLEAR = b"\x1b[H\x1b[2J"
# The same texts as rows of the screen, without their line ends.
PROMPT_ROW = PROMPT.decode().lstrip("\n")
LABEL_ROW = LABEL.decode().lstrip("\n")


def with_line_end(text, line_end):
    """The text as a platform writes it, with each "\\n" as line_end."""
    return text.replace(b"\n", line_end)


def output(result, line_end=b"\n"):
    """What standard output receives from a run that shows result (bytes),
    with "\\n" written as line_end."""
    return with_line_end(PROMPT + LABEL, line_end) + result


def write_error(reason, line_end=b"\n"):
    """The line standard error receives when the output cannot be written,
    for reason (bytes, the C library's text of the error)."""
    return b"cm2m: write error: " + reason + line_end


KEY_READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "console",
                          "key_reader.hpp")


def key_reader_constant(name):
    """A constant of the key reader's header, "constexpr int name = ...;",
    its value worked out from the constants before it."""
    values = {}
    with open(KEY_READER) as header:
        for line in header:
            match = re.match(r"constexpr (?:int|std::size_t) (\w+) = ([\w */+-]+);", line)
            if match:
                values[match[1]] = eval(match[2].replace("/", "//"), {}, dict(values))
    return values[name]
