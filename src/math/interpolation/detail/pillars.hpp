// Checks and segment search shared by the one-dimensional interpolators.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"

namespace jorvane::math::detail {

inline constexpr const char* kOutsideRange =
    "Extrapolation is not enabled, and the provided value is outside the range.";

// Rejects what would make the segment formulas read past the pillar lists,
// then queries outside the range when extrapolation is off.
template <ad::Scalar S, ad::Scalar Y = S>
[[nodiscard]] utils::Result<void> check_segment_pillars(const S& x, std::span<const S> xs, std::span<const Y> ys,
                                                        bool allow_extrapolation) {
  using utils::JVError;
  if (xs.empty()) return std::unexpected(JVError::interpolation("Interpolation data must contain at least one x value."));
  if (xs.size() < 2) return std::unexpected(JVError::interpolation("Interpolation requires at least 2 data points."));
  if (ys.size() != xs.size()) return std::unexpected(JVError::interpolation("x and y arrays must have the same length."));
  if (!allow_extrapolation && (x < xs.front() || x > xs.back())) {
    return std::unexpected(JVError::interpolation(kOutsideRange));
  }
  return {};
}

// The segment (lo, hi) of a query and the pillar its formula is anchored at:
// a query on pillar k >= 1 uses the segment ending there; beyond the last
// pillar the last segment's line is anchored at the last pillar.
struct Segment {
  std::size_t lo;
  std::size_t hi;
  std::size_t anchor;
};

// Needs at least two pillars.
template <ad::Scalar S>
[[nodiscard]] Segment find_segment(const S& x, std::span<const S> xs) {
  const std::size_t n = xs.size();
  // The index of the pillar equal to x, else the number of pillars below x.
  const auto e = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
  if (e == 0) return {0, 1, 0};
  if (e == n) return {n - 2, n - 1, n - 1};
  return {e - 1, e, e - 1};
}

}  // namespace jorvane::math::detail
