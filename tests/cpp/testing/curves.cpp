/*
 * Builds a flat test discount curve from exact exponentials, in plain or differentiable numbers.
 */
#include "testing/curves.hpp"

#include <cmath>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "math/interpolation/interpolator.hpp"

namespace jorvane::testing {

// Pillars lie 365 days apart, so under Actual/365 pillar y sits at time y exactly: at rate 0.03, y
// = 2 gives exp(-0.06), about 0.9418.
template <class S>
rates::DiscountTermStructure<S> flat_curve(time::Date reference, double rate) {
  std::vector<time::Date> dates;
  std::vector<S> factors;
  for (int y = 0; y <= 40; ++y) {
    dates.push_back(reference + 365 * y);
    const double df = std::exp(-rate * y);
    if constexpr (std::is_same_v<S, ad::Dual>) {
      factors.push_back(ad::Dual::constant(df));  // never a tape input
    } else {
      factors.push_back(df);
    }
  }
  auto curve = rates::DiscountTermStructure<S>::create(dates, factors, time::DayCounter::Actual365,
                                                       math::Interpolator::LogLinear, true);
  if (!curve) ADD_FAILURE() << curve.error().to_string();
  return std::move(*curve);
}

// The template body is visible only here, so another scalar type needs its own instantiation to
// link.
template rates::DiscountTermStructure<double> flat_curve(time::Date, double);
template rates::DiscountTermStructure<ad::Dual> flat_curve(time::Date, double);

}  // namespace jorvane::testing
