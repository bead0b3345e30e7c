/*
 * Prices calibration instruments against hand-made curves and checks the residuals a curve
 * bootstrap drives to zero. Identifiers are parsed into quotes and built into instruments, which
 * an evaluation object then prices using the curves, discount policy and FX rate of one shared
 * fixture. The tests compare reported quote sensitivities with finite differences, confirm that
 * par quotes leave no residual, and pin the error texts. Legs assembled by hand cover the yield
 * price and the cash flows that cannot be priced.
 */
#include "rates/bootstrapping/bootstrapcalibrationinstrument.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quotes/quote.hpp"
#include "rates/interestrate.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using currencies::Currency;
using indices::MarketIndex;
using quotes::CalibrationInstrument;
using quotes::Level;
using rates::bootstrapping::BootstrapDiscountPolicy;
using rates::bootstrapping::BootstrappedCurve;
using rates::bootstrapping::BootstrapStep;
using rates::bootstrapping::BootstrapStepEvaluation;
using rates::bootstrapping::CurveMap;
using time::Date;

const Date kRef(2024, 3, 15);

// The zero rate at time t is rate + basis * t, so a non-zero basis tilts the curve. With 0.032 and
// 0.0004 the ten-year zero rate is 0.036 and the factor exp(-0.36). Between the nodes the
// log-linear interpolation applies, not this formula.
BootstrappedCurve curve_of(MarketIndex index, double rate, double basis = 0.0) {
  std::vector<double> times{0.0};
  std::vector<double> factors{1.0};
  for (double t : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0}) {
    times.push_back(t);
    factors.push_back(std::exp(-(rate + basis * t) * t));
  }
  return *BootstrappedCurve::create(std::move(index), kRef, times, factors, math::Interpolator::LogLinear,
                                    time::DayCounter::Actual365);
}

// The value enters twice, as the mid of the quote the instrument is built from and as the quoted
// value stored beside it, so a moved quote means a new instrument from here. The checks are EXPECT
// and not ASSERT because a gtest ASSERT cannot be used in a function that returns a value.
CalibrationInstrument instrument_of(const std::string& identifier, double value, std::optional<double> fx = {}) {
  auto details = quotes::QuoteDetails::parse(identifier, '_');
  EXPECT_TRUE(details) << identifier;
  const quotes::Quote quote{*details, {value, {}, {}}};
  auto type = quote.build_instrument(kRef, Level::Mid, fx);
  EXPECT_TRUE(type) << identifier << ": " << (type ? "" : type.error().to_string());
  // The pillar date is read from the built instrument, so this has to come before the instrument
  // is moved into the result.
  const time::Date pillar = *quote.calibration_pillar_date(*type);
  return CalibrationInstrument{quote, std::move(*type), value, pillar, Level::Mid};
}

// USD collateral on SOFR; EUR cash under it; EURIBOR curves for forwards.
struct World {
  BootstrappedCurve sofr = curve_of(MarketIndex::from_str("SOFR"), 0.045);
  BootstrappedCurve estr = curve_of(MarketIndex::from_str("ESTR"), 0.030);
  BootstrappedCurve euribor3m = curve_of(MarketIndex::from_str("EURIBOR3m"), 0.032, 0.0004);
  BootstrappedCurve euribor6m = curve_of(MarketIndex::from_str("EURIBOR6m"), 0.033, 0.0005);
  BootstrappedCurve eur_under_usd = curve_of(MarketIndex::collateral(Currency::EUR, Currency::USD), 0.028);
  // The map holds pointers to the curves above. Members are initialised in the order they are
  // declared, so the curves must stay declared before the map that reads their indices.
  CurveMap curves{{sofr.market_index(), &sofr},
                  {estr.market_index(), &estr},
                  {euribor3m.market_index(), &euribor3m},
                  {euribor6m.market_index(), &euribor6m},
                  {eur_under_usd.market_index(), &eur_under_usd}};
  BootstrapDiscountPolicy usd{{}, MarketIndex::from_str("SOFR"), Currency::USD};
  BootstrapDiscountPolicy eur{{}, MarketIndex::from_str("ESTR"), Currency::EUR};
  quotes::FxStore fx;
  // One euro is worth 1.09 dollars; the FX forward tests below use the same number as their spot.
  World() { EXPECT_TRUE(fx.add_fx_rate(Currency::EUR, Currency::USD, ad::Dual::constant(1.09))); }
};

// The derivative each kind reports against the residual's own response to
// its quote, the instrument rebuilt from the moved quote.
TEST(BootstrapStepEvaluation, QuoteSensitivityIsTheResidualsSlopeInItsQuote) {
  const World w;
  struct Case {
    std::string identifier;
    double value;
    bool euro;
  };
  const std::vector<Case> table = {
      {"FixedRateDeposit_USD_SOFR_3M", 0.045, false},
      {"OIS_USD_SOFR_2Y", 0.044, false},
      {"OIS_USD_SOFR_10Y", 0.046, false},
      {"Future_USD_SOFR_H5", 95.5, false},
      {"FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.10, false},
      {"FxForward_EURUSD_1Y_AnchorForwardPoints", 0.01, false},
      {"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.031, true},
      {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual", -0.001, true},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.identifier);
    // Euro instruments discount on ESTR and the others on SOFR, both from the same set of curves.
    const BootstrapStep step{w.curves, c.euro ? w.eur : w.usd, w.fx, nullptr, kRef};
    const BootstrapStepEvaluation evaluation{step};
    // The step grows with the size of the quote: 1e-6 for a rate, but 9.55e-5 for the future at
    // 95.5, where a smaller move would lose more of the difference to rounding.
    const double h = 1e-6 * std::max(1.0, std::fabs(c.value));
    const auto up = evaluation.price(instrument_of(c.identifier, c.value + h));
    const auto down = evaluation.price(instrument_of(c.identifier, c.value - h));
    const auto slope = evaluation.sensitivity(instrument_of(c.identifier, c.value));
    // The message picks the first result that failed, in the order up, down, slope. It is built
    // only when the assertion fails, so at least one of the three then holds an error.
    ASSERT_TRUE(up && down && slope) << (up ? (down ? slope.error() : down.error()) : up.error()).to_string();
    EXPECT_NEAR(*slope, (*up - *down) / (2.0 * h), 1e-7 * std::max(1.0, std::fabs(*slope)));
  }
}

TEST(BootstrapStepEvaluation, ParQuotesHaveZeroResidual) {
  const World w;
  const BootstrapStep step{w.curves, w.usd, w.fx, nullptr, kRef};
  const BootstrapStepEvaluation evaluation{step};
  // A deposit at the curve's own forward rate; futures at 100 less it.
  const CalibrationInstrument deposit = instrument_of("FixedRateDeposit_USD_SOFR_3M", 0.0);
  // The deposit quoted at zero serves only to read off its dates and rate definition. It is a
  // named variable so that this reference into it stays valid.
  const auto& d = *deposit.instrument_type.get_if<quotes::CalibrationInstrumentType::Kind::FixedRateDeposit>();
  const double forward = *w.sofr.forward_rate(d.start_date(), d.maturity_date(), d.leg().rate()->rate_definition());
  EXPECT_NEAR(*evaluation.price(instrument_of("FixedRateDeposit_USD_SOFR_3M", forward)), 0.0, 1e-15);
  const CalibrationInstrument futures = instrument_of("Future_USD_SOFR_H5", 95.5);
  const auto& f = *futures.instrument_type.get_if<quotes::CalibrationInstrumentType::Kind::RateFutures>();
  const double futures_rate = *w.sofr.forward_rate(f.start_date(), f.end_date(), f.rate_definition());
  // A forward of 0.045 would make the par price 95.5. The looser tolerance allows for the rounding
  // of a price near 100 turned back into a rate.
  EXPECT_NEAR(*evaluation.price(instrument_of("Future_USD_SOFR_H5", 100.0 * (1.0 - futures_rate))), 0.0, 1e-14);
  // The rate implied by the price is 1 - price / 100 and is subtracted from the forward, so one
  // point of price moves the residual by exactly 0.01.
  EXPECT_EQ(*evaluation.sensitivity(futures), 0.01);

  // Forward points in price units: F - S as points reprices, as an outright it does not.
  const CalibrationInstrument outright = instrument_of("FxForward_EURUSD_1Y_AnchorOutrightPrice", 0.0);
  // Quoted at zero, the outright's residual is the forward F itself, so taking off the spot of
  // 1.09 leaves the points. Entered as an outright, those points leave a residual of F - (F - S) =
  // 1.09, which is why the last bound is 1.
  const double f_minus_s = *evaluation.price(outright) - 1.09;
  EXPECT_NEAR(*evaluation.price(instrument_of("FxForward_EURUSD_1Y_AnchorForwardPoints", f_minus_s)), 0.0, 1e-14);
  EXPECT_GT(std::fabs(*evaluation.price(instrument_of("FxForward_EURUSD_1Y_AnchorOutrightPrice", f_minus_s))), 1.0);
}

TEST(BootstrapStepEvaluation, FailuresNameTheirCause) {
  const World w;
  // Only the discount curve is supplied, so discounting the swap works and the missing forward
  // curve is the failure that shows.
  const CurveMap only_estr{{w.estr.market_index(), &w.estr}};
  const BootstrapStep step{only_estr, w.eur, w.fx, nullptr, kRef};
  const BootstrapStepEvaluation evaluation{step};
  // The swap's EURIBOR6m leg has no forward curve; the residual list says which quote.
  const std::vector<CalibrationInstrument> swap{instrument_of("Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.03)};
  // Pricing a list puts the identifier in front of the error, because the caller could not
  // otherwise tell which quote failed. The direct call to price below gives the bare message.
  const auto r = evaluation.residual(swap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "pricing calibration instrument 'Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual': Not found error: Missing "
            "forward curve EURIBOR6m");
  const auto cap = evaluation.price(instrument_of("CapFloor_USD_TermSOFR3m_2Y_ATM_Normal", 0.01));
  ASSERT_FALSE(cap);
  EXPECT_EQ(cap.error().message(),
            "Calibration Instrumet of type CalibrationInstrumentType::CapFloor is not supported for curve "
            "bootstrapping.");
  // An empty list is no failure: it gives an empty residual.
  EXPECT_TRUE(evaluation.residual({})->empty());
}

// A disbursement of N at t0 and a redemption of N at T under a simple rate
// price at units / (1 + y tau).
TEST(BootstrapStepEvaluation, YieldPriceOfAZeroCouponLeg) {
  const World w;
  const BootstrapStep step{w.curves, w.usd, w.fx, nullptr, kRef};
  const BootstrapStepEvaluation evaluation{step};
  const Date maturity(2027, 9, 15);
  const rates::RateDefinition simple{time::DayCounter::Actual365, rates::Compounding::Simple, time::Frequency::Annual};
  // Assembles a leg from the given cash flows alone. Its rate is zero and matters for its
  // definition, the simple Actual365 convention that tau is counted in below, while the yield is
  // passed separately to the pricing call.
  const auto with_flows = [&](std::vector<instruments::CashflowType<double>> cashflows) {
    return instruments::Leg<double>(std::nullopt, std::move(cashflows), *rates::InterestRate<double>::make(0.0, simple),
                                    MarketIndex::from_str("SOFR"), std::nullopt, 0, kRef, maturity,
                                    core::Side::LongReceive, core::AssetClass::FixedIncome, Currency::USD);
  };
  const auto leg = with_flows({instruments::Disbursement{1e6, kRef}, instruments::Redemption{1e6, maturity}});
  // 1279 days over 365, about 3.504 years. A yield of 0.12 then gives 100 / 1.4205, about 70.40,
  // and a yield of zero gives back the 100 units.
  const double tau = simple.day_counter.year_fraction(kRef, maturity);
  for (double y : {0.0, 0.03, 0.12}) {
    EXPECT_NEAR(*evaluation.yield_price(leg, 100.0, y), 100.0 / (1.0 + y * tau), 1e-12) << y;
  }

  // Without the disbursement neither price can be normalised; a constant
  // amount has no value on the bootstrap's curves.
  const auto redemption_only = with_flows({instruments::Redemption{1e6, maturity}});
  EXPECT_EQ(evaluation.fixed_leg_price(redemption_only, w.sofr, 100.0).error().message(),
            "Cannot normalize fixed-leg price without an initial disbursement");
  EXPECT_EQ(evaluation.yield_price(redemption_only, 100.0, 0.03).error().message(),
            "Initial disbursement date for yield calibration");
  const auto constant = with_flows({instruments::ConstantAmount{5.0, maturity}});
  EXPECT_EQ(evaluation.leg_pv(constant, w.sofr, nullptr).error().message(),
            "Unsupported cashflow type for PV calculation");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
