/*
 * Supplies two kinds of market for pricing tests. One is a pricing context filled with a fixed
 * table of quotes, from which initialize() builds the curves. The other is a Market assembled
 * straight from a spec and a map of labelled inputs, without calibration. Both can be rebuilt with
 * one number moved, and expect_central_differences uses this on the second kind to compare
 * reported sensitivities with revalued prices.
 */
#include "testing/markets.hpp"

namespace jorvane::testing {

// The table is built on the first call and then shared by reference. The identifiers must stay
// unique across curves, since market_context picks the quote to shift by identifier alone.
const std::vector<CurveQuotes>& market_quotes() {
  static const std::vector<CurveQuotes> curves = {
      {"SOFR",
       {{"OIS_USD_SOFR_1M", 0.0532}, {"OIS_USD_SOFR_6M", 0.0530}, {"OIS_USD_SOFR_1Y", 0.0505},
        {"OIS_USD_SOFR_2Y", 0.0462}, {"OIS_USD_SOFR_5Y", 0.0412}, {"OIS_USD_SOFR_10Y", 0.0398},
        {"OIS_USD_SOFR_30Y", 0.0381}}},
      {"COLL:EUR/USD",
       {{"FxForward_EURUSD_1M_AnchorOutrightPrice", 1.0915},
        {"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.0985},
        {"FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.1060},
        {"FxForward_EURUSD_2Y_AnchorOutrightPrice", 1.1180},
        {"FxForward_EURUSD_5Y_AnchorOutrightPrice", 1.1420},
        {"FxForward_EURUSD_10Y_AnchorOutrightPrice", 1.1690}}},
      {"ESTR",
       {{"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_1Y", 0.0010},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_2Y", 0.0012},
        {"FixFloatCrossCurrencySwap_USD_ESTR_EUR_3Y", 0.0420},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y", 0.0014},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_10Y", 0.0015}}},
      {"EURIBOR6m",
       {{"FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392},
        {"Swap_EUR_EURIBOR6m_1Y_Annual_Semiannual", 0.0375},
        {"Swap_EUR_EURIBOR6m_2Y_Annual_Semiannual", 0.0330},
        {"Swap_EUR_EURIBOR6m_5Y_Annual_Semiannual", 0.0290},
        {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual", 0.0282}}},
      {"EURIBOR3m",
       {{"FixedRateDeposit_EUR_EURIBOR3m_3M", 0.0389},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_1Y_Quarterly_Semiannual", -0.0011},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual", -0.0012},
        {"BasisSwap_EUR_EURIBOR3m_EURIBOR6m_5Y_Quarterly_Semiannual", -0.0013}}},
  };
  return curves;
}

// Shifting "OIS_USD_SOFR_1Y" by 0.0001 moves that quote from 0.0505 to 0.0506 and leaves the rest
// alone. A name that matches no quote and is not "EUR/USD" changes nothing and raises no failure,
// so a misspelt one yields the base market.
core::PricingContext market_context(const std::string& shifted, double shift, quotes::FixingStore fixings) {
  quotes::QuoteStore store(kReference);
  std::vector<rates::bootstrapping::CurveConfiguration> configurations;
  for (const CurveQuotes& curve : market_quotes()) {
    rates::bootstrapping::CurveConfiguration configuration(index_of(curve.index));
    configuration.day_counter = time::DayCounter::Actual365;
    for (const auto& [identifier, value] : curve.quotes) {
      // The same identifier goes into the curve's configuration and the quote store, which ties
      // the two together.
      configuration.quotes.push_back(identifier);
      store.add_quote(quote_of(identifier, value + (identifier == shifted ? shift : 0.0)));
    }
    configurations.push_back(std::move(configuration));
  }
  quotes::FxStore fx;
  EXPECT_TRUE(fx.add_fx_rate(currencies::Currency::EUR, currencies::Currency::USD,
                             ad::Dual::constant(kEurUsd + (shifted == "EUR/USD" ? shift : 0.0))));
  return core::PricingContext()
      .with_quote_store(std::move(store))
      .with_fx_store(std::move(fx))
      .with_fixing_store(std::move(fixings))
      .with_curve_configurations(std::move(configurations));
}

// Initialisation runs once per process and its result is shared as const, so tests that need a
// shifted or otherwise different market must build their own with market_context. A failed
// initialisation is reported in whichever test calls first.
const core::PricingContext& initialised_market() {
  static const core::PricingContext context = [] {
    core::PricingContext c = market_context();
    const auto done = c.initialize();
    if (!done) ADD_FAILURE() << done.error().to_string();
    return c;
  }();
  return context;
}

instruments::Leg<ad::Dual> dual_leg(const instruments::Leg<double>& leg) {
  std::vector<instruments::CashflowType<ad::Dual>> cashflows;
  // Taken by value so that the copy can be moved into the conversion, leaving the source leg
  // untouched.
  for (instruments::CashflowType<double> c : leg.cashflows()) {
    cashflows.push_back(instruments::CashflowType<ad::Dual>::from(std::move(c)));
  }
  std::optional<ad::Dual> spread;
  // Uses the Dual constructor, not Dual::constant, because the spread and the rate below are to be
  // tape inputs. An absent spread or rate stays absent.
  if (leg.spread()) spread = ad::Dual(*leg.spread());
  std::optional<rates::InterestRate<ad::Dual>> rate;
  if (leg.rate()) rate.emplace(ad::Dual(leg.rate()->rate()), leg.rate()->rate_definition());
  return instruments::Leg<ad::Dual>(spread, std::move(cashflows), rate, leg.discount_index(), leg.forward_index(),
                                    leg.leg_index(), leg.first_date(), leg.last_date(), leg.side(), leg.asset_class(),
                                    leg.currency());
}

// Each pillar's factor is exp(-z t), and its zero rate is attached as the pillar value. The first
// date, kEval with factor 1, has no label, value or row, so those lists are one shorter than the
// dates. A label missing from the inputs throws from at().
std::unique_ptr<rates::DiscountTermStructure<Dual>> zero_curve(const CurveSpec& spec, const Inputs& in) {
  std::vector<Date> dates{kEval};
  std::vector<Dual> factors{Dual::constant(1.0)};
  std::vector<Dual> zeros;
  std::vector<std::string> labels;
  std::vector<std::vector<double>> rows;
  for (std::size_t k = 0; k < spec.pillars.size(); ++k) {
    const auto& [label, date] = spec.pillars[k];
    const double t = spec.axis.year_fraction(kEval, date);
    const double z = in.at(label);
    const double df = std::exp(-z * t);
    dates.push_back(date);
    factors.push_back(Dual::constant(df));
    zeros.push_back(Dual::constant(z));
    labels.push_back(label);
    std::vector<double> row(spec.pillars.size(), 0.0);
    // The derivative of exp(-z t) in z. Factor k depends on zero rate k alone, so the rest of the
    // row stays 0. With z = 0.03 and t = 2 the factor is 0.9418 and the entry about -1.8835.
    row[k] = -t * df;
    rows.push_back(std::move(row));
  }
  auto curve = rates::DiscountTermStructure<Dual>::create(dates, factors, spec.axis, math::Interpolator::LogLinear, true);
  EXPECT_TRUE(curve) << curve.error().to_string();
  auto valued = std::move(*curve).with_pillar_values(zeros);
  auto labelled = std::move(*valued).with_pillar_labels(labels);
  return std::make_unique<rates::DiscountTermStructure<Dual>>(std::move(*labelled).with_ift_sensitivities(rows));
}

// Inverts the factor formula of zero_curve: 0.95 one year of 365 days after kEval gives about
// 0.0513. The date must differ from kEval, where the year fraction is 0.
double zero_for(double df, Date date, DayCounter axis) { return -std::log(df) / axis.year_fraction(kEval, date); }

std::unique_ptr<volatility::InterpolatedVolatilitySurface> surface(const SurfaceSpec& spec, const Inputs& in) {
  volatility::SurfaceVolatilities vols;
  // Remembers which label belongs to an expiry and strike, because the spec may list its nodes in
  // another order than the volatility container iterates them.
  std::map<std::pair<Period, double>, std::string> by_node;
  for (const SurfaceNode& n : spec.nodes) {
    // A node given twice keeps its last volatility, and the label map below likewise keeps the
    // last label, so the two stay in step.
    vols[n.expiry].insert_or_assign(volatility::F64Key(n.strike), Dual::constant(in.at(n.label)));
    by_node[{n.expiry, n.strike}] = n.label;
  }
  std::vector<std::string> labels;  // in node order
  for (const auto& [expiry, smile] : vols) {
    // Walks the same container that is handed to the surface, so labels line up with volatilities
    // by position.
    for (const auto& [key, vol] : smile) labels.push_back(by_node.at({expiry, key.value()}));
  }
  volatility::VolatilityGridSettings settings{spec.index, kEval, spec.type, math::ExtrapolationPolicy::Flat,
                                              volatility::SmileType::Strike, volatility::SmileGrid::Strike};
  return std::make_unique<volatility::InterpolatedVolatilitySurface>(
      volatility::InterpolatedVolatilitySurface(std::move(vols), std::move(settings)).with_labels(std::move(labels)));
}

// Copies the input numbers into the stores at construction, so a later change to the inputs needs
// a new Market. The inputs must hold every label the spec names, or at() throws.
Market::Market(const MarketSpec& spec, const Inputs& in) {
  for (const CurveSpec& c : spec.curves) {
    elements_.discount_curves.emplace(c.index, core::elements::DiscountCurveElement(c.index, zero_curve(c, in)));
  }
  for (const CurveSpec& c : spec.dividend_curves) {
    elements_.dividend_curves.emplace(c.index, core::elements::DividendCurveElement(c.index, zero_curve(c, in)));
  }
  for (const SurfaceSpec& s : spec.surfaces) {
    elements_.volatility_surfaces.emplace(s.index, core::elements::VolatilitySurfaceElement(s.index, surface(s, in)));
  }
  for (const auto& [base, quote] : spec.fx) {
    // The label must be spelt from the currency codes in the pair's order, as in "EUR/USD", to be
    // found in the inputs.
    const std::string label = std::string(currencies::as_str(base)) + "/" + std::string(currencies::as_str(quote));
    EXPECT_TRUE(fx_.add_fx_rate(base, quote, Dual::constant(in.at(label))));
  }
  for (const auto& [index, label] : spec.spots) fixings_.add_fixing(index, kEval, in.at(label));
}

utils::Result<MarketData> Market::handle_request(const MarketDataRequest& request) const {
  // Kept so that a test can inspect what a pricer asked for; the next request overwrites it. The
  // member is mutable because this method is const.
  last_request = request;
  return answer_request(request, core::marketdatahandling::MarketDataSources{elements_, fixings_, fx_, {}});
}

// Evaluates once for the reported exposures, then twice per input on markets rebuilt with that
// input moved up and down. The ASSERT checks return from this function only, so the calling test
// carries on after them.
void expect_central_differences(const MarketSpec& spec, const Inputs& inputs, const Evaluation& evaluate,
                                const std::string& what) {
  const Market market(spec, inputs);
  const auto results = evaluate(market);
  ASSERT_TRUE(results) << what << ": " << results.error().to_string();
  ASSERT_TRUE(results->sensitivities) << what;
  const core::SensitivityMap& map = *results->sensitivities;
  std::map<std::string, double> exposures;
  for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
    EXPECT_TRUE(inputs.contains(map.instrument_keys[i])) << what << ": " << map.instrument_keys[i];
    // Checked before the assignment below, which would otherwise overwrite the earlier exposure
    // and hide the duplicate.
    EXPECT_FALSE(exposures.contains(map.instrument_keys[i])) << what << ": twice " << map.instrument_keys[i];
    exposures[map.instrument_keys[i]] = map.exposure[i];
  }
  const double scale = std::fabs(*results->price);
  for (const auto& [label, x] : inputs) {
    // The step is relative for large inputs and absolute below 1: an input of 0.03 moves by 1e-6,
    // one of 150 by 1.5e-4.
    const double h = 1e-6 * std::max(1.0, std::fabs(x));
    Inputs up = inputs, down = inputs;
    up[label] = x + h;
    down[label] = x - h;
    const auto vu = evaluate(Market(spec, up));
    const auto vd = evaluate(Market(spec, down));
    ASSERT_TRUE(vu && vd) << what << ": " << label;
    const double fd = (*vu->price - *vd->price) / (2 * h);
    const double ad = exposures.contains(label) ? exposures.at(label) : 0.0;
    // The floor keeps rounding noise from failing near-zero derivatives. With a price of 100 and a
    // difference of 0.02, the floor 0.1 applies and the tolerance is 1e-7.
    EXPECT_NEAR(ad, fd, 1e-6 * std::max(std::fabs(fd), 1e-3 * scale)) << what << ": " << label;
  }
}

}  // namespace jorvane::testing
