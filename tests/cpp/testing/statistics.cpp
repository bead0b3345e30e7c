/*
 * Chooses Monte Carlo sizes and bounds from one environment switch.
 */
#include "testing/statistics.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace jorvane::testing {

bool few_paths() {
  // Read once, on the first call; later changes to the variable have no effect.
  static const bool few = [] {
    const char* set = std::getenv("JORVANE_TEST_FEW_PATHS");
    return set != nullptr && std::string_view(set) != "" && std::string_view(set) != "0";
  }();
  return few;
}

// The minimum stops a reduced run from exceeding the full one.
std::size_t statistical_size(std::size_t full, std::size_t few) { return few_paths() ? std::min(few, full) : full; }

double statistical_bound(double bound) { return few_paths() ? std::numeric_limits<double>::max() : bound; }

}  // namespace jorvane::testing
