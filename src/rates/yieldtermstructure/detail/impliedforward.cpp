/*
 * Turns the discount factors at two dates into the forward rate between them, quoted under the
 * caller's definition, and instantiates the template for the library's scalar types.
 */
#include "rates/yieldtermstructure/detail/impliedforward.hpp"

#include "rates/interestrate.hpp"

namespace jorvane::rates::detail {

template <ad::Scalar T>
utils::Result<T> implied_forward(const T& d1, const T& d2, time::Date start, time::Date end,
                                 const RateDefinition& definition) {
  const double tau = definition.day_counter.year_fraction(start, end);
  // Growth over the period: factors 0.98 and 0.96 give about 1.0208, which implied_rate restates
  // as a rate over tau.
  const T compound = d1 / d2;
  const InterestRate<T> rate = JV_TRY(InterestRate<T>::implied_rate(compound, definition.day_counter,
                                                                    definition.compounding, definition.frequency, tau));
  return rate.rate();
}

#define JV_INSTANCES(S) \
  template utils::Result<S> implied_forward<S>(const S&, const S&, time::Date, time::Date, const RateDefinition&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates::detail
