// A rate with its day counter, compounding and frequency: it turns a time into
// the growth of one unit of money, and a growth over a time back into a rate.
#pragma once

#include "ad/scalar.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates {

template <ad::Scalar T>
class InterestRate {
 public:
  InterestRate(T rate, RateDefinition definition) : rate_(std::move(rate)), definition_(definition) {}
  InterestRate(T rate, time::DayCounter day_counter, Compounding compounding, time::Frequency frequency)
      : InterestRate(std::move(rate), RateDefinition{day_counter, compounding, frequency}) {}

  // The checked forms: `Compounded` with `Once` or `NoFrequency` is refused
  // (check_rate_definition). The constructors above take the conventions as
  // they are, for definitions already checked.
  [[nodiscard]] static utils::Result<InterestRate> make(T rate, RateDefinition definition);
  [[nodiscard]] static utils::Result<InterestRate> make(T rate, time::DayCounter day_counter, Compounding compounding,
                                                        time::Frequency frequency) {
    return make(std::move(rate), RateDefinition{day_counter, compounding, frequency});
  }

  [[nodiscard]] const T& rate() const { return rate_; }
  [[nodiscard]] const RateDefinition& rate_definition() const { return definition_; }
  [[nodiscard]] time::DayCounter day_counter() const { return definition_.day_counter; }
  [[nodiscard]] Compounding compounding() const { return definition_.compounding; }
  [[nodiscard]] time::Frequency frequency() const { return definition_.frequency; }

  // Growth of one unit over t years. Nothing is guarded here: a negative time or
  // an unchecked definition gives what the arithmetic gives.
  [[nodiscard]] T compound_factor(double t) const;
  // Over the rate's own year fraction from start to end.
  [[nodiscard]] T compound_factor(time::Date start, time::Date end) const;

  // The rate that grows one unit into `compound` over t years under the given
  // conventions, which are checked first as by `make`. The double form returns
  // exactly 0 for a factor within 1e-12 of one; the Dual form keeps the formula
  // whenever t > 0, so derivatives survive.
  [[nodiscard]] static utils::Result<InterestRate> implied_rate(const T& compound, time::DayCounter day_counter,
                                                                Compounding compounding, time::Frequency frequency,
                                                                double t);

 private:
  T rate_;
  RateDefinition definition_;
};

#define JV_INSTANCES(S) extern template class InterestRate<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates
