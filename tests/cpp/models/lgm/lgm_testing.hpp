// A smooth curve in either number type for the LGM tests: ln P(t) =
// -(r0 + r1 t) t, so the instantaneous forward is r0 + 2 r1 t; it fails on a
// negative time as the library curves do.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "rates/interestratestermstructure.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::models::lgm::testing {

template <ad::Scalar T>
class QuadraticCurve final : public rates::InterestRatesTermStructure<T> {
 public:
  QuadraticCurve(T r0, T r1) : r0_(std::move(r0)), r1_(std::move(r1)) {}

  time::Date reference_date() const override { return time::Date(2025, 1, 2); }
  utils::Result<T> discount_factor(time::Date date) const override {
    return discount_factor_from_time(day_counter().year_fraction(reference_date(), date));
  }
  utils::Result<T> forward_rate(time::Date, time::Date, const rates::RateDefinition&) const override {
    return std::unexpected(utils::JVError::not_implemented("not used"));
  }
  std::vector<std::pair<time::Date, T>> nodes() const override { return {}; }
  time::DayCounter day_counter() const override { return time::DayCounter::Actual365; }
  utils::Result<T> discount_factor_from_time(double t) const override {
    using std::exp;
    if (t < 0.0) return std::unexpected(utils::JVError::invalid_value("Time must be non-negative"));
    return T(exp(-(r0_ + r1_ * t) * t));
  }
  utils::Result<T> forward_rate_from_time(double, double) const override {
    return std::unexpected(utils::JVError::not_implemented("not used"));
  }

  double forward(double t) const { return ad::value(r0_) + 2.0 * ad::value(r1_) * t; }
  double p(double t) const { return std::exp(-(ad::value(r0_) + ad::value(r1_) * t) * t); }

 private:
  T r0_;
  T r1_;
};

}  // namespace jorvane::models::lgm::testing
