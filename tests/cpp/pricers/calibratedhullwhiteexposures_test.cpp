// The exposures of pricers of a calibrated Hull-White model, to the curve's
// and to the volatility quotes, against revaluations with the model
// recalibrated on the moved quote: callable bonds on the lattice and the
// Fourier engine and swaptions in and out of the basket, on one- and
// five-swaption baskets; a fixed sigma's model is the same test without
// recalibration.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/rates/makeeuropeanswaption.hpp"
#include "pricers/callablebond_references.hpp"
#include "pricers/fixedincome/backwardfourierevolutionbondpricer.hpp"
#include "pricers/fixedincome/treebasedbondpricer.hpp"
#include "pricers/rates/closedformhullwhiteswaptionpricer.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "volatility/volatilitybuilder.hpp"

namespace jorvane::pricers::fixedincome::testing {
namespace {
namespace JORVANE_THIS_FILE {

using core::Request;
using models::GaussianRateModelParameters;
using models::ParameterSource;

// Mean reversion is an input and not part of the calibration. The same constant goes into the
// bonds' model configuration and into the swaption pricer, so sigma is all that a calibrated case
// can move when a quote moves.
constexpr double kRecalibratedAlpha = 0.03;

// Zero rates on Actual/365 at these years, labelled as quotes.
const std::vector<std::pair<std::string, int>> kRecalibratedZeros{
    {"OIS_1Y", 1}, {"OIS_2Y", 2}, {"OIS_3Y", 3}, {"OIS_5Y", 5}, {"OIS_7Y", 7}, {"OIS_10Y", 10}, {"OIS_15Y", 15}};

// Builds the name of a quote on a swaption into a five-year swap struck at 3%, such as
// Swaption_USD_SOFR_3Y_5Y_Absolute_0.03_Black. The name is the input's key, is split at its
// underscores when the quote is stored, and is the key looked up among the reported exposures. The
// "Swaption" prefix matters, because the market and the test both tell volatilities from zero
// rates by it.
std::string recalibrated_quote(const std::string& expiry) {
  return "Swaption_USD_SOFR_" + expiry + "_5Y_Absolute_0.03_Black";
}

// The zeros rise by 12bp a pillar, from 2.80% at OIS_1Y to 0.028 + 6 * 0.0012 = 3.52% at OIS_15Y.
// Only the expiries passed in get a volatility, which is how a case chooses its basket. An expiry
// outside the table of five makes vols.at throw.
Inputs recalibrated_inputs(const std::vector<std::string>& expiries) {
  Inputs in;
  for (std::size_t k = 0; k < kRecalibratedZeros.size(); ++k) in[kRecalibratedZeros[k].first] = 0.028 + 0.0012 * k;
  const std::map<std::string, double> vols{{"1Y", 0.30}, {"2Y", 0.28}, {"3Y", 0.26}, {"5Y", 0.24}, {"7Y", 0.23}};
  for (const auto& e : expiries) in[recalibrated_quote(e)] = vols.at(e);
  return in;
}

// A SOFR curve of zero rates tied to its factors by implicit-function rows (as
// a bootstrap ties them to its quotes), the swaption quotes and their cube,
// and the callable bonds' pricer configuration on a calibrated or fixed sigma.
class RecalibratingMarket final : public MarketDataProvider, public PricerConfigurationSource {
 public:
  // Everything is built here from the inputs and stays fixed afterwards, so a moved quote needs a
  // new market. Without an engine no pricer configuration is stored, which is how the swaption
  // cases use it, since their pricer is given its parameter source directly.
  RecalibratingMarket(const Inputs& in, std::optional<PricerImplementation> engine, std::optional<double> sigma)
      : quotes_(kEval) {
    // The evaluation date with a factor of one comes first and depends on no quote. It therefore
    // has no zero, label or row: the seven quotes give eight dates but seven of each of those.
    std::vector<Date> dates{kEval};
    std::vector<Dual> factors{Dual::constant(1.0)};
    std::vector<Dual> zeros;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> rows;
    for (std::size_t k = 0; k < kRecalibratedZeros.size(); ++k) {
      const auto& [label, years] = kRecalibratedZeros[k];
      const double t = static_cast<double>(years);
      const double df = std::exp(-in.at(label) * t);
      // Counting 365 days a year makes the Actual/365 time of the pillar exactly the whole number
      // used as t above. A calendar date would pick up leap days, and the row entry below would no
      // longer be the derivative of the factor at its own date.
      dates.push_back(kEval + 365 * years);
      // The factors enter as constants, so the link from factor to quote is carried by the rows
      // alone.
      factors.push_back(Dual::constant(df));
      zeros.push_back(Dual::constant(in.at(label)));
      labels.push_back(label);
      rows.emplace_back(kRecalibratedZeros.size(), 0.0);
      // The derivative of exp(-z * t) with respect to z, on the diagonal because a factor depends
      // on its own zero only. At OIS_5Y, z = 0.0316 and t = 5 give a factor of about 0.8539 and an
      // entry of about -4.269.
      rows.back()[k] = -t * df;
    }
    auto curve = rates::DiscountTermStructure<Dual>::create(dates, factors, DayCounter::Actual365,
                                                            math::Interpolator::LogLinear, true);
    EXPECT_TRUE(curve) << curve.error().to_string();
    auto labelled = std::move(*std::move(*curve).with_pillar_values(zeros)).with_pillar_labels(labels);
    elements_.discount_curves.emplace(
        kSofr, core::elements::DiscountCurveElement(kSofr, std::make_unique<rates::DiscountTermStructure<Dual>>(
                                                               std::move(*labelled).with_ift_sensitivities(rows))));
    std::vector<std::pair<std::string, double>> vols;
    for (const auto& [id, vol] : in) {
      if (id.starts_with("Swaption")) vols.emplace_back(id, vol);
    }
    add_swaption_cube(vols, quotes_, elements_);
    if (engine) {
      models::ModelConfiguration model{
          models::ModelConfiguration::HullWhite{kRecalibratedAlpha, parameter_source(sigma)}};
      configurations_.push_back(
          {InstrumentType::SteppedCouponBond, *engine, {core::PricingModelConfiguration{kSofr, model}}});
    }
  }

  // Static, so that the swaption cases can pass to their pricer the same source that the bond
  // cases put in the configuration. A given sigma is used as it is; with none, the source is a
  // calibration to the SOFR volatility cube.
  static ParameterSource<GaussianRateModelParameters> parameter_source(std::optional<double> sigma) {
    if (sigma) return ParameterSource<GaussianRateModelParameters>::fixed({*sigma});
    volatility::ModelCalibrationConfiguration c;
    c.source = volatility::CalibrationSource::cube(kSofr);
    return ParameterSource<GaussianRateModelParameters>::calibrated(c);
  }

  utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    core::marketdatahandling::MarketDataSources sources{elements_, fixings_, fx_, configurations_};
    // The calibrated cases need the volatility quotes as well as the built elements. The sources
    // point at this market's own store, which therefore has to outlive the request.
    sources.quotes = &quotes_;
    return answer_request(request, sources);
  }
  Date evaluation_date() const override { return kEval; }
  // The type is not looked at, since the one configuration that can be stored is the
  // stepped-coupon bond's. The pointer is into this object, and is null when the market was built
  // without an engine.
  const PricerConfiguration* pricer_configuration(InstrumentType) const override {
    return configurations_.empty() ? nullptr : &configurations_[0];
  }

 private:
  quotes::QuoteStore quotes_;
  std::vector<PricerConfiguration> configurations_;
  core::marketdatahandling::ConstructedElementStore elements_;
  quotes::FixingStore fixings_;
  quotes::FxStore fx_;
};

// A SOFR swaption on annual Actual/365 coupons from its expiry, as the basket's quotes are.
instruments::EuropeanSwaptionTrade<Dual> recalibrated_swaption(int expiry_years, double strike,
                                                               instruments::SwaptionType type) {
  // The swap starts at expiry and its tenor date is five years after that. An expiry of 3 with a
  // strike of 0.03 thus reproduces the terms of the quote named 3Y_5Y at 0.03.
  const Date expiry = kEval.add_period({expiry_years, time::TimeUnit::Years});
  instruments::MakeSwaption<Dual> b;
  b.with_strike(strike)
      .with_expiry_date(expiry)
      .with_identifier("SWPN")
      .with_market_index(kSofr)
      .with_currency(Currency::USD)
      .with_swap_tenor_date(expiry.add_period({5, time::TimeUnit::Years}))
      .with_notional(1e6)
      .with_rate_definition({DayCounter::Actual365, Compounding::Simple, Frequency::Annual})
      .with_fixed_leg_frequency(Frequency::Annual)
      .with_floating_leg_frequency(Frequency::Annual)
      .with_swaption_type(type);
  auto built = std::move(b).build();
  EXPECT_TRUE(built) << built.error().to_string();
  return {std::move(*built), 1.0, kEval, Side::LongReceive};
}

// The first two value one callable bond on two engines. The swaption in the basket is the 3Y into
// 5Y payer at 3%, whose quote is in both the one- and the five-swaption basket; the other is a 4Y
// receiver at 3.3%, which neither basket quotes.
enum class Valued { Lattice, Fourier, SwaptionInBasket, SwaptionOutOfBasket };

// An empty fixed_sigma means that the model is calibrated to the basket. The basket is quoted even
// when sigma is fixed, so that the test can show those quotes have no effect.
struct ExposureCase {
  const char* name;
  Valued valued;
  std::vector<std::string> basket;  // expiries of the 5Y swaptions quoted
  std::optional<double> fixed_sigma;
};

// Builds a fresh market from the inputs on each call, so a bumped quote passes through the curve,
// the cube and the calibration again. The base run and the bumped runs share this path and differ
// only in their inputs and requests.
utils::Result<core::EvaluationResults> recalibrated_evaluation(const ExposureCase& c, const Inputs& in,
                                                               std::vector<Request> requests) {
  const std::vector<CallScheduleEntry> calls{{Date(2027, 1, 15), Date(2031, 1, 15), 100.0},
                                             {Date(2032, 1, 15), std::nullopt, 100.0}};
  // The bond is anchored on a 10bp spread and not on a price, so its price is an output that
  // responds to the quotes.
  const auto bond = callable_trade(make_callable({.calls = calls}), BondPricingAnchor::oas(0.001));
  switch (c.valued) {
    case Valued::Lattice:
      return evaluate_with<TreeBasedBondPricer>(
          bond, requests,
          RecalibratingMarket(in, PricerImplementation{PricerImplementation::TreeBased{per_year(12)}}, c.fixed_sigma));
    case Valued::Fourier:
      return evaluate_with<BackwardFourierEvolutionBondPricer>(
          bond, requests,
          RecalibratingMarket(in,
                              PricerImplementation{PricerImplementation::BackwardFourierEvolution{
                                  per_year(12), core::FourierGridConfiguration{512, 10.0}}},
                              c.fixed_sigma));
    case Valued::SwaptionInBasket:
    case Valued::SwaptionOutOfBasket: {
      const ClosedFormHullWhiteSwaptionPricer pricer(RecalibratingMarket::parameter_source(c.fixed_sigma),
                                                     kRecalibratedAlpha);
      const auto trade = c.valued == Valued::SwaptionInBasket
                             ? recalibrated_swaption(3, 0.03, instruments::SwaptionType::Payer)
                             : recalibrated_swaption(4, 0.033, instruments::SwaptionType::Receiver);
      return pricer.evaluate(trade, requests, RecalibratingMarket(in, std::nullopt, c.fixed_sigma));
    }
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  return std::unexpected(utils::JVError::unexpected("unknown valuation"));
}

// One evaluation with sensitivities is set against two full revaluations per input: 16 for a
// one-swaption basket with its seven zeros, 24 for a five-swaption basket.
TEST(CalibratedHullWhiteExposures, EveryExposureIsBumpAndRecalibrate) {
  const std::vector<std::string> one{"3Y"};
  const std::vector<std::string> five{"1Y", "2Y", "3Y", "5Y", "7Y"};
  const ExposureCase cases[] = {
      {"lattice, one swaption", Valued::Lattice, one, std::nullopt},
      {"lattice, five swaptions", Valued::Lattice, five, std::nullopt},
      {"Fourier, one swaption", Valued::Fourier, one, std::nullopt},
      {"Fourier, five swaptions", Valued::Fourier, five, std::nullopt},
      {"swaption in its one-swaption basket", Valued::SwaptionInBasket, one, std::nullopt},
      {"swaption in its five-swaption basket", Valued::SwaptionInBasket, five, std::nullopt},
      {"swaption out of a one-swaption basket", Valued::SwaptionOutOfBasket, one, std::nullopt},
      {"swaption out of a five-swaption basket", Valued::SwaptionOutOfBasket, five, std::nullopt},
      {"lattice, fixed sigma", Valued::Lattice, one, 0.01},
      {"Fourier, fixed sigma", Valued::Fourier, one, 0.01},
      {"swaption, fixed sigma", Valued::SwaptionOutOfBasket, one, 0.01},
  };
  // One step serves both kinds of input: 0.1bp on a zero rate, and 0.26 to 0.26001 on a
  // volatility.
  const double h = 1e-5;
  for (const ExposureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Inputs in = recalibrated_inputs(c.basket);
    const auto base = recalibrated_evaluation(c, in, {Request::Value, Request::Sensitivities});
    ASSERT_TRUE(base) << base.error().to_string();
    std::map<std::string, double> reported;
    for (std::size_t i = 0; i < base->sensitivities->instrument_keys.size(); ++i) {
      // Added up and not assigned, so a key listed more than once counts with its total, which is
      // what the bump of that quote measures.
      reported[base->sensitivities->instrument_keys[i]] += base->sensitivities->exposure[i];
    }
    std::map<std::string, double> central;
    double largest = 0.0;
    for (const auto& [label, x] : in) {
      Inputs up = in, down = in;
      up[label] = x + h;
      down[label] = x - h;
      const auto vu = recalibrated_evaluation(c, up, {Request::Value});
      const auto vd = recalibrated_evaluation(c, down, {Request::Value});
      // A failed revaluation ends the whole test, not just this case, because the prices are
      // dereferenced next.
      ASSERT_TRUE(vu && vd) << label;
      central[label] = (*vu->price - *vd->price) / (2 * h);
      largest = std::max(largest, std::fabs(central[label]));
    }
    for (const auto& [label, fd] : central) {
      // A quote the pricer leaves out counts as an exposure of zero, and the difference must then
      // vanish too.
      const double ad = reported.contains(label) ? reported.at(label) : 0.0;
      // The tolerance is scaled by the case's largest exposure, as a small one is a difference of
      // large prices and carries their rounding. A largest exposure of 5,000,000 allows an error
      // of 5 on each label.
      EXPECT_NEAR(ad, fd, 1e-6 * largest) << label;
      // A fixed sigma reads no volatility.
      if (c.fixed_sigma && label.starts_with("Swaption")) {
        // Exact, because the tolerance above would let a small spurious exposure through.
        EXPECT_EQ(ad, 0.0) << label;
      }
    }
    // Besides the quotes, a bond reports its own spread.
    for (const auto& [label, ad] : reported) {
      // This looks the other way: an exposure under a key that is not an input would escape the
      // loop over the differences. The spread's key is the bond's identifier followed by .OAS.
      if (label != "CALLABLE.OAS") {
        EXPECT_TRUE(central.contains(label)) << label;
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::pricers::fixedincome::testing
