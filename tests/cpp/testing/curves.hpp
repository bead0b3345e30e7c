// Curves the C++ tests of several areas build alike.
#pragma once

#include "ad/dual.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "time/date.hpp"

namespace jorvane::testing {

// A flat continuously compounded curve at `rate`: yearly log-linear pillars
// (365 days apart, Actual/365) from `reference` to 40 years, extrapolated.
template <class S>
rates::DiscountTermStructure<S> flat_curve(time::Date reference, double rate);

extern template rates::DiscountTermStructure<double> flat_curve(time::Date, double);
extern template rates::DiscountTermStructure<ad::Dual> flat_curve(time::Date, double);

}  // namespace jorvane::testing
