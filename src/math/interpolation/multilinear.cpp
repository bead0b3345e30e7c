/*
 * Interpolates over scattered points by reducing one coordinate at a time. The two- and
 * three-dimensional entry points repack their points as coordinate and value pairs; interpolate
 * then validates and sorts them, and interpolate_slice recurses over the sorted list. At each
 * depth the slice splits into runs of equal coordinate, the runs on either side of the query are
 * resolved along the next coordinate, and their results are blended. The recursion relies on the
 * sort and on the absence of duplicates, and a missing result at any depth makes the whole query
 * empty.
 */
#include "math/interpolation/multilinear.hpp"

#include <algorithm>
#include <cmath>

#include "ad/scalar.hpp"

namespace jorvane::math {

namespace {

// a + (b - a) t; the Dual form records one node.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
using ad::lerp;

}  // namespace

namespace multilinear {

template <std::size_t N, ad::Scalar S>
std::optional<S> interpolate(const std::array<double, N>& query, std::vector<GridPoint<N, S>> points, bool flat) {
  using std::isfinite;
  // A NaN would pass both range tests of interpolate_slice and give a count of zero there, so that
  // slice[e - 1] would read before the slice.
  if (!std::ranges::all_of(query, [](double q) { return isfinite(q); })) return std::nullopt;
  if (points.empty()) return std::nullopt;
  for (auto& [coords, value] : points) {
    if (!std::ranges::all_of(coords, [](double c) { return isfinite(c); })) return std::nullopt;
    if (!isfinite(ad::value(value))) return std::nullopt;
    for (double& c : coords) {
      if (c == 0.0) c = 0.0;  // -0 and +0 are one coordinate
    }
  }
  // All coordinates are finite and zeros are positive, so the ordinary order
  // is the total order here.
  std::ranges::stable_sort(points, [](const GridPoint<N, S>& a, const GridPoint<N, S>& b) { return a.first < b.first; });
  // Sorting puts equal coordinates side by side, so comparing neighbours finds them all. A
  // duplicate left in would make the deepest step pick whichever point came first.
  const auto duplicate = std::ranges::adjacent_find(
      points, [](const GridPoint<N, S>& a, const GridPoint<N, S>& b) { return a.first == b.first; });
  if (duplicate != points.end()) return std::nullopt;
  return interpolate_slice<N, S>(query, points, 0, flat);
}

template <std::size_t N, ad::Scalar S>
std::optional<S> interpolate_slice(const std::array<double, N>& query, std::span<const GridPoint<N, S>> slice,
                                   std::size_t depth, bool flat) {
  if (slice.empty()) return std::nullopt;
  // Every coordinate has been matched by now, and with duplicates refused the slice holds a single
  // point.
  if (depth >= N) return slice.front().second;

  // The searches below need the slice ordered by this coordinate, which holds because its points
  // agree on all earlier ones.
  const auto coord = [depth](const GridPoint<N, S>& p) { return p.first[depth]; };
  // Number of points of the slice whose coordinate is below (or at most) c.
  const auto count_below = [&](double c) {
    return static_cast<std::size_t>(
        std::ranges::partition_point(slice, [&](const GridPoint<N, S>& p) { return coord(p) < c; }) - slice.begin());
  };
  const auto count_at_most = [&](double c) {
    return static_cast<std::size_t>(
        std::ranges::partition_point(slice, [&](const GridPoint<N, S>& p) { return coord(p) <= c; }) - slice.begin());
  };
  // The points whose coordinate equals c, resolved along the next coordinate.
  const auto resolve_run = [&](double c) {
    // The run keeps the sorted order of the remaining coordinates, which is what the next depth
    // requires.
    const std::size_t first = count_below(c);
    const std::size_t last = count_at_most(c);
    return interpolate_slice<N, S>(query, slice.subspan(first, last - first), depth + 1, flat);
  };

  const double q = query[depth];
  const double lo = coord(slice.front());
  const double hi = coord(slice.back());
  // The range is that of this slice, not of the whole grid. If x = 1 has y from 90 to 110 and x =
  // 2 has y from 95 to 105, then y = 108 is inside the first and clamped or refused in the second.
  if (q < lo || q > hi) {
    if (!flat) return std::nullopt;
    return resolve_run(q < lo ? lo : hi);
  }

  // For coordinates 1, 1, 2, 4 and q = 3, e is 3, so x_lo is 2, x_hi is 4 and the weight is 0.5.
  const std::size_t e = count_at_most(q);  // at least 1, since q >= lo
  const double x_lo = coord(slice[e - 1]);
  std::optional<S> r_lo = resolve_run(x_lo);
  if (!r_lo) return std::nullopt;
  // An exact match must return here: at q == hi there is no slice[e], and elsewhere the upper run
  // could fail a query that does not need it.
  if (q == x_lo) return r_lo;
  // q < hi here, so a larger coordinate exists.
  const double x_hi = coord(slice[e]);
  std::optional<S> r_hi = resolve_run(x_hi);
  if (!r_hi) return std::nullopt;
  return lerp(*r_lo, *r_hi, (q - x_lo) / (x_hi - x_lo));
}

}  // namespace multilinear

// For values 1, 3, 5, 7 at (1, 10), (1, 20), (2, 10), (2, 20), the query (1.5, 15) resolves x = 1
// to 2 and x = 2 to 6, and blends them to 4.
template <ad::Scalar S>
std::optional<S> BilinearInterpolator::interpolate_with_extrapolation(std::vector<BilinearPoint<S>> points, double x,
                                                                      double y, ExtrapolationPolicy policy) {
  std::vector<multilinear::GridPoint<2, S>> grid;
  grid.reserve(points.size());
  for (auto& p : points) grid.emplace_back(std::array<double, 2>{p.x, p.y}, std::move(p.value));
  return multilinear::interpolate<2, S>({x, y}, std::move(grid), policy == ExtrapolationPolicy::Flat);
}

template <ad::Scalar S>
std::optional<S> TrilinearInterpolator::interpolate_with_extrapolation(std::vector<TrilinearPoint<S>> points,
                                                                       double x, double y, double z,
                                                                       ExtrapolationPolicy policy) {
  std::vector<multilinear::GridPoint<3, S>> grid;
  grid.reserve(points.size());
  for (auto& p : points) grid.emplace_back(std::array<double, 3>{p.x, p.y, p.z}, std::move(p.value));
  return multilinear::interpolate<3, S>({x, y, z}, std::move(grid), policy == ExtrapolationPolicy::Flat);
}

#define JV_INSTANCES(S)                                                                                      \
  template std::optional<S> multilinear::interpolate<2, S>(const std::array<double, 2>&,                     \
                                                           std::vector<multilinear::GridPoint<2, S>>, bool); \
  template std::optional<S> multilinear::interpolate<3, S>(const std::array<double, 3>&,                     \
                                                           std::vector<multilinear::GridPoint<3, S>>, bool); \
  template std::optional<S> multilinear::interpolate_slice<2, S>(                                            \
      const std::array<double, 2>&, std::span<const multilinear::GridPoint<2, S>>, std::size_t, bool);       \
  template std::optional<S> multilinear::interpolate_slice<3, S>(                                            \
      const std::array<double, 3>&, std::span<const multilinear::GridPoint<3, S>>, std::size_t, bool);       \
  template std::optional<S> BilinearInterpolator::interpolate_with_extrapolation<S>(                         \
      std::vector<BilinearPoint<S>>, double, double, ExtrapolationPolicy);                                   \
  template std::optional<S> TrilinearInterpolator::interpolate_with_extrapolation<S>(                        \
      std::vector<TrilinearPoint<S>>, double, double, double, ExtrapolationPolicy);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math
