/*
 * Describes two floating legs, domestic and foreign, as MakeLeg builders and assembles the built
 * legs into a swap. Both methods keep the domestic leg first, and the structured bindings in build
 * rely on that order. The presence checks sit in leg_requests, which build calls before it reads
 * either index.
 */
#include "instruments/rates/makefloatfloatcrosscurrencyswap.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<std::array<MakeLeg<T>, 2>> MakeFloatFloatCrossCurrencySwap<T>::leg_requests() const {
  JV_CHECK(this->check_dates_and_notionals());
  JV_CHECK(this->check_currencies());
  // The checks run one after another and stop at the first failure: with both indices absent, only
  // the domestic one is reported.
  JV_CHECK(utils::check_set(domestic_market_index_, "Domestic market index"));
  JV_CHECK(utils::check_set(foreign_market_index_, "Foreign market index"));
  const auto [domestic, foreign] = this->leg_terms(time::Frequency::Quarterly, time::Frequency::Quarterly);
  return std::array{
      detail::floating(detail::bullet_leg<T>(domestic), domestic_spread_.value_or(0.0), *domestic_market_index_),
      detail::floating(detail::bullet_leg<T>(foreign), foreign_spread_.value_or(0.0), *foreign_market_index_)};
}

template <ad::Scalar T>
utils::Result<FloatFloatCrossCurrencySwap<T>> MakeFloatFloatCrossCurrencySwap<T>::build() && {
  auto [domestic_request, foreign_request] = JV_TRY(leg_requests());
  std::string identifier = JV_TRY(this->take_identifier());
  Leg<T> domestic_leg = JV_TRY(std::move(domestic_request).build());
  Leg<T> foreign_leg = JV_TRY(std::move(foreign_request).build());
  // Each currency is taken from its finished leg before that leg is moved into the swap.
  const currencies::Currency domestic = domestic_leg.currency();
  const currencies::Currency foreign = foreign_leg.currency();
  // The indices can be moved out now because the leg requests, made in a const method, could only
  // copy them.
  return FloatFloatCrossCurrencySwap<T>(std::move(identifier), std::move(domestic_leg), std::move(foreign_leg),
                                        domestic, foreign, std::move(*domestic_market_index_),
                                        std::move(*foreign_market_index_));
}

#define JV_INSTANCES(S) template class MakeFloatFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
