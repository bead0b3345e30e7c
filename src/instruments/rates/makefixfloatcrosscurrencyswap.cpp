/*
 * leg_requests checks the leg inputs and describes the two legs as MakeLeg builders; build turns
 * these into legs and joins them in a swap. leg_requests is const and leaves the builder intact,
 * so it can also be called by itself, while build uses the builder up.
 */
#include "instruments/rates/makefixfloatcrosscurrencyswap.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

template <ad::Scalar T>
utils::Result<std::array<MakeLeg<T>, 2>> MakeFixFloatCrossCurrencySwap<T>::leg_requests() const {
  JV_CHECK(this->check_dates_and_notionals());
  const double fixed_rate = JV_TRY(required(fixed_rate_, "Fixed rate"));
  const rates::RateDefinition definition = JV_TRY(required(rate_definition_, "Rate definition"));
  JV_CHECK(this->check_currencies());
  JV_CHECK(utils::check_set(floating_index_, "Foreign market index"));
  const auto [domestic, foreign] = this->leg_terms(time::Frequency::Semiannual, time::Frequency::Quarterly);
  // The presence checks above are what make reading *floating_index_ valid here.
  return std::array{detail::fixed(detail::bullet_leg<T>(domestic), fixed_rate, definition),
                    detail::floating(detail::bullet_leg<T>(foreign), spread_.value_or(0.0), *floating_index_)};
}

template <ad::Scalar T>
utils::Result<FixFloatCrossCurrencySwap<T>> MakeFixFloatCrossCurrencySwap<T>::build() && {
  auto [fixed_request, floating_request] = JV_TRY(leg_requests());
  // Taken after leg_requests, so an absent leg input is reported ahead of an absent identifier,
  // and both ahead of an error from building a leg.
  std::string identifier = JV_TRY(this->take_identifier());
  Leg<T> fixed_leg = JV_TRY(std::move(fixed_request).build());
  Leg<T> floating_leg = JV_TRY(std::move(floating_request).build());
  // Read into locals first: the legs are moved in the constructor call below, and the order in
  // which its arguments are evaluated is not fixed.
  const currencies::Currency domestic = fixed_leg.currency();
  const currencies::Currency foreign = floating_leg.currency();
  return FixFloatCrossCurrencySwap<T>(std::move(identifier), std::move(fixed_leg), std::move(floating_leg), domestic,
                                      foreign, std::move(*floating_index_));
}

#define JV_INSTANCES(S) template class MakeFixFloatCrossCurrencySwap<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
