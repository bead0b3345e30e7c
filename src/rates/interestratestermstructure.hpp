// What every yield curve answers: discount factors and forward rates by date
// or by time. Times are year fractions from the reference date under the
// curve's day counter, plain doubles in both number types.
#pragma once

#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates {

template <ad::Scalar T>
class InterestRatesTermStructure {
 public:
  virtual ~InterestRatesTermStructure() = default;

  [[nodiscard]] virtual time::Date reference_date() const = 0;
  [[nodiscard]] virtual utils::Result<T> discount_factor(time::Date date) const = 0;
  // The forward over [start, end] under the rate's own conventions: the
  // accrual is the rate definition's year fraction, not the curve's time axis.
  [[nodiscard]] virtual utils::Result<T> forward_rate(time::Date start, time::Date end,
                                                      const RateDefinition& definition) const = 0;
  // (pillar date, discount factor) in date order.
  [[nodiscard]] virtual std::vector<std::pair<time::Date, T>> nodes() const = 0;
  // The curve's time axis.
  [[nodiscard]] virtual time::DayCounter day_counter() const = 0;
  [[nodiscard]] virtual utils::Result<T> discount_factor_from_time(double t) const = 0;
  // Simply compounded over [t1, t2].
  [[nodiscard]] virtual utils::Result<T> forward_rate_from_time(double t1, double t2) const = 0;

 protected:
  InterestRatesTermStructure() = default;
  InterestRatesTermStructure(const InterestRatesTermStructure&) = default;
  InterestRatesTermStructure(InterestRatesTermStructure&&) = default;
  InterestRatesTermStructure& operator=(const InterestRatesTermStructure&) = default;
  InterestRatesTermStructure& operator=(InterestRatesTermStructure&&) = default;
};

}  // namespace jorvane::rates
