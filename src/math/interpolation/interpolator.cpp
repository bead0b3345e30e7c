/*
 * Maps the interpolation kinds and extrapolation policies to and from their names, and sends a
 * query to the interpolator chosen at run time. One table per enum serves both to_string and the
 * record reader, so a name that is written can be read back. `interpolate` takes a plain bool for
 * extrapolation and leaves the input checks to the interpolator it calls.
 */
#include "math/interpolation/interpolator.hpp"

#include "math/interpolation/cubicsplineinterpolator.hpp"
#include "math/interpolation/linearinterpolator.hpp"
#include "math/interpolation/loglinearinterpolator.hpp"
#include "utils/enumrecord.hpp"

namespace jorvane::math {

namespace {

// A new interpolator needs a row here as well as a case in `interpolate`; without the row,
// to_string abandons on it.
constexpr auto interpolator_table = utils::enum_table<Interpolator>({
    {Interpolator::Linear, "Linear"},
    {Interpolator::LogLinear, "LogLinear"},
    {Interpolator::CubicSpline, "CubicSpline"}});
constexpr auto policy_table = utils::enum_table<ExtrapolationPolicy>(
    {{ExtrapolationPolicy::Reject, "Reject"}, {ExtrapolationPolicy::Flat, "Flat"}});

}  // namespace

std::string_view to_string(Interpolator interpolator) {
  const auto i = interpolator_table.index(interpolator);
  // A value outside the table, such as one cast from a stray integer, ends here and not in an
  // error result.
  if (!i) utils::abandon("unknown interpolator code");
  return interpolator_table.names[*i];
}

std::string_view to_string(ExtrapolationPolicy policy) {
  const auto i = policy_table.index(policy);
  if (!i) utils::abandon("unknown extrapolation policy code");
  return policy_table.names[*i];
}

template <ad::Scalar S>
utils::Result<S> interpolate(Interpolator interpolator, const S& x, std::span<const S> xs, std::span<const S> ys,
                             bool allow_extrapolation) {
  switch (interpolator) {
    case Interpolator::Linear:
      return LinearInterpolator::interpolate(x, xs, ys, allow_extrapolation);
    case Interpolator::LogLinear:
      return LogLinearInterpolator::interpolate(x, xs, ys, allow_extrapolation);
    // Solves for the moments again on each call, so many queries on the same pillars are cheaper
    // through compute_moments_f64 or compute_moments_dual and `evaluate`.
    case Interpolator::CubicSpline:
      return CubicSplineInterpolator::interpolate(x, xs, ys, allow_extrapolation);
  }
  // Reached only by a value that matches no case, since each case returns.
  utils::abandon("unknown interpolator code");
}

#define JV_INSTANCES(S) \
  template utils::Result<S> interpolate<S>(Interpolator, const S&, std::span<const S>, std::span<const S>, bool);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::math

namespace jorvane::utils::record {

ReadResult<math::Interpolator> Record<math::Interpolator>::read(const Input& in) {
  return read_enum(in, math::interpolator_table);
}

json::Value Record<math::Interpolator>::write(math::Interpolator interpolator) {
  return json::Value(math::to_string(interpolator));
}

ReadResult<math::ExtrapolationPolicy> Record<math::ExtrapolationPolicy>::read(const Input& in) {
  return read_enum(in, math::policy_table);
}

json::Value Record<math::ExtrapolationPolicy>::write(math::ExtrapolationPolicy policy) {
  return json::Value(math::to_string(policy));
}

}  // namespace jorvane::utils::record
