// The key wait's read of a terminal in raw mode, under failing system calls.
#include "console/key_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>

#include "scripted_calls.hpp"

namespace {

using cm2m::longest_key_bytes;
using cm2m::testing::calls_made;
using cm2m::testing::input_text;
using cm2m::testing::outcome;
using cm2m::testing::script;

using KeyReader = cm2m::testing::scripted_test;

// The calls that read the rest of a key, its bytes after the first: for
// each, a wait that finds it there and its read.
std::deque<outcome> rest_of(const std::string& key) {
  std::deque<outcome> calls{{1}};
  for (std::size_t i = 1; i < key.size(); ++i) calls.insert(calls.end(), {{1}, {1}});
  return calls;
}

// The key wait's read: the first byte of a key, the rest of a key of
// several bytes dropped by its form, and nothing after it taken, and the
// way a failing terminal ends the wait.
TEST_F(KeyReader, TakesTheWholeKeyAndNoMore) {
  // (what, the key, whether the terminal is UTF-8)
  const struct {
    const char* what;
    std::string key;
    bool utf8;
  } keys[] = {
      {"a letter", "x", true},
      {"an arrow key", "\x1b[D", true},
      {"an arrow key in the terminal's other mode", "\x1bOA", true},
      {"a function key", "\x1b[15~", true},
      {"a function key with a modifier", "\x1b[15;5~", true},
      {"a function key of the Linux console", "\x1b[[A", true},
      {"Alt and a letter", "\033a", true},
      {"Alt and an arrow key", "\x1b\x1b[A", true},
      {"a character of two bytes", "\xc3\xa9", true},
      {"a character of three bytes", "\xe2\x82\xac", true},
      {"a character of four bytes", "\xf0\x9f\x98\x80", true},
      {"Alt and a character of two bytes", "\x1b\xc3\xa9", true},
      {"a byte that starts no character", "\x80", true},
      {"a byte past the last character", "\xf5", true},
      {"a byte of an 8-bit terminal", "\xc3", false},
  };
  for (const auto& k : keys) {
    // Typed ahead after it: a line, and a key of its own.
    const std::string typed_after = "200\ry";
    cm2m::testing::reset_script();
    input_text = k.key + typed_after;
    script = rest_of(k.key);
    EXPECT_EQ(cm2m::read_key(3, k.utf8, cm2m::testing::scripted_calls),
              static_cast<unsigned char>(k.key[0]))
        << k.what;
    EXPECT_EQ(input_text, typed_after) << k.what << ": what follows the key";
    EXPECT_EQ(calls_made, static_cast<int>(rest_of(k.key).size())) << k.what;
    // Each next byte waited for as long as a key's bytes take, no longer.
    for (const int timeout_ms : cm2m::testing::wait_timeouts_ms) {
      EXPECT_EQ(timeout_ms, cm2m::key_follow_up_ms) << k.what;
    }
  }
}

TEST_F(KeyReader, EndsWhenTheTerminalDoes) {
  const struct {
    const char* what;
    std::string typed;
    std::deque<outcome> calls;  // reads and waits, in order
    int key;
  } cases[] = {
      {"an interrupted read", "q", {{-1, EINTR}, {1}}, 'q'},
      {"a non-blocking terminal", "y", {{-1, EAGAIN}, {1}, {1}}, 'y'},
      {"a hangup", "", {{0}}, -1},
      {"a read error", "", {{-1, EIO}}, -1},
      {"a failed wait", "", {{-1, EAGAIN}, {-1, EBADF}}, -1},
      {"Escape alone", "\x1b", {{1}, {0}}, 0x1b},
      {"a character cut short", "\xe2\x82", {{1}, {1}, {1}, {0}}, 0xe2},
      // The terminal said it was ready, but another reader took the bytes:
      // nothing is waited for.
      {"the rest taken by another reader", "\x1b", {{1}, {1}, {-1, EAGAIN}}, 0x1b},
      {"the rest interrupted", "\x1b[A", {{1}, {1}, {-1, EINTR}, {1}, {1}, {1}}, 0x1b},
      {"a hangup within the key", "\x1b[", {{1}, {1}, {1}, {1}, {0}}, 0x1b},
  };
  for (const auto& c : cases) {
    cm2m::testing::reset_script();
    input_text = c.typed;
    script = c.calls;
    EXPECT_EQ(cm2m::read_key(3, true, cm2m::testing::scripted_calls), c.key) << c.what;
    EXPECT_TRUE(script.empty()) << c.what << ": calls left unmade";
    EXPECT_EQ(calls_made, static_cast<int>(c.calls.size())) << c.what << ": calls beyond these";
    EXPECT_TRUE(input_text.empty()) << c.what << ": part of the key left for the next program";
  }
}

// A sequence whose bytes keep coming, ready at every wait, does not hold
// the wait: it is read up to the most bytes a key has, and those reads'
// waits together are limited to the longest time a key may take.
TEST_F(KeyReader, SequenceThatGoesOnIsCutShort) {
  const std::string sent =
      "\x1b[" + std::string(2 * static_cast<std::size_t>(longest_key_bytes), '1');
  input_text = sent;
  script = rest_of(sent);
  EXPECT_EQ(cm2m::read_key(3, true, cm2m::testing::scripted_calls), 0x1b);
  EXPECT_EQ(sent.size() - input_text.size(), static_cast<std::size_t>(longest_key_bytes))
      << "the key was read past its most bytes";
  long long waited_ms = 0;
  for (const int timeout_ms : cm2m::testing::wait_timeouts_ms) waited_ms += timeout_ms;
  EXPECT_LE(waited_ms, cm2m::longest_key_ms) << "the key may hold the wait longer than promised";
}

}  // namespace
