"""The program's own texts, byte for byte, written once for every test."""

PROMPT = b"\n\nEnter the value of centimetre="
LABEL = b"\nMetre(s)="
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
