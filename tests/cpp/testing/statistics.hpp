// Sizes and bounds of the Monte Carlo tests whose checks are statistical (a
// mean within three standard errors of its closed form, a standard error
// below a bound). The sanitizer runs check the code path, not its statistics:
// their ctest entries set JORVANE_TEST_FEW_PATHS, under which such a test
// draws few paths and its statistical bounds are the largest double, so
// those checks ask only for a finite number (a NaN or an infinity still
// fails them). Exact checks stay exact in both runs.
#pragma once

#include <cstddef>

namespace jorvane::testing {

// Whether JORVANE_TEST_FEW_PATHS is set (to anything but "" or "0").
[[nodiscard]] bool few_paths();
// `full` in the plain run, `few` (at most `full`) in the sanitizer runs: a
// count of paths, seeds or samples.
[[nodiscard]] std::size_t statistical_size(std::size_t full, std::size_t few);
// `bound` in the plain run, the largest double in the sanitizer runs.
[[nodiscard]] double statistical_bound(double bound);

}  // namespace jorvane::testing
