// The reader and the formatter against the standard library, on the same
// text and the same floats.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "number/float_format.hpp"
#include "number/length_reader.hpp"
#include "number/length_writer.hpp"
#include "text_source.hpp"

namespace {

// Lengths as people type them: integers, decimals, exponents, signs and
// leading white space, one a line.
std::string typical_lengths() {
  static const char* const shapes[] = {"150",    "-42",    "+7",      "2.54",    "0.001",
                                       "  12.5", "\t-0.5", "1e-3",    "-3.5E+7", "123456.78",
                                       "100000", ".25",    "6.02e23", "  \t 99", "-1.5e-10"};
  std::string text;
  std::mt19937 random(12345);
  for (int i = 0; i < 4096; ++i) {
    text += shapes[random() % (sizeof shapes / sizeof *shapes)];
    text += '\n';
  }
  return text;
}

// Long runs of white space, then a number.
std::string spaced_lengths() {
  std::string text;
  for (int i = 0; i < 16; ++i) text += std::string(4096, ' ') + "\n\t\r 150";
  return text;
}

// Numbers of a given count of significant digits, with a point somewhere in
// them and now and then an exponent: the long mantissas that take the
// reader's extended arithmetic past its 64-bit integer path.
std::string long_lengths(int digits) {
  std::string text;
  std::mt19937 random(static_cast<std::mt19937::result_type>(digits));
  for (int i = 0; i < 1024; ++i) {
    const int point = static_cast<int>(random() % static_cast<unsigned>(digits));
    text += static_cast<char>('1' + random() % 9);
    for (int d = 1; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    if (i % 4 == 0) text += "e-" + std::to_string(random() % 40);
    text += '\n';
  }
  return text;
}

void ReadTypical_istream(benchmark::State& state) {
  const std::string text = typical_lengths();
  std::int64_t numbers = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    float value = 0;
    while (in >> value) {
      benchmark::DoNotOptimize(value);
      ++numbers;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["numbers/s"] =
      benchmark::Counter(static_cast<double>(numbers), benchmark::Counter::kIsRate);
}

void read_all(benchmark::State& state, const std::string& text) {
  std::int64_t numbers = 0;
  for (auto _ : state) {
    cm2m::testing::text_source source(text);
    for (;;) {
      const cm2m::length_read read = cm2m::read_length(source);
      if (read.outcome != cm2m::read_outcome::number) break;
      benchmark::DoNotOptimize(read.value);
      ++numbers;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["numbers/s"] =
      benchmark::Counter(static_cast<double>(numbers), benchmark::Counter::kIsRate);
}

void ReadTypical_cm2m(benchmark::State& state) { read_all(state, typical_lengths()); }
void ReadSpaced_cm2m(benchmark::State& state) { read_all(state, spaced_lengths()); }
// The time per number of the conversion, by the length of the mantissa.
void ReadDigits_cm2m(benchmark::State& state) {
  read_all(state, long_lengths(static_cast<int>(state.range(0))));
}

void ReadSpaced_istream(benchmark::State& state) {
  const std::string text = spaced_lengths();
  for (auto _ : state) {
    std::istringstream in(text);
    float value = 0;
    while (in >> value) benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Ten floats from every binade, both signs, subnormals included.
std::vector<float> floats_of_every_binade() {
  std::vector<float> floats;
  std::mt19937 random(54321);
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    for (int i = 0; i < 10; ++i) {
      const std::uint32_t bits = (random() & (1u << 31 | cm2m::float_format::fraction_mask)) |
                                 exponent << cm2m::float_format::fraction_bits;
      floats.push_back(cm2m::float_from_bits(bits));
    }
  }
  return floats;
}

// Lengths as a conversion gives them: centimetres people type, divided by 100.
std::vector<float> typical_floats() {
  std::vector<float> floats;
  std::mt19937 random(777);
  for (int i = 0; i < 2550; ++i) {
    const float centimetres = static_cast<float>(random() % 100000) / 10.0f;
    floats.push_back(centimetres / 100.0f);
  }
  return floats;
}

// Takes the text and forgets it, so that only the formatting is measured.
class discarding_buffer final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

template <typename Write>
void write_all(benchmark::State& state, const std::vector<float>& floats, Write write) {
  for (auto _ : state) {
    for (const float value : floats) write(value);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(floats.size()));
}

void cm2m_write(float value) {
  char text[cm2m::longest_length_text];
  benchmark::DoNotOptimize(cm2m::write_length(text, value));
  benchmark::DoNotOptimize(text);
}
void standard_write(float value) {
  static discarding_buffer buffer;
  static std::ostream out(&buffer);
  out << value;
}
void snprintf_write(float value) {
  char text[32];
  benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", static_cast<double>(value)));
  benchmark::DoNotOptimize(text);
}

void WriteBinades_cm2m(benchmark::State& s) { write_all(s, floats_of_every_binade(), cm2m_write); }
void WriteBinades_ostream(benchmark::State& s) {
  write_all(s, floats_of_every_binade(), standard_write);
}
void WriteBinades_snprintf(benchmark::State& s) {
  write_all(s, floats_of_every_binade(), snprintf_write);
}
void WriteTypical_cm2m(benchmark::State& s) { write_all(s, typical_floats(), cm2m_write); }
void WriteTypical_ostream(benchmark::State& s) { write_all(s, typical_floats(), standard_write); }
void WriteTypical_snprintf(benchmark::State& s) { write_all(s, typical_floats(), snprintf_write); }

}  // namespace

BENCHMARK(ReadTypical_cm2m);
BENCHMARK(ReadTypical_istream);
BENCHMARK(ReadSpaced_cm2m);
BENCHMARK(ReadSpaced_istream);
BENCHMARK(ReadDigits_cm2m)->Arg(19)->Arg(30)->Arg(60);
BENCHMARK(WriteBinades_cm2m);
BENCHMARK(WriteBinades_ostream);
BENCHMARK(WriteBinades_snprintf);
BENCHMARK(WriteTypical_cm2m);
BENCHMARK(WriteTypical_ostream);
BENCHMARK(WriteTypical_snprintf);

BENCHMARK_MAIN();
