// The console on Windows.
//
// The screen is the console's own screen buffer, CONOUT$, and keys come from
// its input, CONIN$, not from standard output or input, so that the screen
// is cleared and the key read also when both are redirected. A process with
// no console (detached, a service, pipes at both ends and no console window)
// cannot open them: then clrscr and getch do nothing.
//
// The standard streams go through the C runtime's descriptors 0 and 1 in
// text mode, the platform's own convention: each "\n" written becomes CR LF,
// CR LF read becomes "\n", and Ctrl-Z ends redirected input.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "console/console.hpp"
#include "console/system_calls.hpp"

namespace cm2m {
namespace {

// The runtime's calls take and return int; no buffer here comes near that.
std::ptrdiff_t read_descriptor(int descriptor, void* data, std::size_t size) {
  return ::_read(descriptor, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}

std::ptrdiff_t write_descriptor(int descriptor, const void* data, std::size_t size) {
  const int written =
      ::_write(descriptor, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
  // A pipe whose reader has gone fails with ERROR_NO_DATA (under wine,
  // ERROR_PIPE_NOT_CONNECTED), which the runtime reports as EINVAL; it is a
  // broken pipe, and said so as on POSIX.
  if (written < 0) {
    const unsigned long reason = _doserrno;
    if (reason == ERROR_NO_DATA || reason == ERROR_PIPE_NOT_CONNECTED ||
        reason == ERROR_BROKEN_PIPE) {
      errno = EPIPE;
    }
  }
  return written;
}

// The runtime's descriptors block; there is nothing to wait for.
int wait_for_input(int, int) { return 1; }
int wait_for_output(int) { return 1; }

// The console makes a line of the keys only when it is read, and this
// program never leaves it in a raw mode whose end could join keys typed
// ahead to a line: whatever standard input is, a read takes what is there.
input_kind kind_of_input(int) { return {}; }

}  // namespace

const system_calls platform_calls{read_descriptor, write_descriptor, wait_for_input,
                                  wait_for_output, kind_of_input};

namespace {

HANDLE open_console(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

void clrscr() {
  const HANDLE screen = open_console(L"CONOUT$");
  if (screen == INVALID_HANDLE_VALUE) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(screen, &info) != 0) {
    // The colours under the cursor, read before anything has been written.
    WORD attribute = info.wAttributes;
    DWORD count = 0;
    ::ReadConsoleOutputAttribute(screen, &attribute, 1, info.dwCursorPosition, &count);
    // The background-intensity bit took over the blink bit of the PC's text
    // attributes.
    attribute = static_cast<WORD>(attribute & ~BACKGROUND_INTENSITY);
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD origin{0, 0};
    ::FillConsoleOutputCharacterW(screen, L' ', cells, origin, &count);
    ::FillConsoleOutputAttribute(screen, attribute, cells, origin, &count);
    ::SetConsoleCursorPosition(screen, origin);
  }
  ::CloseHandle(screen);
}

int getch() {
  // _getch reads the console whatever standard input is; without a console
  // there is no key to wait for.
  const HANDLE keyboard = open_console(L"CONIN$");
  if (keyboard == INVALID_HANDLE_VALUE) return -1;
  ::CloseHandle(keyboard);
  // Without echo, without Enter, Ctrl-C as the character 3. A key with an
  // extended code ends the wait with its first byte, 0 or 0xE0; the second
  // is left to the runtime and ends with the process.
  return ::_getch();
}

}  // namespace cm2m
