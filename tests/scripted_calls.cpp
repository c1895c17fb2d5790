/*
 * Reads, writes and both waits draw on one shared queue, so a test scripts outcomes in the order
 * the calls will come, whichever function makes them. Asking the kind of input takes no outcome
 * and is not counted.
 */
#include "scripted_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cm2m::testing {

std::deque<outcome> script;
std::string input_text;
std::string written;
int calls_made = 0;
std::vector<int> wait_timeouts_ms;
input_kind kind_of_input;

void reset_script() {
  script.clear();
  input_text.clear();
  written.clear();
  calls_made = 0;
  wait_timeouts_ms.clear();
  kind_of_input = {};
}

namespace {

// A result is capped at the size asked for: 10 scripted for a 4-byte read gives 4, and the other 6
// are dropped, not carried over.
std::ptrdiff_t next_outcome(std::size_t size) {
  ++calls_made;
  if (script.empty()) return 0;
  const outcome next = script.front();
  script.pop_front();
  if (next.result < 0) errno = next.error;
  return next.result < 0 ? -1
                         : std::min<std::ptrdiff_t>(next.result, static_cast<std::ptrdiff_t>(size));
}

std::ptrdiff_t scripted_read(int, void* data, std::size_t size) {
  const std::ptrdiff_t count = next_outcome(size);
  // A failure's -1 becomes 0 here, as the cast would make it a huge size; input_text then stays
  // whole for the next read.
  const auto taken = static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0));
  std::memcpy(data, input_text.data(), std::min(taken, input_text.size()));
  input_text.erase(0, taken);
  return count;
}

std::ptrdiff_t scripted_write(int, const void* data, std::size_t size) {
  const std::ptrdiff_t count = next_outcome(size);
  if (count > 0) written.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
  return count;
}

int scripted_wait(int, int timeout_ms) {
  wait_timeouts_ms.push_back(timeout_ms);
  // With a size of 1, a positive result comes back as 1.
  return static_cast<int>(next_outcome(1));
}
int scripted_wait_for_output(int) { return static_cast<int>(next_outcome(1)); }
input_kind scripted_kind_of_input(int) { return kind_of_input; }

}  // namespace

const system_calls scripted_calls{scripted_read, scripted_write, scripted_wait,
                                  scripted_wait_for_output, scripted_kind_of_input};

}  // namespace cm2m::testing
