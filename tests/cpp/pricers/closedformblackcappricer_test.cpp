/*
 * Prices caplets, floorlets, caps and floors with the Black pricers and checks the results against
 * values worked out separately: a textbook example, cap-floor parity, central differences,
 * intrinsic values and exact error texts. TwoCurves holds the quotes and the curve and surface
 * specs that label them; a Market built from both answers a pricer's data request, and several
 * tests read the same curves back to build the expected price. The caplet and cap builders date
 * their instruments from kEval or from dates handed in. SeasonedCapMarket adds stored fixings for
 * periods that fixed before kEval. Where a discount policy is used, it is set before evaluate or
 * market_data_request is called.
 */
#include "pricers/rates/closedformblackcappricer.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indices/rateindex.hpp"
#include "pricers/rates/closedformblackcapletpricer.hpp"
#include "testing/markets.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::testing;
using jorvane::core::Request;
using jorvane::core::Side;
using jorvane::core::SingleCurveCSADiscountPolicy;
using jorvane::instruments::CapFloor;
using jorvane::instruments::CapFloorTrade;
using jorvane::instruments::CapFloorType;
using jorvane::instruments::CapletFloorlet;
using jorvane::instruments::CapletFloorletTrade;
using jorvane::instruments::CapletFloorletType;
using jorvane::pricers::ClosedFormBlackCapletPricer;
using jorvane::pricers::ClosedFormBlackCapPricer;
using jorvane::volatility::Strike;
using jorvane::volatility::VolatilityType;

const MarketIndex kTerm = MarketIndex::Kind::TermSOFR3m;  // Actual360
const MarketIndex kEuribor = MarketIndex::Kind::EURIBOR3m;

// USD trades discount on the SOFR curve under this policy, while a EUR trade discounts on
// kEurColl, as the sensitivity test's COLL_1Y label shows. Each call returns a new object because
// the pricer takes ownership of it.
std::unique_ptr<SingleCurveCSADiscountPolicy> csa() {
  return std::make_unique<SingleCurveCSADiscountPolicy>(kSofr, Currency::USD);
}

CapletFloorlet caplet(const MarketIndex& index, Date fixing, Date start, Date end, Strike strike,
                      CapletFloorletType type = CapletFloorletType::Caplet, Currency ccy = Currency::USD) {
  // The end date is passed twice, so payment falls on the day accrual ends, with no payment lag.
  return CapletFloorlet("CPL", fixing, start, end, end, strike, ccy, index, type);
}

// A quarterly cap or floor on the index, periods from 3M to `years`.
CapFloorTrade cap(const MarketIndex& index, int years, double strike, CapFloorType type, Side side = Side::LongReceive,
                  Currency ccy = Currency::USD, double notional = 1.0) {
  // The caplets and the cap itself are built from the same strike, index, type and currency, so
  // the two descriptions agree.
  std::vector<CapletFloorlet> caplets;
  const auto kind = type == CapFloorType::Cap ? CapletFloorletType::Caplet : CapletFloorletType::Floorlet;
  // Starting at q = 1 leaves out the quarter that would fix on kEval itself, so these caps have
  // optionality in each period. One year gives three periods (3M-6M, 6M-9M, 9M-12M) and ten years
  // give 39.
  for (int q = 1; q < 4 * years; ++q) {
    const Date start = kEval + M(3 * q);
    // The start date also serves as the fixing date, so the option time runs right up to the start
    // of accrual.
    caplets.push_back(caplet(index, start, start, kEval + M(3 * q + 3), Strike::absolute(strike), kind, ccy));
  }
  return {CapFloor(Strike::absolute(strike), "CAP", std::move(caplets), index, kEval + M(3), kEval + Y(years), type, ccy),
          notional, kEval - 400, side};
}

// Curves to 10Y and a surface with a smile, over the cap index, the SOFR
// discount curve and the EUR collateral curve.
struct TwoCurves {
  // Quotes are kept apart from the spec and joined to it by label, so one spec can be priced with
  // bumped quotes, and one set of quotes with a changed spec.
  Inputs in;
  MarketSpec spec;
  TwoCurves() {
    const int years[] = {1, 2, 3, 5, 7, 10};
    CurveSpec term{kTerm, {}}, sofr{kSofr, {}}, eur{kEuribor, {}}, coll{kEurColl, {}};
    for (const int y : years) {
      const std::string t = std::to_string(y) + "Y";
      // The four curves slope upwards at different levels, for example 3.7% for TERM_1Y against
      // 3.38% for SOFR_1Y. Forecasting or discounting on the wrong curve therefore changes the
      // price.
      in["TERM_" + t] = 0.035 + 0.002 * y;
      in["SOFR_" + t] = 0.032 + 0.0018 * y;
      in["EUR_" + t] = 0.025 + 0.001 * y;
      in["COLL_" + t] = 0.022 + 0.0011 * y;
      // The label must equal the key written to the inputs above, since it is what links a pillar
      // to its quote. The same labels come back as the instrument keys of the sensitivities.
      term.pillars.push_back({"TERM_" + t, kEval + Y(y)});
      sofr.pillars.push_back({"SOFR_" + t, kEval + Y(y)});
      eur.pillars.push_back({"EUR_" + t, kEval + Y(y)});
      coll.pillars.push_back({"COLL_" + t, kEval + Y(y)});
    }
    spec.curves = {term, sofr, eur, coll};
    SurfaceSpec term_vols{kTerm, {}}, eur_vols{kEuribor, {}};
    for (const int y : {1, 5, 10}) {
      for (const double k : {0.03, 0.05}) {
        // The cast truncates, so 0.03 becomes "3" and 0.05 becomes "5". Strikes that share a whole
        // percent would share a label: 0.035 would also give "3" and overwrite that quote.
        const std::string label = "VOL_" + std::to_string(y) + "Y_" + std::to_string(int(k * 100));
        // Volatility falls with expiry and rises with strike: 0.28 and 0.30 at 1Y, 0.19 and 0.21
        // at 10Y. A volatility read at the wrong strike or date therefore shows up in the price.
        in[label] = 0.30 - 0.01 * y + (k - 0.04);
        term_vols.nodes.push_back({label, Y(y), k});
        // The EUR volatilities depend on expiry but not on strike: 0.245 at both 1Y nodes, 0.20 at
        // both 10Y nodes.
        in["E" + label] = 0.25 - 0.005 * y;
        eur_vols.nodes.push_back({"E" + label, Y(y), k});
      }
    }
    // The term surface has to stay first, because the Failures test turns surfaces[0] into a
    // Normal one and expects the error to name TermSOFR3m.
    spec.surfaces = {term_vols, eur_vols};
  }
};

// Hull's caplet: F 7%, K 8%, sigma 20%, T 1, tau 0.25, zero rate 6.9394%
// to 1.25Y, notional 10,000. The trade is seasoned: its option time runs
// from the evaluation date.
TEST(BlackCapletPricer, ValuesHullsCaplet) {
  const Date fixing = kEval + 360, end = kEval + 450;  // T = 1 and tau = 0.25 on Actual360
  const double df_end = std::exp(-0.069394 * 1.25);
  // The first pillar is chosen to produce the 7% forward: with a discount factor to the fixing
  // date 1.0175 times the one to the end date, the simple rate is (1.0175 - 1) / 0.25 = 0.07.
  const Inputs in{{"Z1", zero_for(df_end * 1.0175, fixing, DayCounter::Actual360)},
                  {"Z2", 0.069394},
                  {"V", 0.20}};
  // This is the market's one curve, so it serves for both the forward and the discounting, and no
  // discount policy is set. The single volatility node sits at the caplet's own strike.
  const MarketSpec spec{{CurveSpec{kTerm, {{"Z1", fixing}, {"Z2", end}}, DayCounter::Actual360}},
                        {},
                        {SurfaceSpec{kTerm, {{"V", Y(1), 0.08}}}}};
  const CapletFloorletTrade trade{caplet(kTerm, fixing, fixing, end, Strike::absolute(0.08)), 10000.0, kEval - 700,
                                  Side::LongReceive};
  const auto results = ClosedFormBlackCapletPricer().evaluate(trade, std::vector{Request::Value}, Market(spec, in));
  ASSERT_TRUE(results) << results.error().to_string();
  // By hand: d1 = (ln(0.07 / 0.08) + 0.02) / 0.2 = -0.568 and d2 = -0.768, so the Black value is
  // about 0.002252. Multiplied by 10,000 * 0.25 * exp(-0.08674) it gives about 5.16.
  EXPECT_NEAR(*results->price, 5.16162, 5e-6);
}

// cap - floor = N sum tau P (F - K), from the curves themselves.
TEST(BlackCapPricer, CapMinusFloorIsTheSwapOfItsPeriods) {
  const TwoCurves m;
  const Market market(m.spec, m.in);
  ClosedFormBlackCapPricer pricer;
  pricer.set_discount_policy(csa());
  // Parity holds at each strike because max(F - K, 0) - max(K - F, 0) = F - K, so the volatility
  // drops out. What remains tests the forwards, accruals and discount factors, and that cap and
  // floor read the same volatility.
  for (const double strike : {0.03, 0.045, 0.06}) {
    const CapFloorTrade c = cap(kTerm, 10, strike, CapFloorType::Cap);
    const auto vc = pricer.evaluate(c, std::vector{Request::Value}, market);
    const auto vf = pricer.evaluate(cap(kTerm, 10, strike, CapFloorType::Floor), std::vector{Request::Value}, market);
    // The message must come from the result that failed, since error() may not be called on one
    // that holds a value. Google Test evaluates the streamed part only when the assertion fails.
    ASSERT_TRUE(vc && vf) << (vc ? vf.error() : vc.error()).to_string();
    // The pricer's own request is replayed so that the curves read here are the ones it was given.
    const auto data = market.handle_request(*pricer.market_data_request(c));
    const auto forward = data->constructed_elements.discount_curves.at(kTerm).curve();
    const auto discount = data->constructed_elements.discount_curves.at(kSofr).curve();
    const auto definition = (*kTerm.rate_index_details())->rate_definition();
    double swap = 0.0;
    for (const CapletFloorlet& p : c.cap_floor.caplets()) {
      const double tau = definition.day_counter.year_fraction(p.start_accrual_date(), p.end_accrual_date());
      const double f = forward->forward_rate(p.start_accrual_date(), p.end_accrual_date(), definition)->value();
      // The notional is left out because cap() defaults it to 1, which also makes the 1e-12
      // tolerance below one per unit of notional.
      swap += tau * discount->discount_factor(p.payment_date())->value() * (f - strike);
    }
    EXPECT_NEAR(*vc->price - *vf->price, swap, 1e-12) << strike;
  }
}

// Curve pillars of both curves, surface nodes, and the collateral curve a
// EUR cap discounts on under the USD CSA policy.
TEST(BlackCapPricer, SensitivitiesAreCentralDifferences) {
  const TwoCurves m;
  struct Case {
    std::string what;
    CapFloorTrade trade;
    std::vector<std::string> first_labels;  // the discount curve's come first
  };
  // The cases vary what could break a derivative separately: two curves at once, the sign of a
  // short floor, and a currency whose discount curve is picked by the collateral policy.
  const Case cases[] = {
      {"USD cap on two curves", cap(kTerm, 10, 0.045, CapFloorType::Cap), {"SOFR_1Y", "SOFR_2Y"}},
      {"USD floor, short", cap(kTerm, 5, 0.04, CapFloorType::Floor, Side::PayShort), {"SOFR_1Y"}},
      {"EUR cap on its collateral curve", cap(kEuribor, 5, 0.03, CapFloorType::Cap, Side::LongReceive, Currency::EUR),
       {"COLL_1Y"}},
  };
  for (const Case& c : cases) {
    // A new pricer is built for each market passed in, so nothing carries over from one bumped
    // evaluation to the next. The value is requested along with the sensitivities because the
    // differences are taken on it.
    const auto evaluate = [&](const Market& market) {
      ClosedFormBlackCapPricer pricer;
      pricer.set_discount_policy(csa());
      return pricer.evaluate(c.trade, std::vector{Request::Value, Request::Sensitivities}, market);
    };
    expect_central_differences(m.spec, m.in, evaluate, c.what);
    const auto results = evaluate(Market(m.spec, m.in));
    ASSERT_TRUE(results) << c.what << ": " << results.error().to_string();
    for (std::size_t i = 0; i < c.first_labels.size(); ++i) {
      // Checks the order of the keys: the discount curve's pillars precede the forecasting
      // curve's.
      EXPECT_EQ(results->sensitivities->instrument_keys[i], c.first_labels[i]) << c.what;
    }
  }
}

// PayShort is the exact negation of LongReceive, value and exposures.
TEST(BlackCapPricer, PayShortNegatesValueAndExposures) {
  const TwoCurves m;
  const Market market(m.spec, m.in);
  ClosedFormBlackCapPricer pricer;
  pricer.set_discount_policy(csa());
  const std::vector requests{Request::Value, Request::Sensitivities};
  const auto long_side = pricer.evaluate(cap(kTerm, 10, 0.045, CapFloorType::Cap), requests, market);
  const auto short_side = pricer.evaluate(cap(kTerm, 10, 0.045, CapFloorType::Cap, Side::PayShort), requests, market);
  ASSERT_TRUE(long_side && short_side);
  // Rules out a zero price, for which the negation check below would hold trivially.
  EXPECT_GT(*long_side->price, 0.0);
  // Exact equality is intended: changing the sign of a floating-point number loses nothing, so a
  // difference would mean the two sides took different calculations.
  EXPECT_EQ(*short_side->price, -*long_side->price);
  // The exposures are compared by position, so the keys must match in content and order before the
  // loop means anything.
  ASSERT_EQ(short_side->sensitivities->instrument_keys, long_side->sensitivities->instrument_keys);
  for (std::size_t i = 0; i < long_side->sensitivities->exposure.size(); ++i) {
    EXPECT_EQ(short_side->sensitivities->exposure[i], -long_side->sensitivities->exposure[i]);
  }
}

// Strike rules resolve as the volatility reader keys them (Atm at F,
// Relative(x) at F + x); a caplet fixing on the evaluation date is worth its
// intrinsic value on the forward; one fixed earlier needs its stored fixing.
TEST(BlackCapletPricer, StrikeRulesAndTheEvaluationDate) {
  const TwoCurves m;
  const Market market(m.spec, m.in);
  ClosedFormBlackCapletPricer pricer;
  pricer.set_discount_policy(csa());
  const Date start = kEval + Y(2), end = kEval + Y(2) + M(3);
  const auto value = [&](const CapletFloorlet& c) {
    return pricer.evaluate(CapletFloorletTrade{c, 1e6, kEval - 30, Side::LongReceive}, std::vector{Request::Value},
                           market);
  };
  // The ATM caplet here is a means of getting the market data; its notional of 1 has no bearing on
  // the curves, which the checks further down reuse.
  const auto data = market.handle_request(*pricer.market_data_request(
      CapletFloorletTrade{caplet(kTerm, start, start, end, Strike::atm()), 1.0, kEval, Side::LongReceive}));
  const auto definition = (*kTerm.rate_index_details())->rate_definition();
  // The forward covers the accrual period from start to end, and the caplets below fix two days
  // before start. Atm and relative strikes must resolve to this rate, not to one measured from the
  // fixing date.
  const double f = data->constructed_elements.discount_curves.at(kTerm).curve()->forward_rate(start, end, definition)->value();
  // Each rule is paired with the absolute level it should resolve to. The offsets move the strike
  // to both sides of the forward, where the sloping volatility would expose a strike resolved
  // differently for the lookup and for the payoff.
  for (const auto& [rule, absolute] : {std::pair{Strike::atm(), f}, std::pair{Strike::relative(0.01), f + 0.01},
                                       std::pair{Strike::relative(-0.005), f - 0.005}}) {
    const auto by_rule = value(caplet(kTerm, start - 2, start, end, rule));
    const auto by_level = value(caplet(kTerm, start - 2, start, end, Strike::absolute(absolute)));
    ASSERT_TRUE(by_rule && by_level) << rule.debug_string();
    EXPECT_NEAR(*by_rule->price, *by_level->price, 1e-9) << rule.debug_string();
  }

  // Fixing on kEval leaves zero time to expiry, where the Black d1 would divide by zero. The price
  // must reduce to the discounted payoff on the curve's forward.
  const Date s0 = kEval, e0 = kEval + M(3);
  const double f0 = data->constructed_elements.discount_curves.at(kTerm).curve()->forward_rate(s0, e0, definition)->value();
  const double p0 = data->constructed_elements.discount_curves.at(kSofr).curve()->discount_factor(e0)->value();
  const double tau0 = definition.day_counter.year_fraction(s0, e0);
  struct Intrinsic {
    double strike;
    CapletFloorletType type;
    double expected;
  };
  // In the money, out of the money, and a floorlet with the same strike as the worthless caplet.
  // With 90 days of accrual the two paying cases come to 1e6 * 0.25 * 0.01 = 2,500 before
  // discounting.
  for (const Intrinsic& c : {Intrinsic{f0 - 0.01, CapletFloorletType::Caplet, 0.01},
                             Intrinsic{f0 + 0.01, CapletFloorletType::Caplet, 0.0},
                             Intrinsic{f0 + 0.01, CapletFloorletType::Floorlet, 0.01}}) {
    const auto v = value(caplet(kTerm, kEval, s0, e0, Strike::absolute(c.strike), c.type));
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_NEAR(*v->price, 1e6 * tau0 * p0 * c.expected, 1e-6) << c.strike;
  }
  // Fixed the day before kEval but paid at e0, so the realised rate is still needed, and this
  // market has no stored fixing to supply.
  const auto fixed = value(caplet(kTerm, kEval - 1, kEval + 1, e0, Strike::absolute(0.04)));
  ASSERT_FALSE(fixed);
  // The dates are literal and follow from kEval being 2025-01-15; moving kEval changes this text.
  EXPECT_EQ(fixed.error().to_string(),
            "Not found error: Fixing for index TermSOFR3m on date 2025-01-14 not found for the caplet from 2025-01-16 "
            "to 2025-04-15.");
}

// The market with a store of past fixings besides the hand-built bundle.
class SeasonedCapMarket final : public jorvane::core::marketdatahandling::MarketDataProvider {
 public:
  // Both arguments are held by reference, so the market and the store must outlive this object.
  // The tests that build it as a temporary inside the evaluate call meet this, as it lives until
  // that call has returned.
  SeasonedCapMarket(const Market& market, const jorvane::quotes::FixingStore& history)
      : market_(market), history_(history) {}

  jorvane::utils::Result<MarketData> handle_request(const MarketDataRequest& request) const override {
    MarketData data = JV_TRY(market_.handle_request(request));
    if (const auto& fixings = request.fixings_request()) {
      for (const auto& r : *fixings) {
        if (const auto x = history_.fixing(r.market_index, r.date)) {
          // A stored fixing replaces a value the bundle may already hold for the same index and
          // date.
          data.fixings[r.market_index].insert_or_assign(r.date, *x);
        } else if (!r.allow_missing) {
          // A fixing that may be missing is left out of the bundle without an error, so it is the
          // pricer that has to decide whether it needs the rate.
          return std::unexpected(x.error());
        }
      }
    }
    return data;
  }
  Date evaluation_date() const override { return market_.evaluation_date(); }

 private:
  const Market& market_;
  const jorvane::quotes::FixingStore& history_;
};

// The standard normal distribution through erfc, which stays accurate in the lower tail where 1 +
// erf would cancel. At x = 0 it gives 0.5 * erfc(0) = 0.5.
double seasoned_normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// A two-year quarterly cap or floor that started six months before the
// evaluation date: its first period is paid, its second fixed (paid two
// days after the evaluation date) and the rest still to fix. The value is
// worked out here: nothing for the paid period, the discounted intrinsic
// amount on the stored fixing for the fixed one, Black on the curve's
// forward and the surface's volatility for the others.
TEST(BlackCapPricer, ASeasonedCapSumsItsFixedPeriodsAndTheBlackValuesOfTheRest) {
  const TwoCurves m;
  const Market market(m.spec, m.in);
  // With kEval on 15 January 2025, the eight quarters split into one paid on 17 October 2024, one
  // paid on 17 January 2025, and six that fix from 17 January 2025 onwards.
  const Date started(2024, 7, 17);
  const auto seasoned_cap = [&](double strike, CapFloorType type, Side side) {
    std::vector<CapletFloorlet> caplets;
    const auto kind = type == CapFloorType::Cap ? CapletFloorletType::Caplet : CapletFloorletType::Floorlet;
    for (int q = 0; q < 8; ++q) {
      const Date start = started + M(3 * q), end = started + M(3 * q + 3);
      caplets.push_back(caplet(kTerm, start, start, end, Strike::absolute(strike), kind));
    }
    return CapFloorTrade{CapFloor(Strike::absolute(strike), "SEASONED-CAP", std::move(caplets), kTerm, started,
                                  started + Y(2), type, Currency::USD),
                         1e6, started - 2, side};
  };
  // Three months after the start, so this is both the second period's fixing date and the first
  // period's payment date. The last check of this test relies on the latter.
  const Date fixed_on(2024, 10, 17);
  jorvane::quotes::FixingStore history;  // the paid period's fixing is not needed
  history.add_fixing(kTerm, fixed_on, 0.047);
  const SeasonedCapMarket seasoned(market, history);

  ClosedFormBlackCapPricer reader;
  reader.set_discount_policy(csa());
  // The curves and surface are fetched with an unseasoned cap, because the plain market has no
  // fixing store and these periods all fix after kEval.
  const auto data = market.handle_request(*reader.market_data_request(cap(kTerm, 1, 0.04, CapFloorType::Cap)));
  const auto definition = (*kTerm.rate_index_details())->rate_definition();

  // The intrinsic is measured against the 4.7% fixing: 0.047 - 0.04 = 0.007 for the cap, 0.05 -
  // 0.047 = 0.003 for the floor, and zero for the cap struck at 5%. It is unsigned; the side is
  // applied separately.
  const struct {
    double strike;
    CapFloorType type;
    Side side;
    double intrinsic;  // of the fixed period
  } cases[] = {
      {0.04, CapFloorType::Cap, Side::LongReceive, 0.007},
      {0.05, CapFloorType::Cap, Side::LongReceive, 0.0},
      {0.05, CapFloorType::Floor, Side::LongReceive, 0.003},
      {0.04, CapFloorType::Cap, Side::PayShort, 0.007},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.strike) + (c.type == CapFloorType::Cap ? " cap" : " floor");
    const CapFloorTrade trade = seasoned_cap(c.strike, c.type, c.side);
    const double sign = c.side == Side::LongReceive ? 1.0 : -1.0;
    double expected = 0.0;
    int fixed = 0, black = 0;
    {  // the borrows end before the pricer puts the pillars on the tape
      const auto forward = data->constructed_elements.discount_curves.at(kTerm).curve();
      const auto discount = data->constructed_elements.discount_curves.at(kSofr).curve();
      const auto vols = data->constructed_elements.volatility_surfaces.at(kTerm).surface();
      for (const CapletFloorlet& p : trade.cap_floor.caplets()) {
        const double tau = definition.day_counter.year_fraction(p.start_accrual_date(), p.end_accrual_date());
        // The comparison is strict, so a payment due on the evaluation date itself would still
        // count.
        if (p.payment_date() < kEval) continue;
        const double df = discount->discount_factor(p.payment_date())->value();
        // Also strict: a period fixing on the evaluation date would go to the Black branch, where
        // t = 0 breaks d1. The dates here avoid that, the nearest fixing being two days ahead.
        if (p.fixing_date() < kEval) {
          ++fixed;
          EXPECT_EQ(p.fixing_date(), fixed_on);
          expected += sign * 1e6 * tau * df * c.intrinsic;
          continue;
        }
        ++black;
        const double f = forward->forward_rate(p.start_accrual_date(), p.end_accrual_date(), definition)->value();
        // Volatility is read at the fixing date, when the option expires, and not at the payment
        // date.
        const double sigma = vols->volatility_from_date(p.fixing_date(), c.strike)->value();
        // Option time uses the index's day count from kEval, not from the trade date, so the
        // nearest caplet has t = 2 / 360.
        const double t = definition.day_counter.year_fraction(kEval, p.fixing_date());
        const double d1 = std::log(f / c.strike) / (sigma * std::sqrt(t)) + 0.5 * sigma * std::sqrt(t);
        const double d2 = d1 - sigma * std::sqrt(t);
        const double b = c.type == CapFloorType::Cap
                             ? f * seasoned_normal_cdf(d1) - c.strike * seasoned_normal_cdf(d2)
                             : c.strike * seasoned_normal_cdf(-d2) - f * seasoned_normal_cdf(-d1);
        expected += sign * 1e6 * tau * df * b;
      }
    }
    // These counts show that the schedule reached both branches as intended; with the paid period
    // they make up the eight. A shifted date would otherwise leave a branch untested.
    ASSERT_EQ(fixed, 1) << what;
    ASSERT_EQ(black, 6) << what;
    // Only the curves and surface come from the bumped market. The fixing store is the same each
    // time, so the fixed period reacts to discounting alone.
    const auto evaluate = [&](const Market& bumped) {
      ClosedFormBlackCapPricer pricer;
      pricer.set_discount_policy(csa());
      return pricer.evaluate(trade, std::vector{Request::Value, Request::Sensitivities},
                             SeasonedCapMarket(bumped, history));
    };
    const auto results = evaluate(market);
    ASSERT_TRUE(results) << what << ": " << results.error().to_string();
    // The tolerance is 1e-9 per unit of notional, or 0.001 on the 1e6 traded.
    EXPECT_NEAR(*results->price, expected, 1e-9 * 1e6) << what;
    // No fixing is a pillar: every label is a curve or surface input.
    expect_central_differences(m.spec, m.in, evaluate, what);
  }

  // Without the fixing the caplet is named; a caplet paid before the
  // evaluation date needs none.
  ClosedFormBlackCapPricer pricer;
  pricer.set_discount_policy(csa());
  const jorvane::quotes::FixingStore none;
  // The store is empty, so the first period's fixing is absent as well. The error must name the
  // second period, since the first is already paid.
  const auto missing = pricer.evaluate(seasoned_cap(0.04, CapFloorType::Cap, Side::LongReceive),
                                       std::vector{Request::Value}, SeasonedCapMarket(market, none));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "Not found error: Fixing for index TermSOFR3m on date 2024-10-17 not found for the caplet from 2024-10-17 "
            "to 2025-01-17.");
  ClosedFormBlackCapletPricer caplet_pricer;
  caplet_pricer.set_discount_policy(csa());
  // Paid on 17 October 2024 and priced without a fixing: the result must be a success with a price
  // of exactly zero, even with sensitivities requested.
  const auto paid = caplet_pricer.evaluate(
      CapletFloorletTrade{caplet(kTerm, started, started, fixed_on, Strike::absolute(0.04)), 1e6, started - 2,
                          Side::LongReceive},
      std::vector{Request::Value, Request::Sensitivities}, SeasonedCapMarket(market, none));
  ASSERT_TRUE(paid) << paid.error().to_string();
  EXPECT_EQ(*paid->price, 0.0);
}

TEST(BlackCapPricer, Failures) {
  TwoCurves m;
  MarketSpec normal = m.spec;
  // Only the surface type changes; the quotes and nodes remain, so the type alone must cause the
  // rejection.
  normal.surfaces[0].type = VolatilityType::Normal;
  const Date start = kEval + Y(1), end = start + M(3);
  struct Case {
    std::string what;
    MarketSpec spec;
    CapletFloorlet caplet;
    std::string message;
  };
  const Case cases[] = {
      {"Normal surface", normal, caplet(kTerm, start, start, end, Strike::absolute(0.04)),
       "Black cap pricing requires a Black (lognormal) surface, but the surface for TermSOFR3m is Normal"},
      {"negative strike", m.spec, caplet(kTerm, start, start, end, Strike::absolute(-0.01)), "strike must be positive"},
      {"no surface", MarketSpec{m.spec.curves, {}, {}, {}, {}}, caplet(kTerm, start, start, end, Strike::absolute(0.04)),
       "Volatility surface not found for index TermSOFR3m"},
  };
  for (const Case& c : cases) {
    ClosedFormBlackCapletPricer pricer;
    pricer.set_discount_policy(csa());
    // Sensitivities are requested without the value, so these checks must also hold on that path.
    const auto results = pricer.evaluate(CapletFloorletTrade{c.caplet, 1.0, kEval, Side::LongReceive},
                                         std::vector{Request::Sensitivities}, Market(c.spec, m.in));
    ASSERT_FALSE(results) << c.what;
    // message() is the text without its category, whereas to_string() in the tests above starts
    // with "Not found error: ".
    EXPECT_EQ(results.error().message(), c.message) << c.what;
  }
  // A cap without periods is worth nothing.
  CapFloorTrade empty = cap(kTerm, 1, 0.04, CapFloorType::Cap);
  // Only the instrument is replaced, by one with an empty caplet list; the notional and side stay
  // those of a normal trade. The sum over no periods must be a successful zero and not an error.
  empty.cap_floor = CapFloor(Strike::absolute(0.04), "CAP", {}, kTerm, kEval, kEval + Y(1), CapFloorType::Cap, Currency::USD);
  const auto zero = ClosedFormBlackCapPricer().evaluate(empty, std::vector{Request::Value}, Market(m.spec, m.in));
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero->price, 0.0);
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
