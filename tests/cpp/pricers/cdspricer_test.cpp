/*
 * Checks the CDS pricer against results obtained without it: par quotes that must reprice to zero
 * on the curve stripped from them, legs summed by hand, and central differences of full
 * revaluations. A map of named inputs feeds a market, which builds the discount curves and a
 * survival curve either from given hazards or by stripping spreads. The market then answers the
 * pricer's data request. A market does not change once built, so each bump makes a new one and
 * thereby rebuilds every curve that depends on the moved input.
 */
#include "pricers/credit/cdspricer.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "core/collateral.hpp"
#include "quotes/quote.hpp"
#include "quotes/quotestore.hpp"
#include "rates/bootstrapping/creditcurvebootstrapper.hpp"
#include "time/schedule.hpp"
#include "testing/markets.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::instruments::CdsTrade;
using jorvane::instruments::CreditDefaultSwap;
using jorvane::pricers::CdsPricer;
using jorvane::quotes::Quote;
using jorvane::quotes::QuoteDetails;
using jorvane::quotes::QuoteLevels;
using jorvane::quotes::QuoteStore;
using jorvane::rates::bootstrapping::CreditCurveBootstrapper;
using jorvane::rates::bootstrapping::CreditCurveConfiguration;
using jorvane::time::Frequency;
using jorvane::utils::ErrorKind;

const MarketIndex kAcme = MarketIndex::credit("Acme");

// The labels do double duty: they are the keys of the zero rates among the inputs and the names
// under which the exposures are reported. This curve is used both to strip the survival curve and
// to discount the swap.
const CurveSpec kSofrCurve{kSofr, {{"SOFR_1Y", kEval + 365}, {"SOFR_5Y", kEval + 1826}, {"SOFR_10Y", kEval + 3652}}};
// Enters no strip. It matters only to a pricer whose discount policy points at it, so the other
// tests can ignore its inputs.
const CurveSpec kEstrCurve{kEstr, {{"ESTR_1Y", kEval + 365}, {"ESTR_10Y", kEval + 3652}}};

// A CDS market: discount curves from zero rates and the Acme survival curve
// stripped from the par spreads among the inputs on the SOFR curve of the
// same inputs, so that a bumped input rebuilds both.
struct CdsSpec {
  // Only the tenors listed here are stripped; other spreads among the inputs have no effect on the
  // curve.
  std::vector<std::string> tenors;
  double recovery = 0.4;
  Frequency frequency = Frequency::Quarterly;
  DayCounter day_counter = DayCounter::Actual360;

  // The name serves as input key, as the text parsed into quote details and as exposure label, so
  // 5Y becomes Cds_Acme_USD_5Y everywhere.
  std::string id(const std::string& tenor) const { return "Cds_Acme_USD_" + tenor; }
};

// The survival curve is held as a discount curve whose factors are survival probabilities. Both
// constructors store it under the same credit index, so the pricer cannot tell how it was made.
class CdsMarket final : public jorvane::core::marketdatahandling::MarketDataProvider {
 public:
  // Survival as zero "rates" (hazards) on labelled pillars, exact in its sensitivities.
  explicit CdsMarket(const Inputs& in) {
    // No bootstrap runs on this path. A mismatch between exposures and differences therefore
    // points at the pricer's own legs and not at the stripping.
    const CurveSpec survival{kAcme, {{"HZ_2Y", kEval + 730}, {"HZ_5Y", kEval + 1826}, {"HZ_10Y", kEval + 3652}}};
    elements_.credit_curves.emplace(kAcme,
                                    jorvane::core::elements::CreditCurveElement(kAcme, zero_curve(survival, in)));
    add_discount_curves(in);
  }
  // Strips on a SOFR curve made from the same inputs as the one stored for discounting. A moved
  // SOFR rate thus reaches the swap's value twice, through the discount factors and through the
  // survival probabilities that the strip then finds.
  CdsMarket(const CdsSpec& cds, const Inputs& in) {
    jorvane::rates::bootstrapping::DiscountCurveElements strip_curves;
    strip_curves.emplace(kSofr, jorvane::core::elements::DiscountCurveElement(kSofr, zero_curve(kSofrCurve, in)));
    QuoteStore store(kEval);
    // Recovery, day counter and premium frequency come from the specification, as they do for the
    // trades built by cds(). If the two differed, a swap at its quoted spread would not be worth
    // zero on this curve.
    CreditCurveConfiguration config{.market_index = kAcme,
                                    .currency = Currency::USD,
                                    .discount_index = kSofr,
                                    .recovery = cds.recovery,
                                    .day_counter = cds.day_counter,
                                    .premium_frequency = cds.frequency,
                                    .quotes = {}};
    for (const std::string& tenor : cds.tenors) {
      // A tenor without a spread among the inputs makes in.at throw, so a misspelt name cannot
      // quietly drop a quote from the strip.
      store.add_quote(
          Quote{QuoteDetails::parse(cds.id(tenor), '_').value(), QuoteLevels{in.at(cds.id(tenor)), {}, {}}});
      config.quotes.push_back(cds.id(tenor));
    }
    auto curve = CreditCurveBootstrapper::bootstrap_single(config, store, jorvane::quotes::Level::Mid, strip_curves);
    EXPECT_TRUE(curve) << curve.error().to_string();
    elements_.credit_curves.emplace(
        kAcme, jorvane::core::elements::CreditCurveElement(
                   kAcme, std::make_unique<jorvane::rates::DiscountTermStructure<Dual>>(std::move(*curve))));
    add_discount_curves(in);
  }
  jorvane::utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    last_request = request;
    return answer_request(request, jorvane::core::marketdatahandling::MarketDataSources{elements_, fixings_, fx_, {}});
  }
  Date evaluation_date() const override { return kEval; }
  mutable std::optional<MarketDataRequest> last_request;

 private:
  // Both indexes are present in every market, so the pricer's discount policy alone decides which
  // curve discounts.
  void add_discount_curves(const Inputs& in) {
    elements_.discount_curves.emplace(kSofr,
                                      jorvane::core::elements::DiscountCurveElement(kSofr, zero_curve(kSofrCurve, in)));
    elements_.discount_curves.emplace(kEstr,
                                      jorvane::core::elements::DiscountCurveElement(kEstr, zero_curve(kEstrCurve, in)));
  }

  ConstructedElementStore elements_;
  jorvane::quotes::FixingStore fixings_;
  jorvane::quotes::FxStore fx_;
};

// Rates and spreads are decimals, so 0.012 is 120bp. The spreads rise with tenor, and there is
// none at 7Y; the test that needs one adds it.
const Inputs kBase{{"SOFR_1Y", 0.042},         {"SOFR_5Y", 0.039},         {"SOFR_10Y", 0.041},
                   {"ESTR_1Y", 0.025},         {"ESTR_10Y", 0.027},        {"Cds_Acme_USD_1Y", 0.006},
                   {"Cds_Acme_USD_3Y", 0.009}, {"Cds_Acme_USD_5Y", 0.012}, {"Cds_Acme_USD_10Y", 0.016}};
// The usual specification: four tenors on the defaults of 40% recovery and quarterly Actual/360
// premiums.
const CdsSpec kTerm{{"1Y", "3Y", "5Y", "10Y"}};

// Takes recovery, frequency and day counter from the specification but not its tenors, so the swap
// can have any dates. The default notional of one makes the price a value per unit.
CdsTrade cds(const CdsSpec& spec, Date start, Date maturity, double spread, Side side = Side::LongReceive,
             double notional = 1.0) {
  auto made = CreditDefaultSwap::make("CDS", kAcme, kSofr, Currency::USD, start, maturity, spread, spec.recovery,
                                      spec.frequency, spec.day_counter);
  EXPECT_TRUE(made) << made.error().to_string();
  return {std::move(*made), notional, kEval, side};
}

jorvane::utils::Result<jorvane::core::EvaluationResults> run(const CdsPricer& p, const CdsTrade& t, const CdsMarket& m,
                                                             std::vector<Request> requests) {
  return p.evaluate(t, requests, m);
}

// The strip and the pricer must agree on the premium accrual, the protection leg and the recovery
// for this to hold. Hence the cases vary the frequency, day count and recovery together with the
// shape of the curve.
TEST(CdsPricer, QuotedSwapsRepriceOnTheirStrippedCurve) {
  struct Case {
    const char* name;
    CdsSpec spec;
    Inputs in;
  };
  // The spreads fall with tenor, yet the implied hazards stay positive. With no recovery the
  // cumulative hazard is roughly spread times years: 0.030, 0.078 and 0.120 at 1Y, 3Y and 5Y. That
  // leaves about 2.4% a year between 1Y and 3Y and 2.1% between 3Y and 5Y.
  Inputs inverted = kBase;
  inverted["Cds_Acme_USD_1Y"] = 0.03;
  inverted["Cds_Acme_USD_3Y"] = 0.026;
  inverted["Cds_Acme_USD_5Y"] = 0.024;
  const std::vector<Case> cases{
      {"rising, quarterly", kTerm, kBase},
      {"inverted, semiannual 30/360, no recovery",
       {{"1Y", "3Y", "5Y"}, 0.0, Frequency::Semiannual, DayCounter::Thirty360},
       inverted},
      {"monthly Actual/365, recovery 0.25",
       {{"1Y", "3Y", "10Y"}, 0.25, Frequency::Monthly, DayCounter::Actual365},
       kBase},
  };
  const CdsPricer p;
  for (const Case& c : cases) {
    const CdsMarket market(c.spec, c.in);
    for (const std::string& tenor : c.spec.tenors) {
      // The same number is the strip's input and the contract's spread.
      const double quote = c.in.at(c.spec.id(tenor));
      const auto trade =
          cds(c.spec, kEval, kEval + jorvane::time::Period::from_str(tenor).value(), quote, Side::LongReceive, 1.0);
      const auto r = run(p, trade, market, {Request::Value, Request::FairRate});
      ASSERT_TRUE(r) << r.error().to_string();
      // The notional is one, so the bound is per unit. The fair spread below must come back to
      // within a millionth of a basis point of the quote.
      EXPECT_LE(std::fabs(*r->price), 1e-12) << c.name << " " << tenor;
      EXPECT_NEAR(*r->fair_rate, quote, 1e-10) << c.name << " " << tenor;
    }
  }
}

// On a flat spread the hazard is about spread / (1 - recovery); a swap at its
// fair spread is worth zero whatever its notional and side.
TEST(CdsPricer, CreditTriangleAndFairSpread) {
  const CdsSpec flat{{"1Y", "5Y", "10Y"}, 0.4};
  Inputs in = kBase;
  // The 3Y spread keeps its 0.009, which does no harm because the specification does not list that
  // tenor and the strip never reads it.
  for (const char* t : {"Cds_Acme_USD_1Y", "Cds_Acme_USD_5Y", "Cds_Acme_USD_10Y"}) in[t] = 0.012;
  const CdsMarket market(flat, in);
  const CdsPricer p;
  const Date maturity = kEval + Y(7);
  {
    // The market is asked directly, with the request the pricer itself would make, to get at the
    // stripped survival curve. The contract spread plays no part in that.
    const auto data = market.handle_request(*p.market_data_request(cds(flat, kEval, maturity, 0.01)));
    const auto survival = data->constructed_elements.credit_curves.at(kAcme).curve();
    for (const int years : {1, 3, 5, 7, 10}) {
      const Date d = kEval + Y(years);
      // The spread accrues on Actual/360, so the hazard has to be measured in the same time. Over
      // Actual/365 years it would come out as 0.02 * 365 / 360, about 0.02028, which is 1.4% too
      // high and outside the bound.
      const double t = DayCounter(DayCounter::Actual360).year_fraction(kEval, d);
      const double hazard = -std::log(survival->discount_factor(d)->value()) / t;
      // The triangle gives 0.012 / 0.6 = 0.02, and the bound is 0.0002 either side. It is an
      // approximation, as premiums are paid at discrete dates, so a tight tolerance would be wrong
      // here.
      EXPECT_NEAR(hazard, 0.012 / 0.6, 0.012 / 0.6 * 0.01) << years;  // within 1% of the triangle
    }
  }
  // The contract spread of 0.005 is deliberately not the fair one, since the fair spread must not
  // depend on it. Seven years lies between the 5Y and 10Y quotes, so the result also relies on the
  // curve between its pillars.
  const auto fair = run(p, cds(flat, kEval, maturity, 0.005), market, {Request::FairRate});
  ASSERT_TRUE(fair);
  // The price was not requested, so it must be absent and not zero.
  EXPECT_FALSE(fair->price);
  EXPECT_NEAR(*fair->fair_rate, 0.012, 1e-10);  // every quote is 1.2%
  // Here the fair rate is requested before the value, the reverse of the repricing test. Side and
  // notional scale the price but cancel out of the fair spread.
  for (const Side side : {Side::LongReceive, Side::PayShort}) {
    const auto at_par =
        run(p, cds(flat, kEval, maturity, *fair->fair_rate, side, 5e6), market, {Request::FairRate, Request::Value});
    EXPECT_NEAR(*at_par->fair_rate, *fair->fair_rate, 1e-15);
    // The notional is 5,000,000, so this allows 2e-14 per unit.
    EXPECT_NEAR(*at_par->price, 0.0, 1e-7);
  }
  // Above the fair spread the protection buyer pays more than he gets.
  const double buyer =
      *run(p, cds(flat, kEval, maturity, 0.02, Side::LongReceive, 1e6), market, {Request::Value})->price;
  // LongReceive is the buyer of protection. Paying 2% where 1.2% is fair costs him 0.008 of the
  // notional for each unit of risky annuity, or 8,000 times the annuity on 1,000,000, and the
  // seller gains the same amount.
  EXPECT_LT(buyer, 0.0);
  EXPECT_NEAR(*run(p, cds(flat, kEval, maturity, 0.02, Side::PayShort, 1e6), market, {Request::Value})->price, -buyer,
              1e-9);
}

// The legs by hand: a CDS that started before the reference date skips its
// past periods and counts the current one in full, a forward one starts
// from the survival at its start, and a matured one is worth nothing.
TEST(CdsPricer, LegsAroundTheReferenceDate) {
  const CdsMarket market(kTerm, kBase);
  const CdsPricer p;
  // The one-year swap is only a means of obtaining the curves, which are the same whatever the
  // swap's dates. The data is then used both by the hand calculation and by the pricer's state.
  const auto data = market.handle_request(*p.market_data_request(cds(kTerm, kEval, kEval + Y(1), 0.01)));
  // Recomputes both legs per unit notional from the curves and the schedule alone. The annuity
  // excludes the contract spread, and the protection includes the loss given default.
  auto by_hand = [&](Date start, Date maturity) {
    const auto discount = data->constructed_elements.discount_curves.at(kSofr).curve();
    const auto survival = data->constructed_elements.credit_curves.at(kAcme).curve();
    const auto schedule = jorvane::time::MakeSchedule(start, maturity).with_frequency(Frequency::Quarterly).build();
    const auto& d = schedule->dates();
    double annuity = 0, protection = 0;
    // A swap already running is known to have survived to the reference date, so it starts from
    // one. A forward swap starts from the survival probability at its start, because a default
    // before that date triggers nothing.
    double q_prev = d.front() <= kEval ? 1.0 : survival->discount_factor(d.front())->value();
    for (std::size_t i = 1; i < d.size(); ++i) {
      // Skipping leaves q_prev untouched, so the first period still alive starts from one. Its
      // accrual nevertheless runs from its own start date, which is how the current period counts
      // in full.
      if (d[i] <= kEval) continue;
      const double pd = discount->discount_factor(d[i])->value(), q = survival->discount_factor(d[i])->value();
      // The premium is weighted by the average of the survival probabilities at the two ends of
      // the period, so a default within it pays half the accrual. Survival falling from 1.00 to
      // 0.99 gives a weight of 0.995.
      annuity += DayCounter(DayCounter::Actual360).year_fraction(d[i - 1], d[i]) * pd * (q + 0.5 * (q_prev - q));
      // The probability of default within the period, discounted from the period's end.
      protection += pd * (q_prev - q);
      q_prev = q;
    }
    // The 0.6 is one less the 40% recovery of kTerm, the specification that each swap in this test
    // is built from.
    return std::pair{annuity, 0.6 * protection};
  };
  struct Case {
    const char* name;
    Date start, maturity;
  };
  for (const Case& c : {Case{"seasoned", kEval - 200, kEval + Y(4)}, Case{"forward", kEval + 100, kEval + Y(6)},
                        Case{"spot", kEval, kEval + Y(5)}}) {
    // A fresh state for each case, so nothing computed for one swap's dates carries over to the
    // next.
    CdsPricer::State state(*data);
    const auto legs = p.legs(cds(kTerm, c.start, c.maturity, 0.01).cds, state);
    ASSERT_TRUE(legs) << legs.error().to_string();
    const auto [annuity, protection] = by_hand(c.start, c.maturity);
    EXPECT_NEAR(legs->first.value(), annuity, 1e-14) << c.name;
    EXPECT_NEAR(legs->second.value(), protection, 1e-14) << c.name;
  }
  // The swap matures on the reference date itself, the boundary case: its last period already
  // counts as past, so both legs are empty and the value is exactly zero.
  const auto matured = run(p, cds(kTerm, kEval - 400, kEval, 0.01), market, {Request::Value});
  ASSERT_TRUE(matured);
  EXPECT_EQ(*matured->price, 0.0);
  const auto no_par = run(p, cds(kTerm, kEval - 400, kEval, 0.01), market, {Request::FairRate});
  // With no periods left the annuity is zero and the fair spread would be a division by it. The
  // pricer must return an error, although the value of the same swap is well defined.
  ASSERT_FALSE(no_par);
  EXPECT_EQ(no_par.error().kind(), ErrorKind::InvalidValue);
  EXPECT_EQ(no_par.error().message(), "CDS risky annuity is zero; cannot compute par spread");
}

// On a hand-built survival curve whose pillars are its hazards.
TEST(CdsPricer, SensitivitiesAreCentralDifferences) {
  Inputs in{{"SOFR_1Y", 0.042},  {"SOFR_5Y", 0.039}, {"SOFR_10Y", 0.041}, {"ESTR_1Y", 0.025},
            {"ESTR_10Y", 0.027}, {"HZ_2Y", 0.011},   {"HZ_5Y", 0.016},    {"HZ_10Y", 0.021}};
  const CdsPricer own;
  CdsPricer csa;
  // Moves discounting to the collateral curve. The swap's own index remains SOFR, so the test can
  // tell which of the two curves the sensitivities are attributed to.
  csa.set_discount_policy(std::make_unique<jorvane::core::SingleCurveCSADiscountPolicy>(kEstr, Currency::USD));
  // The cast gives both entries the same pointer type, which the braced list needs because only
  // the first pricer is const.
  for (const CdsPricer* p : {&own, static_cast<const CdsPricer*>(&csa)}) {
    for (const Side side : {Side::LongReceive, Side::PayShort}) {
      // One start lies before the reference date and one after it, to cover both ways the first
      // period's survival is set. The second differentiates through the survival probability at
      // the start date.
      for (const Date start : {kEval - 30, kEval + 45}) {
        const CdsTrade trade = cds(kTerm, start, kEval + Y(7) + M(2), 0.011, side, 1e6);
        const auto base = run(*p, trade, CdsMarket(in), {Request::Value, Request::Sensitivities});
        ASSERT_TRUE(base) << base.error().to_string();
        const auto& map = *base->sensitivities;
        for (const auto& [label, x] : in) {
          const double h = 1e-6;
          Inputs up = in, down = in;
          up[label] = x + h;
          down[label] = x - h;
          const double fd = (*run(*p, trade, CdsMarket(up), {Request::Value})->price -
                             *run(*p, trade, CdsMarket(down), {Request::Value})->price) /
                            (2 * h);
          // A label that is not reported keeps a zero. That is the case for the pillars of the
          // discount curve this pricer does not use, whose bumps must then leave the value
          // unchanged.
          double ad = 0.0;
          for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) {
            if (map.instrument_keys[i] == label) ad = map.exposure[i];
          }
          // Relative to the difference, with a floor of one: an exposure of 2,000,000 may be off
          // by 2, while one near zero is held to 1e-6.
          EXPECT_NEAR(ad, fd, 1e-6 * std::max(std::fabs(fd), 1.0)) << label << (p == &csa ? " CSA" : " own");
        }
        // The discount curve's pillars first, then the credit curve's.
        const std::vector<std::string> expected_keys =
            p == &csa ? std::vector<std::string>{"ESTR_1Y", "ESTR_10Y", "HZ_2Y", "HZ_5Y", "HZ_10Y"}
                      : std::vector<std::string>{"SOFR_1Y", "SOFR_5Y", "SOFR_10Y", "HZ_2Y", "HZ_5Y", "HZ_10Y"};
        // Compares the whole list, so the order matters and a pillar of the unused discount curve
        // would fail it, even with a zero exposure.
        EXPECT_EQ(map.instrument_keys, expected_keys);
      }
    }
  }
  // A fair rate between the value and the sweep leaves the recorded value intact.
  const auto mixed = run(csa, cds(kTerm, kEval, kEval + Y(5), 0.01), CdsMarket(in),
                         {Request::Value, Request::FairRate, Request::Sensitivities});
  // The sensitivities are requested alone here, so they must not depend on the value having been
  // asked for.
  const auto plain = run(csa, cds(kTerm, kEval, kEval + Y(5), 0.01), CdsMarket(in), {Request::Sensitivities});
  ASSERT_TRUE(mixed && plain);
  // Exact equality, as both runs must differentiate the same valuation; any trace of the fair rate
  // calculation in the sweep would show up.
  EXPECT_EQ(mixed->sensitivities->exposure, plain->sensitivities->exposure);
}

// On the stripped survival curve every exposure, to a spread quote or to a
// discount quote, is the derivative with the discount and survival curves
// both rebuilt from the moved quote: central differences of revaluations,
// to 1e-6 of the largest exposure. A swap at its quoted spread barely moves
// with the discount quotes, as its strip reprices it to zero.
TEST(CdsPricer, ExposuresAreBumpAndRestripWithEveryCurveRebuilt) {
  // at_par selects the contract spread: the quoted one, for which the value is zero, or 200bp, for
  // which it is not.
  struct Case {
    int years;
    double recovery;
    bool at_par;
  };
  std::vector<Case> cases;
  for (const double recovery : {0.4, 0.25}) {
    for (const int years : {1, 3, 5, 7, 10}) {
      // Two recoveries, five maturities and two spreads make twenty cases, each with its own
      // strip.
      cases.push_back({years, recovery, true});
      cases.push_back({years, recovery, false});
    }
  }
  const double h = 1e-5;
  const CdsPricer p;
  for (const Case& c : cases) {
    const CdsSpec spec{{"1Y", "3Y", "5Y", "10Y"}, c.recovery};
    const std::string quoted = spec.id(std::to_string(c.years) + "Y");
    Inputs in = kBase;
    // The base inputs have no 7Y spread, so one is added at 140bp, between the 120bp at 5Y and the
    // 160bp at 10Y. Without it the at-par case would have no quote to take its spread from.
    if (c.years == 7) in["Cds_Acme_USD_7Y"] = 0.014;
    CdsSpec strip = spec;
    // The added quote has to be stripped as well, or the 7Y swap would not reprice to zero at it
    // and moving it would change nothing.
    if (c.years == 7) strip.tenors = {"1Y", "3Y", "5Y", "7Y", "10Y"};
    const double spread = c.at_par ? in.at(quoted) : 0.02;
    const CdsTrade trade = cds(strip, kEval, kEval + Y(c.years), spread, Side::LongReceive, 1e7);
    const std::string name = std::to_string(c.years) + "Y recovery " + std::to_string(c.recovery) +
                             (c.at_par ? " at par" : " at 200bp");
    const auto base = run(p, trade, CdsMarket(strip, in), {Request::Value, Request::Sensitivities});
    ASSERT_TRUE(base) << name << ": " << base.error().to_string();
    std::map<std::string, double> reported;
    for (std::size_t i = 0; i < base->sensitivities->instrument_keys.size(); ++i) {
      reported[base->sensitivities->instrument_keys[i]] = base->sensitivities->exposure[i];
    }
    std::map<std::string, double> central;
    double largest = 0.0;
    for (const auto& [label, x] : in) {
      if (label.starts_with("ESTR")) continue;  // not read
      // A spread that is not stripped cannot move the curve, so it gets no difference. The tenor
      // is the text after the last underscore, 10Y in Cds_Acme_USD_10Y.
      if (label.starts_with("Cds") && std::find(strip.tenors.begin(), strip.tenors.end(),
                                                label.substr(label.rfind('_') + 1)) == strip.tenors.end()) {
        continue;
      }
      Inputs up = in, down = in;
      up[label] = x + h;
      down[label] = x - h;
      // Building the market anew reruns the strip on the moved quote, so the difference contains
      // both the direct effect on discounting and the effect through the survival curve.
      const auto vu = run(p, trade, CdsMarket(strip, up), {Request::Value});
      const auto vd = run(p, trade, CdsMarket(strip, down), {Request::Value});
      ASSERT_TRUE(vu && vd) << name << ": " << label;
      central[label] = (*vu->price - *vd->price) / (2 * h);
      // Found over the inputs before any comparison, because each tolerance below is scaled by it.
      largest = std::max(largest, std::fabs(central[label]));
    }
    for (const auto& [label, fd] : central) {
      // Stricter than a missing label counting as zero: each input that was bumped must be
      // reported, even when its exposure is negligible. The loop after this one rejects labels
      // that are not inputs.
      EXPECT_TRUE(reported.contains(label)) << name << ": " << label;
      EXPECT_NEAR(reported[label], fd, 1e-6 * largest) << name << ": " << label;
    }
    for (const auto& [label, ad] : reported) EXPECT_TRUE(central.contains(label)) << name << ": " << label;
    if (c.at_par) {
      for (const char* rate : {"SOFR_1Y", "SOFR_5Y", "SOFR_10Y"}) {
        // For an at-par swap the direct discounting effect and the one through the strip cancel.
        // Exposures that left out the strip's dependence on SOFR would not pass this bound by
        // cancellation.
        EXPECT_LT(std::fabs(reported[rate]), 1e-4 * largest) << name << ": " << rate;
      }
    }
  }
}

TEST(CdsPricer, MarketDataRequest) {
  CdsPricer p;
  const CdsMarket market(kTerm, kBase);
  const auto trade = cds(kTerm, kEval, kEval + Y(5), 0.01);
  using jorvane::core::marketdatahandling::ConstructedElementRequest;
  // The lists are compared in order: the swap's own discount curve, then the credit curve. With a
  // collateral policy, below, the collateral curve is appended and the swap's own curve is still
  // requested.
  EXPECT_EQ(
      *p.market_data_request(trade)->constructed_elements_request(),
      (std::vector{ConstructedElementRequest::discount_curve(kSofr), ConstructedElementRequest::credit_curve(kAcme)}));
  p.set_discount_policy(std::make_unique<jorvane::core::SingleCurveCSADiscountPolicy>(kEstr, Currency::USD));
  EXPECT_EQ(
      *p.market_data_request(trade)->constructed_elements_request(),
      (std::vector{ConstructedElementRequest::discount_curve(kSofr), ConstructedElementRequest::credit_curve(kAcme),
                   ConstructedElementRequest::discount_curve(kEstr)}));
  // A credit curve the provider lacks fails before any handler.
  auto other = CreditDefaultSwap::make("CDS", MarketIndex::credit("Other"), kSofr, Currency::USD, kEval, kEval + Y(5),
                                       0.01, 0.4, Frequency::Quarterly, DayCounter::Actual360);
  const auto missing =
      p.evaluate(CdsTrade{std::move(*other), 1.0, kEval, Side::LongReceive}, std::vector{Request::Value}, market);
  // The market holds a credit curve for Acme only, so the request for Other cannot be met and the
  // failure comes back as an error result.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
