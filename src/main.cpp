// cm2m: converts a length in centimetres to metres.
//
// One run, top to bottom: clear the screen, ask for centimetres, read one
// number, divide it by 100 in single precision, show the metres and wait for
// a key. Command-line arguments are ignored.
//
// Exit status: 0 when a number was read and its conversion written; 1 when
// standard input held no number, or the number was beyond the float range and
// was limited to it; 2 when standard output could not be written.
#include "console/console.hpp"
#include "number/length_reader.hpp"
#include "number/length_writer.hpp"

// The quotient is the correctly rounded float division, subnormals
// included; these flags would make it a product by an inexact 0.01 or
// flush small results to zero. The build refuses them; this catches any
// that reach the compiler another way.
#if defined(__FAST_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__ASSOCIATIVE_MATH__)
#error "cm2m's results must not depend on -ffast-math or its parts"
#endif

namespace {

// The run's exit statuses. A run whose output could not be written says so
// at once, as nothing the run does after it can reach the user.
constexpr int number_converted = 0;
constexpr int no_number_or_out_of_range = 1;
constexpr int output_failed = 2;

int end_for_failed_output(int error) {
  cm2m::report_write_error(error);
  return output_failed;
}

}  // namespace

int main() {
  cm2m::clrscr();

  cm2m::write_output("\n\nEnter the value of centimetre=");
  // The prompt is out before the input is read; a prompt that cannot be
  // written ends the run before it waits for an answer.
  if (const int error = cm2m::flush_output(); error != 0) return end_for_failed_output(error);
  // A failed read gives 0, which the run converts and shows as any other.
  const cm2m::length_read read = cm2m::read_length(cm2m::standard_input());
  const float cm = read.value;

  const float m = cm / 100.0f;
  cm2m::write_output("\nMetre(s)=");
  char text[cm2m::longest_length_text];
  const char* const text_end = cm2m::write_length(text, m);
  cm2m::write_output({text, static_cast<std::size_t>(text_end - text)});

  // Everything the run has produced is out before the wait, also when the
  // output is a file or a pipe, so that nothing is lost however the wait
  // ends: a key, a signal, a hangup. A result that cannot be written ends
  // the run without the wait.
  if (const int error = cm2m::flush_output(); error != 0) return end_for_failed_output(error);
  cm2m::getch();

  return read.outcome == cm2m::read_outcome::number && !read.limited ? number_converted
                                                                     : no_number_or_out_of_range;
}
