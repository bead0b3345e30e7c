// Bond valuation: the market data a bond needs, its coupon fixings, the
// cashflows still to be paid and the principal outstanding; the spread a
// quoted price implies, yield, duration and sensitivities; and the one
// valuation routine every bond engine is driven by.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "ad/scalar.hpp"
#include "core/pricing/evaluationresults.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricer.hpp"
#include "core/request.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/bondpricinganchor.hpp"
#include "pricers/fixedincome/bondengine.hpp"
#include "rates/compounding.hpp"
#include "time/date.hpp"
#include "utils/errors.hpp"
#include "utils/function_ref.hpp"

namespace jorvane::pricers::fixedincome {

// --- Cashflow resolution ---

// The discount curve of `discount_index` and of every coupon index (each
// once), and a required fixing per coupon accruing from before `evaluation_date`.
[[nodiscard]] core::marketdatahandling::MarketDataRequest contractual_market_request(
    const instruments::Leg<ad::Dual>& leg, const indices::MarketIndex& discount_index, time::Date evaluation_date);

// A coupon accruing from before the evaluation date takes the index's fixing
// on its accrual start; a later one the forward of the index's own curve.
[[nodiscard]] utils::Result<ad::Dual> resolve_coupon_fixing(const core::marketdatahandling::MarketData& data,
                                                            const indices::MarketIndex& index, time::Date start,
                                                            time::Date end, time::Date evaluation_date);

// A copy of the leg with every floating and capped/floored coupon fixed.
[[nodiscard]] utils::Result<instruments::Leg<ad::Dual>> resolve_leg(const instruments::Leg<ad::Dual>& leg,
                                                                    const core::marketdatahandling::MarketData& data,
                                                                    time::Date evaluation_date);

// Coupons and redemptions paid strictly after settlement, by payment date
// (stable); disbursements never. Constant amounts and option-embedded
// cashflows are refused wherever they fall.
[[nodiscard]] utils::Result<std::vector<ResolvedCashflow<ad::Dual>>> remaining_cashflows(
    const instruments::Leg<ad::Dual>& leg, time::Date settlement_date);
[[nodiscard]] std::vector<ResolvedCashflow<double>> plain_cashflows(std::span<const ResolvedCashflow<ad::Dual>> flows);

// The redemptions paid strictly after settlement; refused unless positive.
[[nodiscard]] utils::Result<double> outstanding_principal(const instruments::Leg<ad::Dual>& leg,
                                                          time::Date settlement_date);

// Σ A (D(d) / D(v)) exp(-s t(v, d)) over the inputs' cashflows, v the
// valuation date and t under the spread day counter.
template <ad::Scalar T>
[[nodiscard]] utils::Result<T> discounted_value(const BondPricingInputs<T>& inputs, const T& spread);

// --- Analytics ---

// The dirty price per `units` of outstanding principal quoted by a price
// anchor (a clean price plus the accrued interest of the coupon whose accrual
// strictly contains settlement); none for a spread anchor.
[[nodiscard]] utils::Result<std::optional<double>> quoted_dirty_price(instruments::BondPricingAnchor::Kind kind,
                                                                      const instruments::Leg<ad::Dual>& leg,
                                                                      time::Date settlement_date, double anchor_value,
                                                                      double units, double outstanding_principal);

using RootFunction = utils::FunctionRef<utils::Result<double>(double)>;

// The root of a function falling in its argument, bracketed from
// [lo0, hi0] (the lower end never below `floor`) and bisected.
[[nodiscard]] utils::Result<double> bracket_and_bisect(double lo0, double hi0, double floor, RootFunction f);

// The spread s with f(s) = 0, f(s) = engine value at s minus the target.
[[nodiscard]] utils::Result<double> bracketed_root(RootFunction f);

// Price of the cashflows at yield y from settlement, and its derivative in y.
[[nodiscard]] utils::Result<std::pair<double, double>> yield_price_and_derivative(
    std::span<const ResolvedCashflow<double>> cashflows, time::Date settlement_date,
    const rates::RateDefinition& definition, double y);

// The yield whose price is the target dirty value.
[[nodiscard]] utils::Result<double> solve_yield(std::span<const ResolvedCashflow<double>> cashflows,
                                                time::Date settlement_date, const rates::RateDefinition& definition,
                                                double target);

// Sweeps back from the recorded value: the exposure to every pillar of the
// discount curves, volatility surfaces and cubes, then to the spread.
[[nodiscard]] utils::Result<core::SensitivityMap> sensitivities(const BondState& state);

// The cashflow table of every bond engine: one row per cashflow of each of
// the state's legs, amounts as the cashflows state them.
[[nodiscard]] utils::Result<core::CashflowsTable> bond_cashflows_table(const BondState& state);

// --- Valuation ---

// Records the final valuation at the evaluation date on the thread's tape and
// returns it signed by the side; keeps the Dual value, the Dual spread and
// the resolved leg in the state.
template <class E, class Trade>
requires BondPricingEngine<E, Trade>
[[nodiscard]] utils::Result<double> build_ad_value(const E& engine, const Trade& trade, BondState& state,
                                                   const typename E::Model& model);

// One valuation of a bond trade: anchor and request checks, the spread the
// anchor implies, then each request in the caller's order. The tape is left
// as it was found.
template <class E, class Trade>
requires BondPricingEngine<E, Trade>
[[nodiscard]] utils::Result<core::EvaluationResults> evaluate_bond(
    const E& engine, const Trade& trade, std::span<const core::Request> requests,
    const core::marketdatahandling::MarketDataProvider& provider);

// What every bond engine does alike: it holds its discount policy, gives the
// valuation's cashflow rows and is evaluated through evaluate_bond.
template <class E, class T>
class BondEngineBase : public core::DiscountPolicySlot {
 public:
  using Trade = T;

  [[nodiscard]] utils::Result<core::CashflowsTable> handle_cashflows(const Trade&, const BondState& state) const {
    return bond_cashflows_table(state);
  }
  [[nodiscard]] utils::Result<core::EvaluationResults> evaluate(
      const Trade& trade, std::span<const core::Request> requests,
      const core::marketdatahandling::MarketDataProvider& provider) const {
    return evaluate_bond(static_cast<const E&>(*this), trade, requests, provider);
  }
};

#define JV_INSTANCES(S) extern template utils::Result<S> discounted_value<S>(const BondPricingInputs<S>&, const S&);
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::pricers::fixedincome
