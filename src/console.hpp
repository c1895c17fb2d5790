// The console: the standard streams and the terminal the run talks to.
//
// This is the only part of the program that knows the platform; there is one
// implementation for POSIX terminals and one for the Windows console. Without
// a terminal (on POSIX no controlling terminal: pipes under cron or CI,
// setsid; on Windows no console) clrscr and getch do nothing and say
// nothing; the streams work the same either way.
#pragma once

#include <system_error>

namespace cm2m {

// Readies cin and cout before any input or output: both buffered, with cout
// flushed after every write when standard output is a terminal (and, as
// always, before cin reads, since cin is tied to it).
void open_standard_streams();

// Flushes cout; the error of the first write to standard output that failed,
// or no error when everything written has reached it.
std::error_code close_standard_streams();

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
