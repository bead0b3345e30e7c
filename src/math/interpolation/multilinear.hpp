// Linear interpolation in two or three coordinates over scattered grids: one
// coordinate at a time, over the coordinate values actually present, so
// each expiry of a surface may carry its own smile points.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "math/interpolation/interpolator.hpp"

namespace jorvane::math {

template <ad::Scalar S>
struct BilinearPoint {
  double x;
  double y;
  S value;
};

template <ad::Scalar S>
struct TrilinearPoint {
  double x;
  double y;
  double z;
  S value;
};

namespace multilinear {

// The working form of a point: its N coordinates and its value.
template <std::size_t N, ad::Scalar S>
using GridPoint = std::pair<std::array<double, N>, S>;

// The value at `query`, or none when a coordinate or value is not finite,
// there are no points, two points share their coordinates (-0 counting as
// 0), or the query lies outside a sub-grid that `flat` does not clamp.
// `points` is consumed: it is sorted in place.
template <std::size_t N, ad::Scalar S>
[[nodiscard]] std::optional<S> interpolate(const std::array<double, N>& query, std::vector<GridPoint<N, S>> points,
                                           bool flat);

// The recursive step over a sorted slice whose points agree on the
// coordinates before `depth`.
template <std::size_t N, ad::Scalar S>
[[nodiscard]] std::optional<S> interpolate_slice(const std::array<double, N>& query,
                                                 std::span<const GridPoint<N, S>> slice, std::size_t depth,
                                                 bool flat);

}  // namespace multilinear

struct BilinearInterpolator {
  template <ad::Scalar S>
  [[nodiscard]] static std::optional<S> interpolate_with_extrapolation(std::vector<BilinearPoint<S>> points, double x,
                                                                       double y, ExtrapolationPolicy policy);
};

struct TrilinearInterpolator {
  template <ad::Scalar S>
  [[nodiscard]] static std::optional<S> interpolate_with_extrapolation(std::vector<TrilinearPoint<S>> points,
                                                                       double x, double y, double z,
                                                                       ExtrapolationPolicy policy);
};

#define JV_INSTANCES(S)                                                                                             \
  extern template std::optional<S> BilinearInterpolator::interpolate_with_extrapolation<S>(                         \
      std::vector<BilinearPoint<S>>, double, double, ExtrapolationPolicy);                                          \
  extern template std::optional<S> TrilinearInterpolator::interpolate_with_extrapolation<S>(                        \
      std::vector<TrilinearPoint<S>>, double, double, double, ExtrapolationPolicy);                                 \
  extern template std::optional<S> multilinear::interpolate<2, S>(const std::array<double, 2>&,                     \
                                                                  std::vector<multilinear::GridPoint<2, S>>, bool); \
  extern template std::optional<S> multilinear::interpolate<3, S>(const std::array<double, 3>&,                     \
                                                                  std::vector<multilinear::GridPoint<3, S>>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
