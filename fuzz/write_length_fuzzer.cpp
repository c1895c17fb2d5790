// Fuzzing the formatter: any 32-bit pattern that is a finite float.
//
// Checked on every input: the text has one of the two forms exactly, is at
// most longest_length_text characters long, lies within half a unit of its last place of the
// float's exact value, and is the text the exact GMP reference gives.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "exact_reference.hpp"
#include "number/length_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size != sizeof(float)) return -1;  // not worth keeping in the corpus
  float value = 0;
  std::memcpy(&value, data, sizeof value);
  if (!std::isfinite(value)) return -1;  // the run never writes these

  char written[cm2m::longest_length_text];
  const std::string text(written, cm2m::write_length(written, value));

  static const std::regex plain("-?(0|[1-9][0-9]*)(\\.[0-9]{0,5}[1-9])?");
  static const std::regex exponent("-?[1-9](\\.[0-9]{0,5}[1-9])?e[+-][0-9]{2}");
  if (!std::regex_match(text, plain) && !std::regex_match(text, exponent)) std::abort();
  if (text.size() > cm2m::longest_length_text) std::abort();
  if (!cm2m::testing::within_half_unit(text, value)) std::abort();
  if (text != cm2m::testing::reference_text(value)) std::abort();
  return 0;
}
