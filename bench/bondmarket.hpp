// The market the bond benchmarks share: a 40-pillar log-linear SOFR curve
// (a pillar every 0.8 years) and, for the callable engines, a Hull-White
// configuration (alpha 3%, sigma 1%) answered by instrument type.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ad/dual.hpp"
#include "core/collateral.hpp"
#include "core/pricing/marketdata.hpp"
#include "core/pricing/pricerconfiguration.hpp"
#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "rates/yieldtermstructure/discounttermstructure.hpp"

namespace jorvane::bench {

using ad::Dual;
using core::PricerConfiguration;
using core::PricerImplementation;
using core::marketdatahandling::MarketData;
using core::marketdatahandling::MarketDataRequest;
using indices::MarketIndex;
using instruments::BondPricingAnchor;
using time::Date;
using time::DayCounter;

// Builds a fixed market, a callable bond trade and engines set to discount on it, so that
// different pricers can run on identical inputs. A pricer from tree_based or fourier goes through
// hull_white_configuration into BondMarket's constructor; the market then serves both data
// requests and configuration lookups. kEval and kSofr hold the parts together: kEval dates the
// curve, the bond's start and the trade, while kSofr keys the curve, the model and the discount
// policy, so a change to either moves all of them.
inline const Date kEval(2025, 1, 15);
inline const MarketIndex kSofr = MarketIndex::Kind::SOFR;

// Only the pricer varies between configurations. The entry is filed under SteppedCouponBond, the
// type of bond callable_30y builds, and its model is tied to kSofr.
inline PricerConfiguration hull_white_configuration(PricerImplementation pricer) {
  models::ModelConfiguration model;
  models::ModelConfiguration::HullWhite hw;
  hw.alpha = 0.03;
  hw.parameter_source = models::ParameterSource<models::GaussianRateModelParameters>::fixed({0.01});
  model.model = hw;
  return {core::InstrumentType::SteppedCouponBond, std::move(pricer), {core::PricingModelConfiguration{kSofr, model}}};
}

inline PricerImplementation tree_based(std::uint64_t steps_per_year) {
  return {PricerImplementation::TreeBased{{steps_per_year, 100'000, DayCounter::Actual365}}};
}

// Takes the same time-step settings as tree_based, so equal steps_per_year gives both methods the
// same time resolution; points is the extra setting here.
inline PricerImplementation fourier(std::uint64_t steps_per_year, std::uint64_t points) {
  return {PricerImplementation::BackwardFourierEvolution{{steps_per_year, 100'000, DayCounter::Actual365},
                                                         {points, 10.0}}};
}

class BondMarket final : public core::marketdatahandling::MarketDataProvider, public core::PricerConfigurationSource {
 public:
  // Without configurations the market still has its curve, but every pricer lookup gives null.
  explicit BondMarket(std::vector<PricerConfiguration> configurations = {})
      : configurations_(std::move(configurations)) {
    std::vector<Date> dates;
    std::vector<Dual> factors;
    std::vector<std::string> labels;
    // Day offsets and times must agree: 292 days are exactly 0.8 years on Actual365. The zero rate
    // is 3% + 0.02% * t, so i = 10 gives 2,920 days, t = 8, a rate of 3.16% and a factor of
    // exp(-0.2528), about 0.777. Node 0 is kEval with factor 1, and node 40 at t = 32 lies beyond
    // the bond's 2055 maturity.
    for (int i = 0; i <= 40; ++i) {
      const double t = 0.8 * i;
      dates.push_back(kEval + static_cast<std::int64_t>(292 * i));
      factors.push_back(Dual::constant(std::exp(-0.03 * t - 0.0002 * t * t)));
      labels.push_back("SOFR_" + std::to_string(i));
    }
    auto curve = rates::DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                            math::Interpolator::LogLinear, true);
    // Stored under kSofr, the key curve() looks up.
    elements_.discount_curves.emplace(
        kSofr, core::elements::DiscountCurveElement(kSofr, std::make_unique<rates::DiscountTermStructure<Dual>>(
                                                               *std::move(*curve).with_pillar_labels(labels))));
  }
  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    return answer_request(request, {elements_, fixings_, fx_, configurations_});
  }
  Date evaluation_date() const override { return kEval; }
  const PricerConfiguration* pricer_configuration(core::InstrumentType type) const override {
    // The first match wins, so a second configuration for the same type is never reached. The
    // pointer refers into configurations_ and is valid only while this market lives.
    for (const PricerConfiguration& c : configurations_) {
      if (c.instrument_type == type) return &c;
    }
    return nullptr;
  }
  const rates::InterestRatesTermStructure<Dual>& curve() const { return *elements_.discount_curves.at(kSofr).curve(); }

 private:
  std::vector<PricerConfiguration> configurations_;
  core::marketdatahandling::ConstructedElementStore elements_;
  // Stays empty, as does fx_: requests are answered from the curve and the configurations alone.
  quotes::FixingStore fixings_;
  quotes::FxStore fx_;
};

// A 30Y 5% stepped-coupon bond of 1,000,000 callable at par from 2030 to
// `last_call`, held long.
inline instruments::SteppedCouponBondTrade<Dual> callable_30y(BondPricingAnchor anchor, time::Frequency frequency,
                                                              Date last_call, std::string identifier) {
  instruments::MakeSteppedCouponBond<Dual> b;
  const instruments::CashflowType<Dual> coupon = instruments::FixedRateCoupon<Dual>{
      rates::InterestRate<Dual>(Dual::constant(0.05), DayCounter::Thirty360, rates::Compounding::Simple,
                                time::Frequency::Annual),
      1.0, Date(1970, 1, 1), Date(1970, 1, 1), Date(1970, 1, 1)};
  b.with_start_date(kEval)
      .with_maturity_date(Date(2055, 1, 15))
      .with_notional(1'000'000.0)
      .with_identifier(std::move(identifier))
      .with_currency(currencies::Currency::USD)
      .with_payment_frequency(frequency)
      .with_coupons({coupon})
      .with_notional_percentages({1.0})
      .with_call_schedule({{Date(2030, 1, 15), last_call, 100.0}});
  return {*std::move(b).build(), {anchor, 1'000'000.0, kEval, std::nullopt, core::Side::LongReceive, std::nullopt}};
}

// An engine discounting on SOFR, preferring the bond's own index.
template <class Engine>
Engine sofr_engine() {
  // The risk-free index is given for USD, the currency of callable_30y's bond, and names the one
  // curve BondMarket holds.
  Engine engine;
  engine.set_discount_policy(std::make_unique<core::FixedIncomeDiscountPolicy>(
      core::FixedIncomeDiscountPolicy(true).with_risk_free_index(currencies::Currency::USD, kSofr)));
  return engine;
}

}  // namespace jorvane::bench
