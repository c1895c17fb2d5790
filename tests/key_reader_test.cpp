// The key wait's read of a terminal in raw mode, under failing system calls.
#include "console/key_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>

#include "scripted_calls.hpp"

namespace {

using cm2m::testing::calls_made;
using cm2m::testing::input_text;
using cm2m::testing::outcome;
using cm2m::testing::script;

using KeyReader = cm2m::testing::scripted_test;

// The key wait's read: the first byte of a key, the rest of a key of
// several bytes dropped, and the way a failing terminal ends the wait.
TEST_F(KeyReader, Table) {
  const struct {
    const char* what;
    std::string typed;
    std::deque<outcome> calls;  // reads and waits, in order
    int key;
  } cases[] = {
      {"a letter", "x", {{1}}, 'x'},
      {"an interrupted read", "q", {{-1, EINTR}, {1}}, 'q'},
      {"a non-blocking terminal", "y", {{-1, EAGAIN}, {1}, {1}}, 'y'},
      {"a hangup", "", {{0}}, -1},
      {"a read error", "", {{-1, EIO}}, -1},
      {"a failed wait", "", {{-1, EAGAIN}, {-1, EBADF}}, -1},
      {"an arrow key", "\x1b[D", {{1}, {1}, {2}, {0}}, 0x1b},
      {"Escape alone", "\x1b", {{1}, {0}}, 0x1b},
      {"a non-ASCII character", "\xc3\xa9", {{1}, {1}, {1}, {0}}, 0xc3},
      // The terminal said it was ready, but another reader took the bytes:
      // nothing is waited for.
      {"the rest taken by another reader", "\x1b", {{1}, {1}, {-1, EAGAIN}}, 0x1b},
      {"the rest interrupted", "\x1b[A", {{1}, {1}, {-1, EINTR}, {2}, {0}}, 0x1b},
  };
  for (const auto& c : cases) {
    cm2m::testing::reset_script();
    input_text = c.typed;
    script = c.calls;
    EXPECT_EQ(cm2m::read_key(3, cm2m::testing::scripted_calls), c.key) << c.what;
    EXPECT_TRUE(script.empty()) << c.what << ": calls left unmade";
    EXPECT_EQ(calls_made, static_cast<int>(c.calls.size())) << c.what << ": calls beyond these";
    EXPECT_TRUE(input_text.empty()) << c.what << ": part of the key left for the next program";
  }
}

}  // namespace
