// Bonds and a hand-built market for the bond valuation tests: a SOFR curve
// whose pillars are its discount factors, an ESTR curve bootstrapped (by a
// fixed linear map) from two quotes, and SOFR and ESTR fixings.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "core/pricing/marketdata.hpp"
#include "instruments/fixedincome/fixedratebond.hpp"
#include "instruments/fixedincome/makefixedratebond.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"
#include "testing/market_constants.hpp"

namespace jorvane::pricers::fixedincome::testing {

using ad::Dual;
using core::Side;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataProvider;
using core::marketdatahandling::MarketDataRequest;
using currencies::Currency;
using indices::MarketIndex;
using instruments::BondPosition;
using instruments::BondPricingAnchor;
using instruments::FixedRateBondTrade;
using rates::Compounding;
using rates::RateDefinition;
using time::Date;
using time::DayCounter;
using time::Frequency;

using jorvane::testing::kEstr;
using jorvane::testing::kEval;
using jorvane::testing::kSofr;

// Market inputs by pillar label.
using Inputs = std::map<std::string, double>;

// The two families differ in meaning: SOFR entries are discount factors, ESTR entries are
// continuously compounded zero rates. A bump of the same size therefore moves them in opposite
// directions.
inline Inputs base_inputs() {
  return {{"SOFR_1Y", 0.962}, {"SOFR_2Y", 0.925}, {"SOFR_5Y", 0.83},  {"SOFR_10Y", 0.69},
          {"SOFR_20Y", 0.47}, {"SOFR_32Y", 0.30}, {"ESTR_1Y", 0.025}, {"ESTR_3Y", 0.027}};
}
// Kept as an ordered vector because Inputs sorts by label and would yield SOFR_10Y before SOFR_1Y,
// leaving the curve dates out of order.
inline const std::vector<std::pair<std::string, int>> kSofrPillars{
    {"SOFR_1Y", 1}, {"SOFR_2Y", 2}, {"SOFR_5Y", 5}, {"SOFR_10Y", 10}, {"SOFR_20Y", 20}, {"SOFR_32Y", 32}};

// Each year is 365 days, so under Actual365 the pillars sit at whole times 1, 2, 5 and so on. A
// label missing from the inputs throws from at().
inline std::unique_ptr<rates::DiscountTermStructure<Dual>> sofr_curve(const Inputs& in,
                                                                      DayCounter dc = DayCounter::Actual365) {
  std::vector<Date> dates{kEval};
  std::vector<Dual> factors{Dual::constant(1.0)};
  // The node at kEval has factor 1 and a label of its own that is not a market input, which keeps
  // dates, factors and labels the same length.
  std::vector<std::string> labels{"SOFR_0"};
  for (const auto& [label, years] : kSofrPillars) {
    dates.push_back(kEval + 365 * years);
    factors.push_back(Dual::constant(in.at(label)));
    labels.push_back(label);
  }
  auto curve = rates::DiscountTermStructure<Dual>::create(dates, factors, dc, math::Interpolator::LogLinear, true);
  if (!curve) ADD_FAILURE() << curve.error().to_string();
  return std::make_unique<rates::DiscountTermStructure<Dual>>(*std::move(*curve).with_pillar_labels(labels));
}

// Bootstrapped from continuously compounded zero-rate quotes at 1Y and 3Y:
// each factor exp(-q t) with its implicit-function row -t exp(-q t), so that
// bumping a quote and building again is the bump-and-rebootstrap difference.
inline std::unique_ptr<rates::DiscountTermStructure<Dual>> estr_curve(const Inputs& in) {
  const double q[2] = {in.at("ESTR_1Y"), in.at("ESTR_3Y")};
  const double t[2] = {1.0, 3.0};
  std::vector<Dual> factors{Dual::constant(1.0)};
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 2; ++i) {
    // With the base quotes the factors are exp(-0.025) = 0.97531 and exp(-0.081) = 0.92219, and
    // the rows are {-0.97531, 0} and {0, -2.76658}.
    const double df = std::exp(-q[i] * t[i]);
    factors.push_back(Dual::constant(df));
    // A row holds the derivatives of one factor to both quotes. The map is diagonal because each
    // factor depends on its own quote; the node at kEval is constant and gets no row.
    rows.push_back(i == 0 ? std::vector<double>{-t[i] * df, 0.0} : std::vector<double>{0.0, -t[i] * df});
  }
  auto curve = rates::DiscountTermStructure<Dual>::create({kEval, kEval + 365, kEval + 1095}, factors,
                                                          DayCounter::Actual365, math::Interpolator::LogLinear, true);
  // The pillar values are the two quotes, not the three node factors, so the labels that follow
  // name quotes and there is none for the kEval node.
  auto valued = std::move(*curve).with_pillar_values({Dual::constant(q[0]), Dual::constant(q[1])});
  auto labelled = std::move(*valued).with_pillar_labels({"ESTR_1Y", "ESTR_3Y"});
  return std::make_unique<rates::DiscountTermStructure<Dual>>(
      std::move(*labelled).with_ift_sensitivities(std::move(rows)));
}

// Answers requests from in-memory stores and records them, so a test can check what a pricer asked
// for and how often. The recording members are mutable because handle_request is const.
class TestProvider final : public MarketDataProvider {
 public:
  // The evaluation argument changes what evaluation_date() reports and nothing else: both curves
  // still start at kEval and the built-in ESTR fixing stays 30 days before it.
  explicit TestProvider(const Inputs& in = base_inputs(), Date evaluation = kEval) : evaluation_(evaluation) {
    elements_.discount_curves.emplace(kSofr, core::elements::DiscountCurveElement(kSofr, sofr_curve(in)));
    elements_.discount_curves.emplace(kEstr, core::elements::DiscountCurveElement(kEstr, estr_curve(in)));
    fixings.add_fixing(kEstr, kEval - 30, 0.028);
  }
  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    ++calls;
    last_request = request;
    // The sources are put together on each call, so a fixing added to the public store after
    // construction is seen by the next request.
    return answer_request(request, core::marketdatahandling::MarketDataSources{elements_, fixings, fx_, {}});
  }
  Date evaluation_date() const override { return evaluation_; }

  quotes::FixingStore fixings;
  mutable int calls = 0;
  mutable std::optional<MarketDataRequest> last_request;

 private:
  Date evaluation_;
  core::marketdatahandling::ConstructedElementStore elements_;
  quotes::FxStore fx_;
};

// The rate definition and the payment frequency are separate fields, so a test that wants an
// annual bond has to set both. The defaults describe a semiannual 5% bullet.
struct BondSpec {
  Date start = kEval;
  Date maturity = Date(2035, 1, 15);
  double rate = 0.05;
  double notional = 1'000'000.0;
  RateDefinition definition{DayCounter::Thirty360, Compounding::Compounded, Frequency::Semiannual};
  Frequency payment_frequency = Frequency::Semiannual;
  instruments::PaymentStructure structure = instruments::PaymentStructure::Bullet;
};

// Unadjusted dates keep coupons on their nominal days, so accruals worked out by hand on 30/360
// hold without a calendar.
inline instruments::FixedRateBond<Dual> make_bond(const BondSpec& spec) {
  instruments::MakeFixedRateBond<Dual> b;
  b.with_notional(spec.notional)
      .with_start_date(spec.start)
      .with_maturity_date(spec.maturity)
      .with_rate(spec.rate)
      .with_rate_definition(spec.definition)
      .with_currency(Currency::USD)
      .with_identifier("BOND1")
      .with_discount_index(kSofr)
      .with_payment_frequency(spec.payment_frequency)
      .with_payment_structure(spec.structure)
      .with_business_day_convention(time::BusinessDayConvention::Unadjusted);
  auto bond = std::move(b).build();
  if (!bond) ADD_FAILURE() << bond.error().to_string();
  return std::move(*bond);
}

// The position's 1,000,000 and kEval are fixed here and do not follow the BondSpec the bond came
// from. An absent settlement date or spread day counter is passed on as empty, not filled in.
inline FixedRateBondTrade<Dual> make_trade(instruments::FixedRateBond<Dual> bond, BondPricingAnchor anchor,
                                           std::optional<Date> settlement = std::nullopt, Side side = Side::LongReceive,
                                           std::optional<DayCounter> spread_day_counter = std::nullopt) {
  return {std::move(bond), BondPosition{anchor, 1'000'000.0, kEval, settlement, side, spread_day_counter}};
}

// Builds a new policy on each call and hands ownership to the caller, so no two pricers share one.
inline std::unique_ptr<core::DiscountPolicy> bond_policy() {
  return std::make_unique<core::FixedIncomeDiscountPolicy>(core::FixedIncomeDiscountPolicy(true));
}

}  // namespace jorvane::pricers::fixedincome::testing
