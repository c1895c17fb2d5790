// The console: the standard streams and the terminal the run talks to.
//
// This is the only part of the program that knows the platform; there is one
// implementation for POSIX terminals and one for the Windows console. Without
// a terminal (on POSIX no controlling terminal: pipes under cron or CI,
// setsid; on Windows no console) clrscr and getch do nothing and say
// nothing; the streams work the same either way.
#pragma once

#include <string_view>

#include "number/byte_source.hpp"

namespace cm2m {

// The standard input, for the reader.
byte_source& standard_input();

// Writes text to the standard output ("\n" as the platform's line end),
// buffered: it goes out when flush_output is called.
void write_output(std::string_view text);

// Writes out what the standard output holds; the error (an errno value) of
// the first write to it that failed, or 0 when everything written has
// reached it. After a failure nothing more is written.
int flush_output();

// Says on standard error, in one line, that the output could not be
// written: "cm2m: write error: " and the error's text.
void report_write_error(int error);

// Clears the terminal's screen in its current colours and puts the cursor in
// the top-left corner, also when standard output is redirected.
void clrscr();

// Waits for one key press on the terminal, without echo, without Enter, and
// with Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-\ taken as keys. Returns the key's first
// byte. The rest of a key that sends several (cursor and function keys,
// non-ASCII characters) cannot reach the next program: a POSIX terminal's
// bytes are read and dropped, and on Windows the second byte of an extended
// key stays in the ending process. Returns -1 at once when there is no
// terminal or it cannot be read.
int getch();

}  // namespace cm2m
