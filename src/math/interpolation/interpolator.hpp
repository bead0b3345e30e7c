// The choice of one-dimensional interpolation method that curves store, and
// the edge policy of the two- and three-dimensional interpolation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ad/scalar.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::math {

// The codes are what a curve stores in one byte.
enum class Interpolator : std::uint8_t {
  Linear = 0,
  LogLinear = 1,
  CubicSpline = 2,
};

enum class ExtrapolationPolicy : std::uint8_t {
  Reject = 0,  // a query outside the grid has no value
  Flat = 1,    // a query outside the grid is clamped to its edge
};

[[nodiscard]] std::string_view to_string(Interpolator interpolator);
[[nodiscard]] std::string_view to_string(ExtrapolationPolicy policy);

// Dispatches to the method named by `interpolator` (Linear, LogLinear or
// CubicSpline); the arguments are those of the methods' `interpolate`.
template <ad::Scalar S>
[[nodiscard]] utils::Result<S> interpolate(Interpolator interpolator, const S& x, std::span<const S> xs,
                                           std::span<const S> ys, bool allow_extrapolation);

#define JV_INSTANCES(S) \
  extern template utils::Result<S> interpolate<S>(Interpolator, const S&, std::span<const S>, std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math

namespace jorvane::utils::record {

template <>
struct Record<math::Interpolator> {
  static ReadResult<math::Interpolator> read(const Input& in);
  static json::Value write(math::Interpolator interpolator);
};

template <>
struct Record<math::ExtrapolationPolicy> {
  static ReadResult<math::ExtrapolationPolicy> read(const Input& in);
  static json::Value write(math::ExtrapolationPolicy policy);
};

}  // namespace jorvane::utils::record
