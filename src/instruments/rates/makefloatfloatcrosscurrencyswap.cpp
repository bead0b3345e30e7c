#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<FloatFloatCrossCurrencySwap<T>> MakeFloatFloatCrossCurrencySwap<T>::build() && {
  JV_CHECK(this->check_dates_and_notionals());
  JV_CHECK(this->check_currencies());
  indices::MarketIndex domestic_index = JV_TRY(required(std::move(domestic_market_index_), "Domestic market index"));
  indices::MarketIndex foreign_index = JV_TRY(required(std::move(foreign_market_index_), "Foreign market index"));
  std::string identifier = JV_TRY(this->take_identifier());

  const auto [domestic, foreign] = this->leg_terms(time::Frequency::Quarterly, time::Frequency::Quarterly);
  Leg<T> domestic_leg =
      JV_TRY(detail::floating(detail::bullet_leg<T>(domestic), domestic_spread_.value_or(0.0), domestic_index).build());
  Leg<T> foreign_leg =
      JV_TRY(detail::floating(detail::bullet_leg<T>(foreign), foreign_spread_.value_or(0.0), foreign_index).build());
  return FloatFloatCrossCurrencySwap<T>(std::move(identifier), std::move(domestic_leg), std::move(foreign_leg),
                                        domestic.currency, foreign.currency, std::move(domestic_index),
                                        std::move(foreign_index));
}

#define JV_INSTANCES(S) template class MakeFloatFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
