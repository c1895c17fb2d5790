// The key wait's read of a terminal in raw mode, under failing system calls.
#include "console/key_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>

#include "scripted_calls.hpp"

namespace {

using cm2m::rest_of_key_bytes;
using cm2m::rest_of_key_reads;
using cm2m::testing::calls_made;
using cm2m::testing::input_text;
using cm2m::testing::outcome;
using cm2m::testing::script;

using KeyReader = cm2m::testing::scripted_test;

// The key wait's read: the first byte of a key, the rest of a key of
// several bytes dropped, and the way a failing terminal ends the wait.
TEST_F(KeyReader, TakesTheFirstByteAndDropsTheRest) {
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

// Bytes that keep coming after an Esc, ready at every wait, do not hold
// the wait: the rest is read only so many times, and those reads' waits
// together are limited to the longest time the rest of a key may take.
TEST_F(KeyReader, RestThatGoesOnIsCutShort) {
  const std::size_t more_than_the_cap = 2 * static_cast<std::size_t>(rest_of_key_reads);
  input_text = "\x1b" + std::string(more_than_the_cap * rest_of_key_bytes, 'a');
  script = {{1}};
  for (std::size_t more = 0; more < more_than_the_cap; ++more) {
    script.push_back({1});                                               // ready
    script.push_back({static_cast<std::ptrdiff_t>(rest_of_key_bytes)});  // read
  }
  EXPECT_EQ(cm2m::read_key(3, cm2m::testing::scripted_calls), 0x1b);
  const int reads = (calls_made - 1) / 2;
  EXPECT_EQ(reads, rest_of_key_reads) << "the rest of the key was read past its cap";
  long long waited_ms = 0;
  for (const int timeout_ms : cm2m::testing::wait_timeouts_ms) waited_ms += timeout_ms;
  EXPECT_LE(waited_ms, cm2m::longest_rest_of_key_ms)
      << "the rest of the key may hold the wait longer than promised";
}

}  // namespace
