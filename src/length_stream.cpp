#include "length_stream.hpp"

#include <climits>
#include <streambuf>

#include "byte_source.hpp"
#include "length_reader.hpp"
#include "length_writer.hpp"

namespace cm2m {
namespace {

// The get area of any stream buffer: its current position and end, and
// moving the position on. A stream buffer keeps these to itself and its
// derived classes; a pointer to member formed through a derived class
// reaches them on any buffer, lawfully.
struct get_area : std::streambuf {
  static char* current(std::streambuf& buffer) { return (buffer.*&get_area::gptr)(); }
  static char* end(std::streambuf& buffer) { return (buffer.*&get_area::egptr)(); }
  static void advance(std::streambuf& buffer, int count) { (buffer.*&get_area::gbump)(count); }
};

// The bytes of a stream buffer, read in place from its get area. A buffer
// that keeps no get area (each byte only through uflow) is read one byte at a
// time instead. done() tells the buffer how far the reader got.
class stream_source final : public byte_source {
 public:
  explicit stream_source(std::streambuf& buffer) : byte_source(refill), buffer_(buffer) {}

  void done() {
    take_window();
    hold(nullptr, nullptr);
  }

 private:
  static bool refill(byte_source& source) {
    return static_cast<stream_source&>(source).next_window();
  }

  bool next_window() {
    take_window();
    char* first = get_area::current(buffer_);
    char* last = get_area::end(buffer_);
    if (first == last) {
      // Nothing buffered: the buffer refills itself, or meets the end.
      if (std::streambuf::traits_type::eq_int_type(buffer_.sgetc(),
                                                   std::streambuf::traits_type::eof())) {
        hold(nullptr, nullptr);
        return false;
      }
      first = get_area::current(buffer_);
      last = get_area::end(buffer_);
    }
    if (first == last) {
      single_ = std::streambuf::traits_type::to_char_type(buffer_.sgetc());
      window_ = &single_;
      hold(&single_, &single_ + 1);
      return true;
    }
    // gbump takes an int.
    window_ = first;
    hold(first, last - first > INT_MAX ? first + INT_MAX : last);
    return true;
  }

  // Moves the buffer past what the reader took of the window.
  void take_window() {
    if (window_ == nullptr) return;
    const auto taken = static_cast<int>(held_begin() - window_);
    if (window_ == &single_) {
      if (taken == 1) buffer_.sbumpc();
    } else {
      get_area::advance(buffer_, taken);
    }
    window_ = nullptr;
  }

  std::streambuf& buffer_;
  const char* window_ = nullptr;  // the start of what is held, or none
  char single_ = 0;
};

}  // namespace

std::istream& read_length(std::istream& in, float& value, bool& limited) {
  limited = false;
  if (!in.good()) return in;
  if (in.tie() != nullptr) in.tie()->flush();
  stream_source source(*in.rdbuf());
  const length_read read = read_length(source);
  source.done();
  switch (read.outcome) {
    case read_outcome::number:
      value = read.value;
      limited = read.limited;
      break;
    case read_outcome::no_number:
      in.setstate(std::ios::failbit);
      break;
    case read_outcome::no_number_at_end:
      in.setstate(std::ios::failbit | std::ios::eofbit);
      break;
  }
  return in;
}

std::istream& read_length(std::istream& in, float& value) {
  bool limited = false;
  return read_length(in, value, limited);
}

std::ostream& write_length(std::ostream& out, float value) {
  char text[longest_length_text];
  return out.write(text, write_length(text, value) - text);
}

}  // namespace cm2m
