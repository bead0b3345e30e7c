// The contracts through which one bond valuation is written for every bond:
// what a bond trade offers it, what a bond engine must do, the record an
// engine values, and the state of one valuation. Dispatch is static.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/collateral.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricerstate.hpp"
#include "core/side.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "instruments/fixedincome/callschedule.hpp"
#include "rates/compounding.hpp"
#include "rates/interestratestermstructure.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"

namespace jorvane::pricers::fixedincome {

// One cashflow still to be paid: its amount in currency and its payment date.
template <ad::Scalar T>
struct ResolvedCashflow {
  T amount;
  time::Date date;
};

// What an engine values: the remaining cashflows on a curve, at a date.
template <ad::Scalar T>
struct BondPricingInputs {
  std::reference_wrapper<const rates::InterestRatesTermStructure<T>> curve;
  std::vector<ResolvedCashflow<T>> cashflows;                    // by payment date
  std::reference_wrapper<const instruments::Leg<ad::Dual>> leg;  // fixings set
  std::span<const instruments::CallScheduleEntry> call_schedule;
  double units;
  time::Date valuation_date;            // settlement in plain numbers, evaluation date in Dual
  time::DayCounter spread_day_counter;  // of the times t in exp(-spread t)
};

// The state of one bond valuation; the bundle is the PricerState's.
struct BondState : core::PricerState {
  explicit BondState(core::marketdatahandling::MarketData data) : core::PricerState(std::move(data)) {}
  BondState() = default;

  std::optional<ad::Dual> ad_value;              // the recorded, side-signed valuation
  std::optional<ad::Dual> ad_spread;             // the spread as a tape input
  std::vector<instruments::Leg<ad::Dual>> legs;  // one leg: contractual, then resolved
  std::string spread_label;
  std::optional<indices::MarketIndex> discount_index;
  double spread = 0.0;
  time::Date evaluation_date;
  time::Date settlement_date;
  time::DayCounter spread_day_counter = time::DayCounter::Actual365;
};

// A bond trade as the valuation reads it: the bond and its position.
template <class Trade>
concept BondTrade = requires(const Trade& t) {
  { t.identifier() } -> std::convertible_to<std::string>;
  { t.yield_rate_definition() } -> std::same_as<utils::Result<rates::RateDefinition>>;
  { t.bond.leg() } -> std::same_as<const instruments::Leg<ad::Dual>&>;
  { t.bond.units() } -> std::convertible_to<double>;
  { t.position.pricing_anchor } -> std::convertible_to<instruments::BondPricingAnchor>;
};

template <BondTrade Trade>
[[nodiscard]] const instruments::Leg<ad::Dual>& bond_leg(const Trade& trade) {
  return trade.bond.leg();
}
// Empty for a bond without issuer calls.
template <BondTrade Trade>
[[nodiscard]] std::span<const instruments::CallScheduleEntry> bond_call_schedule(const Trade& trade) {
  if constexpr (requires { trade.bond.call_schedule(); }) {
    return trade.bond.call_schedule();
  } else {
    return {};
  }
}

// An engine E of trades Trade: its model types in plain numbers and in Dual
// (`E::Model`, `E::ADModel`), and the operations in the order the valuation
// calls them. `value` falls as the spread rises and changes nothing.
template <class E, class Trade>
concept BondPricingEngine = BondTrade<Trade> &&
    requires(const E& e, const Trade& t, const indices::MarketIndex& index,
             const core::marketdatahandling::MarketDataProvider& provider, const typename E::Model& model,
             const typename E::ADModel& ad_model, const core::marketdatahandling::MarketData& data,
             const BondPricingInputs<double>& plain, const BondPricingInputs<ad::Dual>& dual, const ad::Dual& s,
             const BondState& state) {
  { e.discount_policy() } -> std::same_as<const core::DiscountPolicy*>;
  {
    e.prepare(t, index, provider)
    } -> std::same_as<utils::Result<std::pair<core::marketdatahandling::MarketData, typename E::Model>>>;
  { e.value(model, plain, 0.0) } -> std::same_as<utils::Result<double>>;
  { e.ad_model(model, data) } -> std::same_as<utils::Result<typename E::ADModel>>;
  { e.value(ad_model, dual, s) } -> std::same_as<utils::Result<ad::Dual>>;
  { e.handle_cashflows(t, state) } -> std::same_as<utils::Result<core::CashflowsTable>>;
};

}  // namespace jorvane::pricers::fixedincome
