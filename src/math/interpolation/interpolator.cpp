#include "math/interpolation/interpolator.hpp"

#include <array>

#include "math/interpolation/cubicsplineinterpolator.hpp"
#include "math/interpolation/linearinterpolator.hpp"
#include "math/interpolation/loglinearinterpolator.hpp"
#include "utils/record.hpp"

namespace jorvane::math {

namespace {

constexpr std::array<std::string_view, 3> kInterpolatorNames = {"Linear", "LogLinear", "CubicSpline"};
constexpr std::array<std::string_view, 2> kPolicyNames = {"Reject", "Flat"};

}  // namespace

std::string_view to_string(Interpolator interpolator) {
  const auto code = static_cast<std::size_t>(interpolator);
  if (code >= kInterpolatorNames.size()) utils::abandon("unknown interpolator code");
  return kInterpolatorNames[code];
}

std::string_view to_string(ExtrapolationPolicy policy) {
  const auto code = static_cast<std::size_t>(policy);
  if (code >= kPolicyNames.size()) utils::abandon("unknown extrapolation policy code");
  return kPolicyNames[code];
}

template <class S>
utils::Result<S> interpolate(Interpolator interpolator, const S& x, std::span<const S> xs, std::span<const S> ys,
                             bool allow_extrapolation) {
  switch (interpolator) {
    case Interpolator::Linear:
      return LinearInterpolator::interpolate(x, xs, ys, allow_extrapolation);
    case Interpolator::LogLinear:
      return LogLinearInterpolator::interpolate(x, xs, ys, allow_extrapolation);
    case Interpolator::CubicSpline:
      return CubicSplineInterpolator::interpolate(x, xs, ys, allow_extrapolation);
  }
  utils::abandon("unknown interpolator code");
}

template utils::Result<double> interpolate<double>(Interpolator, const double&, std::span<const double>,
                                                   std::span<const double>, bool);
template utils::Result<ad::Dual> interpolate<ad::Dual>(Interpolator, const ad::Dual&, std::span<const ad::Dual>,
                                                       std::span<const ad::Dual>, bool);

}  // namespace jorvane::math

namespace jorvane::utils::record {

ReadResult<math::Interpolator> Record<math::Interpolator>::read(const Input& in) {
  const std::size_t index = JV_TRY(read_unit_variant(in, math::kInterpolatorNames));
  return static_cast<math::Interpolator>(index);
}

json::Value Record<math::Interpolator>::write(math::Interpolator interpolator) {
  return json::Value(math::to_string(interpolator));
}

ReadResult<math::ExtrapolationPolicy> Record<math::ExtrapolationPolicy>::read(const Input& in) {
  const std::size_t index = JV_TRY(read_unit_variant(in, math::kPolicyNames));
  return static_cast<math::ExtrapolationPolicy>(index);
}

json::Value Record<math::ExtrapolationPolicy>::write(math::ExtrapolationPolicy policy) {
  return json::Value(math::to_string(policy));
}

}  // namespace jorvane::utils::record
