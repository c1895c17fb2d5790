// The long sweeps over the floats: the switches that ask for the whole of
// one (a sweep over every float takes minutes, so it runs only with
// CM2M_ALL_FLOATS=1 in the environment), and the one way a sweep is split
// among the processors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace cm2m::testing {

constexpr const char* all_floats_skipped =
    "a sweep over all 2^32 floats takes minutes; set CM2M_ALL_FLOATS=1 to run it";

// Whether the environment variable is 1: how a long sweep is asked for.
inline bool switched_on(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string_view(value) == "1";
}

inline bool all_floats_requested() { return switched_on("CM2M_ALL_FLOATS"); }

// Splits [0, end) into one slice for each processor, each slice's start a
// multiple of stride, and calls count(first, last) for every slice side by
// side; the sum of what the calls return.
template <typename Count>
std::uint64_t sum_over_slices(std::uint64_t end, std::uint64_t stride, Count count) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t share = (end / threads / stride + 1) * stride;
  std::vector<std::uint64_t> sums(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads && share * t < end; ++t) {
    const std::uint64_t first = share * t;
    const std::uint64_t last = std::min(first + share, end);
    workers.emplace_back([&sums, &count, t, first, last] { sums[t] = count(first, last); });
  }
  for (std::thread& worker : workers) worker.join();
  std::uint64_t total = 0;
  for (const std::uint64_t sum : sums) total += sum;
  return total;
}

}  // namespace cm2m::testing
