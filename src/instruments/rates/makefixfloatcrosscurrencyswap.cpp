#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<FixFloatCrossCurrencySwap<T>> MakeFixFloatCrossCurrencySwap<T>::build() && {
  JV_CHECK(this->check_dates_and_notionals());
  const double fixed_rate = JV_TRY(required(fixed_rate_, "Fixed rate"));
  const rates::RateDefinition definition = JV_TRY(required(rate_definition_, "Rate definition"));
  JV_CHECK(this->check_currencies());
  indices::MarketIndex index = JV_TRY(required(std::move(floating_index_), "Foreign market index"));
  std::string identifier = JV_TRY(this->take_identifier());

  const auto [domestic, foreign] = this->leg_terms(time::Frequency::Semiannual, time::Frequency::Quarterly);
  Leg<T> fixed_leg = JV_TRY(detail::fixed(detail::bullet_leg<T>(domestic), fixed_rate, definition).build());
  Leg<T> floating_leg = JV_TRY(detail::floating(detail::bullet_leg<T>(foreign), spread_.value_or(0.0), index).build());
  return FixFloatCrossCurrencySwap<T>(std::move(identifier), std::move(fixed_leg), std::move(floating_leg),
                                      domestic.currency, foreign.currency, std::move(index));
}

#define JV_INSTANCES(S) template class MakeFixFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
