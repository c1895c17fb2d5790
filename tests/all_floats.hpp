// The sweeps over every float take minutes, so they run only when asked for,
// with CM2M_ALL_FLOATS=1 in the environment.
#pragma once

#include <cstdlib>
#include <string_view>

namespace cm2m::testing {

constexpr const char* all_floats_skipped = "set CM2M_ALL_FLOATS=1 to run";

inline bool all_floats_requested() {
  const char* value = std::getenv("CM2M_ALL_FLOATS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace cm2m::testing
