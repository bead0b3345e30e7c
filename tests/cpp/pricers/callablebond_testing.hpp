// Callable stepped-coupon bonds and a market that also answers with the
// SteppedCouponBond pricer configuration, for the lattice tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pricers/bond_testing.hpp"
#include "pricers/fixedincome/callablebond.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "instruments/fixedincome/steppedcouponbond.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace jorvane::pricers::fixedincome::testing {

using core::InstrumentType;
using core::PricerConfiguration;
using core::PricerImplementation;
using core::TimeGridConfiguration;
using instruments::CallScheduleEntry;
using instruments::SteppedCouponBondTrade;

// Sigma is fixed, so this configuration asks for no calibration to volatilities. The curve index
// is SOFR, the one discount curve that CallableProvider holds.
inline core::PricerConfiguration tree_configuration(double sigma, double alpha = 0.03,
                                                    TimeGridConfiguration grid = {}) {
  models::ModelConfiguration model;
  models::ModelConfiguration::HullWhite hw;
  hw.alpha = alpha;
  hw.parameter_source = models::ParameterSource<models::GaussianRateModelParameters>::fixed({sigma});
  model.model = hw;
  return {InstrumentType::SteppedCouponBond, PricerImplementation{PricerImplementation::TreeBased{grid}},
          {core::PricingModelConfiguration{kSofr, model}}};
}

// Owns its configurations and a single SOFR curve, both set at construction. A test that moves an
// input or a configuration builds another provider and compares the two valuations.
class CallableProvider final : public MarketDataProvider, public PricerConfigurationSource {
 public:
  CallableProvider(std::vector<PricerConfiguration> configurations, const Inputs& in = base_inputs(),
                   DayCounter curve_day_counter = DayCounter::Actual365)
      : configurations_(std::move(configurations)) {
    elements_.discount_curves.emplace(kSofr,
                                      core::elements::DiscountCurveElement(kSofr, sofr_curve(in, curve_day_counter)));
  }
  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    return answer_request(request,
                          core::marketdatahandling::MarketDataSources{elements_, fixings_, fx_, configurations_});
  }
  Date evaluation_date() const override { return kEval; }
  // Returns the first configuration of the type, so a later duplicate is never seen, and null when
  // there is none. The pointer is into this provider and must not be used after it is gone.
  const PricerConfiguration* pricer_configuration(InstrumentType type) const override {
    for (const auto& c : configurations_) {
      if (c.instrument_type == type) return &c;
    }
    return nullptr;
  }
  // The same curve that requests are answered from, for tests that call an engine's valuation
  // directly. The reference is valid only while the provider lives.
  const rates::InterestRatesTermStructure<Dual>& curve() const {
    return *elements_.discount_curves.at(kSofr).curve();
  }

 private:
  std::vector<PricerConfiguration> configurations_;
  core::marketdatahandling::ConstructedElementStore elements_;
  quotes::FixingStore fixings_;
  quotes::FxStore fx_;
};

// Black swaption quotes into the store and their SOFR cube into the elements.
inline void add_swaption_cube(const std::vector<std::pair<std::string, double>>& vols, quotes::QuoteStore& quotes,
                              core::marketdatahandling::ConstructedElementStore& elements) {
  std::vector<std::string> ids;
  for (const auto& [id, vol] : vols) {
    // Each id must parse at its underscores into quote details. The volatility fills the first
    // level and the other two stay empty; the cube below is built from the mid level.
    quotes.add_quote({*quotes::QuoteDetails::parse(id, '_'), {vol, std::nullopt, std::nullopt}});
    ids.push_back(id);
  }
  auto cubes = volatility::VolatilityCubeBuilder({{kSofr, volatility::VolatilityType::Black, {}, ids}})
                   .build(quotes, quotes::Level::Mid);
  EXPECT_TRUE(cubes) << cubes.error().to_string();
  // The expectation above records a failure but does not stop, so this return keeps the error from
  // being dereferenced. The elements are then left without a cube.
  if (!cubes) return;
  for (auto& [index, element] : *cubes) elements.volatility_cubes.emplace(index, std::move(element));
}

// The defaults describe a 5% annual bond maturing in January 2035 on a constant notional. With the
// call list left empty the bond has no calls, so a test names only what it changes.
struct CallableSpec {
  Date start = kEval;
  Date maturity = Date(2035, 1, 15);
  double rate = 0.05;
  std::vector<double> notional_percentages{1.0};
  std::vector<CallScheduleEntry> calls;
  time::Frequency frequency = Frequency::Annual;
};

inline instruments::SteppedCouponBond<Dual> make_callable(const CallableSpec& spec) {
  instruments::MakeSteppedCouponBond<Dual> b;
  // The coupon supplies the rate and its conventions. Its three dates are all the same day and so
  // describe no period; the start, maturity and payment frequency are given to the builder
  // separately below.
  const instruments::CashflowType<Dual> coupon = instruments::FixedRateCoupon<Dual>{
      rates::InterestRate<Dual>(Dual::constant(spec.rate), DayCounter::Thirty360, Compounding::Simple,
                                Frequency::Annual),
      1.0, Date(1970, 1, 1), Date(1970, 1, 1), Date(1970, 1, 1)};
  b.with_start_date(spec.start)
      .with_maturity_date(spec.maturity)
      .with_notional(1'000'000.0)
      .with_identifier("CALLABLE")
      .with_currency(Currency::USD)
      .with_payment_frequency(spec.frequency)
      .with_coupons({coupon})
      .with_notional_percentages(spec.notional_percentages)
      .with_call_schedule(spec.calls);
  auto bond = std::move(b).build();
  if (!bond) ADD_FAILURE() << bond.error().to_string();
  return std::move(*bond);
}

// The position's notional equals the bond's 1,000,000, so a value is that of the whole issue. The
// anchor decides what is held fixed: with a spread anchor the price is the result.
inline SteppedCouponBondTrade<Dual> callable_trade(instruments::SteppedCouponBond<Dual> bond,
                                                   BondPricingAnchor anchor) {
  return {std::move(bond), BondPosition{anchor, 1'000'000.0, kEval, std::nullopt, Side::LongReceive, std::nullopt}};
}

}  // namespace jorvane::pricers::fixedincome::testing
