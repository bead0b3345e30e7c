/*
 * Prepares leg builders in two stages: bullet_leg() sets the terms common to both kinds, then
 * fixed() or floating() adds the rate type and what goes with it. Nothing is built here, so the
 * caller can still set more inputs on the returned request.
 */
#include "instruments/detail/productlegs.hpp"

#include <utility>

#include "rates/interestrate.hpp"

namespace jorvane::instruments::detail {

template <ad::Scalar T>
MakeLeg<T> bullet_leg(const LegTerms& terms) {
  MakeLeg<T> leg;
  leg.with_leg_index(terms.leg_index)
      .with_notional(terms.notional)
      .with_start_date(terms.start_date)
      .with_end_date(terms.end_date)
      .with_payment_frequency(terms.frequency)
      .with_side(terms.side)
      .with_payment_structure(PaymentStructure::Bullet)
      .with_asset_class(terms.asset_class)
      .with_currency(terms.currency);
  // Runs on the named leg because pass_on() changes its builder through a reference.
  pass_on(terms.conventions, leg);
  return leg;
}

template <ad::Scalar T>
MakeLeg<T> fixed(MakeLeg<T> leg, double rate, rates::RateDefinition definition) {
  leg.with_rate_type(RateType::Fixed).with_rate(rates::InterestRate<T>(T(rate), definition));
  return leg;
}

template <ad::Scalar T>
MakeLeg<T> floating(MakeLeg<T> leg, double spread, indices::MarketIndex forward_index) {
  leg.with_rate_type(RateType::Floating).with_spread(spread).with_forward_index(std::move(forward_index));
  return leg;
}

// The template bodies are in this source file, so a new function template needs its own line here
// to link elsewhere.
#define JV_INSTANCES(S)                                                 \
  template MakeLeg<S> bullet_leg(const LegTerms&);                      \
  template MakeLeg<S> fixed(MakeLeg<S>, double, rates::RateDefinition); \
  template MakeLeg<S> floating(MakeLeg<S>, double, indices::MarketIndex);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments::detail
