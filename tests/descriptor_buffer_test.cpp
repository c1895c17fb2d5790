// The standard streams' buffers and the key reader under failing system
// calls.
#include "descriptor_buffer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "key_reader.hpp"
#include "length_reader.hpp"

namespace {

// One scripted outcome of a call: a count of bytes, or -1 with an errno.
struct outcome {
  std::ptrdiff_t result;
  int error = 0;
};

// The fakes are plain functions, as the buffers take function pointers, so
// the script they follow lives here. Each test sets it up first.
std::deque<outcome> script;
std::string input_text;  // what the fake read hands out
std::string written;     // what the fake write accepted
int calls_made = 0;

std::ptrdiff_t next_outcome(std::size_t size) {
  ++calls_made;
  if (script.empty()) return 0;
  const outcome next = script.front();
  script.pop_front();
  if (next.result < 0) errno = next.error;
  return next.result < 0 ? -1
                         : std::min<std::ptrdiff_t>(next.result, static_cast<std::ptrdiff_t>(size));
}

std::ptrdiff_t fake_read(int, void* data, std::size_t size) {
  const std::ptrdiff_t count = next_outcome(size);
  const auto taken = static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0));
  std::memcpy(data, input_text.data(), taken);
  input_text.erase(0, taken);
  return count;
}

std::ptrdiff_t fake_write(int, const void* data, std::size_t size) {
  const std::ptrdiff_t count = next_outcome(size);
  if (count > 0) written.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
  return count;
}

// Waiting takes the next outcome too: above 0 ready, 0 timed out.
int fake_wait(int, int) { return static_cast<int>(next_outcome(1)); }
int fake_wait_for_output(int) { return static_cast<int>(next_outcome(1)); }
bool fake_is_terminal(int) { return false; }

class DescriptorBuffer : public testing::Test {
 protected:
  void SetUp() override {
    script.clear();
    input_text.clear();
    written.clear();
    calls_made = 0;
  }
  static constexpr cm2m::system_calls fakes{fake_read, fake_write, fake_wait, fake_wait_for_output,
                                            fake_is_terminal};
  char input_buffer[16] = {};
  char output_buffer[16] = {};
  cm2m::descriptor_output output{1, fakes, output_buffer, sizeof output_buffer};
};

// How reading meets what read(2) and poll(2) return: an interrupted call is
// repeated and a non-blocking descriptor waited for; the end of the file,
// a failed wait and any other error (EIO from a hung-up terminal, EBADF from
// a closed or write-only descriptor, EISDIR from a directory) end the input
// for good, with what was read before them standing, and the descriptor is
// not asked again.
TEST_F(DescriptorBuffer, Reads) {
  using cm2m::read_outcome;
  const struct {
    const char* what;
    std::string typed;          // what the fake read hands out
    std::deque<outcome> calls;  // reads and waits, in order
    read_outcome read;          // of the first read
    float value;                // of the number read, if any
    int error;                  // that ended the input, or 0
    int calls_made;             // by the first read and the failing second one
  } cases[] = {
      {"interrupted reads",
       "150\n",
       {{-1, EINTR}, {2}, {-1, EINTR}, {-1, EINTR}, {2}},
       read_outcome::number,
       150.0f,
       0,
       6},
      // An interrupted wait goes back to the read.
      {"a non-blocking input",
       "150\n",
       {{-1, EAGAIN}, {1}, {2}, {-1, EWOULDBLOCK}, {-1, EINTR}, {-1, EAGAIN}, {1}, {2}},
       read_outcome::number,
       150.0f,
       0,
       9},
      {"EIO", "12", {{1}, {-1, EIO}, {1}}, read_outcome::number, 1.0f, EIO, 2},
      {"EBADF", "12", {{1}, {-1, EBADF}, {1}}, read_outcome::number, 1.0f, EBADF, 2},
      {"EISDIR", "12", {{1}, {-1, EISDIR}, {1}}, read_outcome::number, 1.0f, EISDIR, 2},
      {"a failed wait",
       "150\n",
       {{-1, EAGAIN}, {-1, EBADF}, {4}},
       read_outcome::no_number_at_end,
       0.0f,
       EBADF,
       2},
      {"the end of the file, then a key typed after it",
       "7",
       {{0}, {1}},
       read_outcome::no_number_at_end,
       0.0f,
       0,
       1},
  };
  for (const auto& c : cases) {
    SetUp();
    input_text = c.typed;
    script = c.calls;
    cm2m::descriptor_source input(0, fakes, nullptr, input_buffer, sizeof input_buffer);
    const cm2m::length_read read = cm2m::read_length(input);
    EXPECT_EQ(read.outcome, c.read) << c.what;
    if (read.outcome == read_outcome::number) {
      EXPECT_EQ(read.value, c.value) << c.what;
    }
    EXPECT_EQ(cm2m::read_length(input).outcome, read_outcome::no_number_at_end) << c.what;
    EXPECT_EQ(input.peek(), cm2m::byte_source::end_of_input) << c.what;
    EXPECT_EQ(input.error(), c.error) << c.what;
    EXPECT_EQ(calls_made, c.calls_made) << c.what;
  }
}

TEST_F(DescriptorBuffer, ShortAndInterruptedWritesAreCompleted) {
  script = {{3}, {-1, EINTR}, {1}, {100}};
  output.write("Metre(s)=1.5", 12);
  EXPECT_TRUE(output.flush());
  EXPECT_EQ(written, "Metre(s)=1.5");
  EXPECT_EQ(output.error(), 0);
}

TEST_F(DescriptorBuffer, FirstWriteErrorIsKeptAndLaterOutputDropped) {
  script = {{2}, {-1, ENOSPC}, {-1, EPIPE}, {100}};
  output.write("abcdef", 6);
  EXPECT_FALSE(output.flush());
  output.write("ghi", 3);
  EXPECT_FALSE(output.flush());
  EXPECT_EQ(written, "ab");
  EXPECT_EQ(output.error(), ENOSPC);
  EXPECT_EQ(calls_made, 2);
}

TEST_F(DescriptorBuffer, WriteOfNothingCountsAsFailed) {
  script = {{0}, {100}};
  output.write("x", 1);
  output.flush();
  EXPECT_EQ(output.error(), EIO);
  EXPECT_EQ(calls_made, 1);
}

// More than the buffer holds goes out in order, with nothing lost at the seams.
TEST_F(DescriptorBuffer, LongOutputArrivesWhole) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += std::to_string(i) + ' ';
  // Each write takes what the small buffer holds.
  for (std::size_t i = 0; i <= expected.size() / sizeof output_buffer; ++i)
    script.push_back({1000});
  output.write(expected.data(), expected.size());
  output.flush();
  EXPECT_EQ(written, expected);
}

// The output tied to the input is flushed before each read, so that a prompt
// without a line end is out before the program waits; on a terminal every
// write goes out at once.
TEST_F(DescriptorBuffer, TiedOutputIsFlushedBeforeEachRead) {
  input_text = "5";
  script = {{100}, {1}, {0}};  // the prompt's write, the read, the end
  output.write("prompt=", 7);
  EXPECT_EQ(written, "");
  cm2m::descriptor_source source(0, fakes, &output, input_buffer, sizeof input_buffer);
  EXPECT_EQ(cm2m::read_length(source).value, 5.0f);
  EXPECT_EQ(written, "prompt=");
}

TEST_F(DescriptorBuffer, TerminalOutputIsWrittenAtOnce) {
  script = {{100}};
  output.flush_each_write(true);
  output.write("1.5", 3);
  EXPECT_EQ(written, "1.5");
}

// Every byte written as on a blocking descriptor, whatever the write
// returns: the one loop behind the output, the clearing and the error line.
TEST_F(DescriptorBuffer, WriteAll) {
  const struct {
    const char* what;
    std::deque<outcome> calls;  // writes and waits, in order
    const char* written;
    int error;
  } cases[] = {
      {"one write", {{12}}, "Metre(s)=1.5", 0},
      {"short writes", {{3}, {1}, {8}}, "Metre(s)=1.5", 0},
      {"an interrupted write", {{-1, EINTR}, {12}}, "Metre(s)=1.5", 0},
      {"a full non-blocking output", {{-1, EAGAIN}, {1}, {12}}, "Metre(s)=1.5", 0},
      {"not yet, after part of it",
       {{5}, {-1, EWOULDBLOCK}, {-1, EINTR}, {1}, {7}},
       "Metre(s)=1.5",
       0},
      {"a failed wait", {{4}, {-1, EAGAIN}, {-1, EBADF}}, "Metr", EBADF},
      {"a write error", {{2}, {-1, ENOSPC}}, "Me", ENOSPC},
      {"a write of nothing", {{6}, {0}}, "Metre(", EIO},
  };
  for (const auto& c : cases) {
    SetUp();
    script = c.calls;
    EXPECT_EQ(cm2m::write_all(fakes, 1, "Metre(s)=1.5", 12), c.error) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_TRUE(script.empty()) << c.what << ": calls left unmade";
  }
}

// A non-blocking output that is full when the prompt is flushed before the
// read: waited for, and nothing of the prompt is lost.
TEST_F(DescriptorBuffer, FullNonBlockingOutputIsWaitedFor) {
  input_text = "5";
  script = {{3}, {-1, EAGAIN}, {1}, {100}, {1}, {0}};
  output.write("prompt=", 7);
  cm2m::descriptor_source source(0, fakes, &output, input_buffer, sizeof input_buffer);
  EXPECT_EQ(cm2m::read_length(source).value, 5.0f);
  EXPECT_EQ(written, "prompt=");
  EXPECT_EQ(output.error(), 0);
}

// The key wait's read: the first byte of a key, the rest of a key of
// several bytes dropped, and the way a failing terminal ends the wait.
TEST_F(DescriptorBuffer, KeyReader) {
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
    SetUp();
    input_text = c.typed;
    script = c.calls;
    EXPECT_EQ(cm2m::read_key(3, fakes), c.key) << c.what;
    EXPECT_TRUE(script.empty()) << c.what << ": calls left unmade";
    EXPECT_EQ(calls_made, static_cast<int>(c.calls.size())) << c.what << ": calls beyond these";
    EXPECT_TRUE(input_text.empty()) << c.what << ": part of the key left for the next program";
  }
}

}  // namespace
