// The standard streams' buffers under failing system calls.
#include "console/descriptor_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/read_write_loops.hpp"
#include "number/length_reader.hpp"
#include "scripted_calls.hpp"

namespace {

using cm2m::testing::calls_made;
using cm2m::testing::input_text;
using cm2m::testing::outcome;
using cm2m::testing::script;
using cm2m::testing::written;

class DescriptorBuffer : public cm2m::testing::scripted_test {
 protected:
  static constexpr const cm2m::system_calls& fakes = cm2m::testing::scripted_calls;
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
    int calls_made;             // by the first read and the failing second one
  } cases[] = {
      {"interrupted reads",
       "150\n",
       {{-1, EINTR}, {2}, {-1, EINTR}, {-1, EINTR}, {2}},
       read_outcome::number,
       150.0f,
       6},
      // An interrupted wait goes back to the read.
      {"a non-blocking input",
       "150\n",
       {{-1, EAGAIN}, {1}, {2}, {-1, EWOULDBLOCK}, {-1, EINTR}, {-1, EAGAIN}, {1}, {2}},
       read_outcome::number,
       150.0f,
       9},
      {"EIO", "12", {{1}, {-1, EIO}, {1}}, read_outcome::number, 1.0f, 2},
      {"EBADF", "12", {{1}, {-1, EBADF}, {1}}, read_outcome::number, 1.0f, 2},
      {"EISDIR", "12", {{1}, {-1, EISDIR}, {1}}, read_outcome::number, 1.0f, 2},
      {"a failed wait",
       "150\n",
       {{-1, EAGAIN}, {-1, EBADF}, {4}},
       read_outcome::no_number_at_end,
       0.0f,
       2},
      {"the end of the file, then a key typed after it",
       "7",
       {{0}, {1}},
       read_outcome::no_number_at_end,
       0.0f,
       1},
  };
  for (const auto& c : cases) {
    cm2m::testing::reset_script();
    input_text = c.typed;
    script = c.calls;
    cm2m::descriptor_source input(0, fakes, input_buffer, sizeof input_buffer);
    const cm2m::length_read read = cm2m::read_length(input);
    EXPECT_EQ(read.outcome, c.read) << c.what;
    if (read.outcome == read_outcome::number) {
      EXPECT_EQ(read.value, c.value) << c.what;
    }
    EXPECT_EQ(cm2m::read_length(input).outcome, read_outcome::no_number_at_end) << c.what;
    EXPECT_EQ(input.peek(), cm2m::byte_source::end_of_input) << c.what;
    EXPECT_EQ(calls_made, c.calls_made) << c.what;
  }
}

// The calls that read a line the terminal had queued already, of that many
// bytes: the look that finds it there, its first byte, then for each next
// one a look that finds it there and its read.
std::deque<outcome> queued_line(int bytes) {
  std::deque<outcome> calls{{1}, {1}};
  for (int i = 1; i < bytes; ++i) calls.insert(calls.end(), {{1}, {1}});
  return calls;
}

// The calls that read a line typed while the reader waits for it: the look
// that finds nothing queued, then one read, which the terminal ends where
// it ended the line.
std::deque<outcome> line_read_whole(int bytes) { return {{0}, {bytes}}; }

std::deque<outcome> operator+(std::deque<outcome> first, const std::deque<outcome>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A terminal in its usual mode with these line ends.
cm2m::input_kind typed_lines(const std::string& line_ends) {
  cm2m::input_kind kind;
  kind.typed_lines = true;
  for (const char end : line_ends) kind.line_ends[kind.line_end_count++] = end;
  return kind;
}

// A terminal's line is read as the terminal ended it, in one read, when it
// is typed while the reader waits; a line queued already, which the
// terminal may have joined with keys typed ahead, is read to its first
// line end and never past it, so that what was typed after the number's
// line is left for the key wait. The rest of the number's own line is
// taken with it. No look for the rest of a line waits. Other input is read
// a buffer at a time.
TEST_F(DescriptorBuffer, ReadsTypedLinesToTheirEnd) {
  const cm2m::input_kind lines = typed_lines("\n\x04");
  const struct {
    const char* what;
    cm2m::input_kind kind;
    std::string typed;
    std::deque<outcome> calls;  // reads and waits, in order, and no more
    float value;
    std::string left;  // for the next reader of the terminal
  } cases[] = {
      // Ctrl-V Enter within the line: a carriage return that ends no line.
      {"a line typed while the reader waits", typed_lines("\n\r"), "12\r34\nx", line_read_whole(6),
       12.0f, "x"},
      {"a queued line, and a key typed after it", lines, "150\nx", queued_line(4), 150.0f, "x"},
      {"letters after the number", lines, "12abc\nx", queued_line(6), 12.0f, "x"},
      {"an Enter typed while the terminal was raw", typed_lines("\n\r"), "200\ry", queued_line(4),
       200.0f, "y"},
      {"a return the terminal passes on", lines, "150\r\nx", queued_line(5), 150.0f, "x"},
      {"the terminal's own end-of-line character", typed_lines("\n,"), "150,x", queued_line(4),
       150.0f, "x"},
      {"Ctrl-D typed while the terminal was raw", lines, "12\x04y", queued_line(3), 12.0f, "y"},
      {"a line longer than the buffer", lines, "00000000000000000150\nx",
       line_read_whole(16) + queued_line(5), 150.0f, "x"},
      // Ctrl-D after 15: the queued line ends with nothing more at once, and
      // the number goes on in the next line, typed while the reader waits.
      {"a line the terminal ended itself", lines, "150\n",
       queued_line(2) + std::deque<outcome>{{0}} + line_read_whole(2), 150.0f, ""},
      // Ctrl-D twice after 15: the second is the end of the input.
      {"the end of the input within the line", lines, "15",
       queued_line(2) + std::deque<outcome>{{1}, {0}}, 15.0f, ""},
      // The same on a terminal left non-blocking, whose "not yet" before
      // the first line leaves EAGAIN in errno when the end is read.
      {"the end of the input within the line, non-blocking", lines, "15",
       std::deque<outcome>{{0}, {-1, EAGAIN}, {1}, {1}} + queued_line(1) +
           std::deque<outcome>{{1}, {0}},
       15.0f, ""},
      {"a read that fails within the line", lines, "15",
       queued_line(2) + std::deque<outcome>{{1}, {-1, EIO}}, 15.0f, ""},
      {"interrupted reads and waits",
       lines,
       "25\nx",
       {{-1, EINTR}, {1}, {-1, EINTR}, {1}, {1}, {1}, {-1, EINTR}, {1}, {1}},
       25.0f,
       "x"},
      {"a stream", {}, "150\nx", {{100}}, 150.0f, ""},
  };
  for (const auto& c : cases) {
    cm2m::testing::reset_script();
    cm2m::testing::kind_of_input = c.kind;
    input_text = c.typed;
    script = c.calls;
    cm2m::descriptor_source input(0, fakes, input_buffer, sizeof input_buffer);
    const cm2m::length_read read = cm2m::read_length(input);
    EXPECT_EQ(read.outcome, cm2m::read_outcome::number) << c.what;
    EXPECT_EQ(read.value, c.value) << c.what;
    EXPECT_EQ(input_text, c.left) << c.what;
    EXPECT_TRUE(script.empty()) << c.what << ": calls left unmade";
    EXPECT_EQ(calls_made, static_cast<int>(c.calls.size())) << c.what << ": calls beyond these";
    // Each "not yet" is waited for with no limit; every look for a line
    // takes no time at all.
    const auto not_yets = std::count_if(c.calls.begin(), c.calls.end(),
                                        [](const outcome& call) { return call.error == EAGAIN; });
    const auto& timeouts = cm2m::testing::wait_timeouts_ms;
    EXPECT_EQ(std::count(timeouts.begin(), timeouts.end(), -1), not_yets) << c.what;
    for (const int timeout_ms : timeouts) {
      EXPECT_TRUE(timeout_ms == 0 || timeout_ms == -1)
          << c.what << ": a look for a line waited " << timeout_ms << " ms";
    }
  }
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

// Every byte written as on a blocking descriptor, whatever the write
// returns: by the one loop behind the output, the clearing and the error
// line, and by the output's buffer, which flushes through it. The buffer
// keeps the first error and drops what is written after it, without
// another call.
TEST_F(DescriptorBuffer, Writes) {
  const struct {
    const char* what;
    std::deque<outcome> calls;  // writes and waits, in order
    const char* written;
    int error;
    int calls_made;
  } cases[] = {
      {"one write", {{12}}, "Metre(s)=1.5", 0, 1},
      {"short writes", {{3}, {1}, {8}}, "Metre(s)=1.5", 0, 3},
      {"a short write that leaves one byte", {{11}, {1}}, "Metre(s)=1.5", 0, 2},
      {"an interrupted write", {{-1, EINTR}, {12}}, "Metre(s)=1.5", 0, 2},
      {"short and interrupted writes", {{3}, {-1, EINTR}, {1}, {100}}, "Metre(s)=1.5", 0, 4},
      {"a full non-blocking output", {{-1, EAGAIN}, {1}, {12}}, "Metre(s)=1.5", 0, 3},
      {"not yet, after part of it",
       {{5}, {-1, EWOULDBLOCK}, {-1, EINTR}, {1}, {7}},
       "Metre(s)=1.5",
       0,
       5},
      {"a failed wait", {{4}, {-1, EAGAIN}, {-1, EBADF}}, "Metr", EBADF, 3},
      {"a write error", {{2}, {-1, ENOSPC}}, "Me", ENOSPC, 2},
      {"a write error, then another", {{2}, {-1, ENOSPC}, {-1, EPIPE}, {100}}, "Me", ENOSPC, 2},
      {"a write of nothing", {{6}, {0}}, "Metre(", EIO, 2},
      {"a write of nothing at once", {{0}, {100}}, "", EIO, 1},
  };
  const std::string text = "Metre(s)=1.5";
  for (const auto& c : cases) {
    cm2m::testing::reset_script();
    script = c.calls;
    EXPECT_EQ(cm2m::write_all(fakes, 1, text.data(), text.size()), c.error) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(calls_made, c.calls_made) << c.what;

    cm2m::testing::reset_script();
    script = c.calls;
    script.push_back({100});  // for "more", when the text went out
    cm2m::descriptor_output buffered{1, fakes, output_buffer, sizeof output_buffer};
    buffered.write(text.data(), text.size());
    EXPECT_EQ(buffered.flush(), c.error == 0) << c.what << ", buffered";
    buffered.write("more", 4);
    EXPECT_EQ(buffered.flush(), c.error == 0) << c.what << ", buffered";
    EXPECT_EQ(written, c.error == 0 ? text + "more" : c.written) << c.what << ", buffered";
    EXPECT_EQ(buffered.error(), c.error) << c.what << ", buffered";
    EXPECT_EQ(calls_made, c.calls_made + (c.error == 0 ? 1 : 0)) << c.what << ", buffered";
  }
}

}  // namespace
