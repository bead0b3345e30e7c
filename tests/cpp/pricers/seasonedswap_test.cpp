// Seasoned swaps on the bootstrapped test market: the running coupon of an
// overnight index compounds its stored daily fixings and projects the rest of
// its period, the running coupon of a term index reads the fixing published
// on its fixing date, and every coupon still to start is the curve's forward.
// The expected rates are worked out here from the stored fixings and the
// curves, day by day, independently of the coupon's own compounding.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "indices/rateindex.hpp"
#include "instruments/rates/makeovernightindexswap.hpp"
#include "instruments/rates/makeswap.hpp"
#include "pricers/cashflows/discountedcashflowpricer.hpp"
#include "testing/markets.hpp"
#include "time/calendar.hpp"

namespace seasoned_swap_test {
namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using ad::Dual;
using core::EvaluationResults;
using core::Request;
using currencies::Currency;
using indices::MarketIndex;
using instruments::FloatingRateCoupon;
using instruments::SwapTrade;
using pricers::cashflows::DiscountedCashflowPricer;
using jorvane::testing::kEurUsd;
using jorvane::testing::kReference;  // Friday 2024-03-15
using jorvane::testing::market_context;
using time::Date;
using Results = utils::Result<EvaluationResults>;
using Kind = MarketIndex::Kind;

constexpr double kNotional = 1e6;

const indices::RateIndexDetails& details_of(const MarketIndex& index) { return **index.rate_index_details(); }

// A published fixing on every business day of the index's calendar from
// mid-2022 to the day before the evaluation date, each day's different so
// that a fixing read on the wrong day shows.
double seasoned_print(const MarketIndex& index, Date date) {
  const double base = index == MarketIndex(Kind::SOFR)     ? 0.0520
                      : index == MarketIndex(Kind::ESTR)   ? 0.0390
                      : index == MarketIndex(Kind::EURIBOR3m) ? 0.0385
                                                           : 0.0395;
  // 37 and 101 share no factor, so 101 consecutive serials give 101 different prints. From one day
  // to the next the print moves up by 37e-5 or down by 64e-5, and the added part stays between 0
  // and 0.0010: SOFR prints run from 5.20% to 5.30%.
  return base + 1e-5 * static_cast<double>((std::int64_t{date.serial()} * 37) % 101);
}

// `left_out` drops one index's print for one day and leaves the rest of the history as it is.
// ESTR's print for the evaluation date, 0.0401, lies above the 0.0390 to 0.0400 that
// `seasoned_print` gives that index, so it cannot pass for another day's.
quotes::FixingStore seasoned_history(std::optional<std::pair<MarketIndex, Date>> left_out = std::nullopt) {
  quotes::FixingStore store;
  for (const Kind kind : {Kind::SOFR, Kind::ESTR, Kind::EURIBOR3m, Kind::EURIBOR6m}) {
    const MarketIndex index(kind);
    const time::Calendar calendar = details_of(index).calendar();
    for (Date d(2022, 6, 1); d < kReference; d = d + 1) {
      if (!calendar.is_business_day(d) || (left_out && left_out->first == index && left_out->second == d)) continue;
      store.add_fixing(index, d, seasoned_print(index, d));
    }
  }
  // ESTR has already published the evaluation date's own print; SOFR has not.
  store.add_fixing(Kind::ESTR, kReference, 0.0401);
  return store;
}

const core::PricingContext& seasoned_market() {
  // A local static, so the market is built once, on first use, and shared by the tests that need
  // neither a bump nor a gap in the fixings. A failed initialisation is recorded in the test that
  // triggers it.
  static const core::PricingContext context = [] {
    core::PricingContext c = market_context({}, 0.0, seasoned_history());
    const auto done = c.initialize();
    if (!done) ADD_FAILURE() << done.error().to_string();
    return c;
  }();
  return context;
}

// Built anew for each pricer because `set_discount_policy` takes ownership. The hand sum in
// `expect_seasoned_value` has to follow the same choice: change the collateral here and its
// discount curves must change too.
std::unique_ptr<core::DiscountPolicy> usd_csa() {
  return std::make_unique<core::SingleCurveCSADiscountPolicy>(MarketIndex(Kind::SOFR), Currency::USD);
}

template <class Trade>
Results seasoned_price(const Trade& trade, const core::PricingContext& context, std::vector<Request> requests) {
  // The pricer keeps its default fixing mode, which sets the fixings on the coupons of `trade`
  // even though it arrives by const reference. `expect_seasoned_value` reads them there
  // afterwards, and a caller that needs its trade untouched passes a copy.
  DiscountedCashflowPricer<Trade> pricer;
  pricer.set_discount_policy(usd_csa());
  return pricer.evaluate(trade, requests, context);
}

// Keeps a reference, so the context must outlive it; the static one from `seasoned_market` does.
struct SeasonedCurves {
  const core::PricingContext& context;
  double df(const MarketIndex& index, Date date) const {
    return context.elements().discount_curves.at(index).curve()->discount_factor(date)->value();
  }
};

// Overnight conventions as the test reads them.
struct Observation {
  // With both at zero, each period is observed on its own first day. `lookback` counts business
  // days, `lockout` counts periods at the end of the coupon.
  std::int32_t lookback = 0;
  std::size_t lockout = 0;
};

// Counts business days strictly before `date`: two back from Monday 2024-03-18 is Thursday
// 2024-03-14. With zero days the date comes back as it is, even on a weekend, and from a Saturday
// the Friday before counts as the first.
Date business_days_before(const time::Calendar& calendar, Date date, std::int32_t days) {
  while (days > 0) {
    date = date - 1;
    if (calendar.is_business_day(date)) --days;
  }
  return date;
}

// Compounded over the accrual period: one overnight period per business day
// from the last business day not after the start, each weighted by its days
// inside the accrual period; observed on or before the evaluation date
// (where stored), else the curve's overnight forward.
double compounded_rate(const FloatingRateCoupon<Dual>& c, const quotes::FixingStore& fixings,
                       const SeasonedCurves& curves, Observation o) {
  const MarketIndex& index = c.market_index();
  const time::Calendar calendar = details_of(index).calendar();
  const time::DayCounter dc = details_of(index).rate_definition().day_counter;
  const Date start = c.start_accrual_date(), end = c.end_accrual_date();
  struct Period {
    Date from, to;
    double weight;
  };
  std::vector<Period> periods;
  // For a start on a Saturday, such as 2023-09-16, the rate in force is Friday's, so the first
  // period begins on the 15th. Its weight is cut to the days from the start, Saturday to Monday,
  // two days instead of three.
  Date d = start;
  while (!calendar.is_business_day(d)) d = d - 1;
  while (d < end) {
    Date n = d + 1;
    while (!calendar.is_business_day(n)) n = n + 1;
    // The lookback moves the dates on which the rate is observed, while the weight stays with the
    // days the period itself covers. Clipping with max and min keeps the weights inside the
    // accrual period, so that counted in actual days they add up to the whole of it.
    periods.push_back({business_days_before(calendar, d, o.lookback), business_days_before(calendar, n, o.lookback),
                       dc.year_fraction(std::max(d, start), std::min(n, end))});
    d = n;
  }
  double product = 1.0;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // Locked-out periods take the rate of the last period before them but keep their own weight.
    // With 250 periods and a lockout of 2, periods 248 and 249 read period 247. The lockout must
    // be smaller than the number of periods, since the subtraction is unsigned.
    const Period& seen = periods[o.lockout > 0 && i >= periods.size() - o.lockout ? periods.size() - o.lockout - 1 : i];
    const auto stored = fixings.fixing(index, seen.from);
    // The evaluation date itself can go either way: ESTR has a print for it, which is used, while
    // SOFR has none and takes the curve's growth from that Friday to Monday over three days.
    // Testing `stored` as well as the date is what separates the two.
    const double rate = seen.from <= kReference && stored
                            ? *stored
                            : (curves.df(index, seen.from) / curves.df(index, seen.to) - 1.0) /
                                  dc.year_fraction(seen.from, seen.to);
    product *= 1.0 + periods[i].weight * rate;
  }
  // Turns the growth back into a simple rate for the period. Two periods of 1 and 3 days at 5.20%
  // on Actual360 grow by 1.00014444 * 1.00043333 = 1.00057784, which over 4/360 is 5.20056%.
  return (product - 1.0) / dc.year_fraction(start, end);
}

// What each coupon of the floating leg should carry: the running overnight
// coupon compounded, the running term coupon its fixing-date print, the
// others the period forward of the index curve.
double expected_rate(const FloatingRateCoupon<Dual>& c, const quotes::FixingStore& fixings,
                     const SeasonedCurves& curves, Observation o, bool carries_conventions) {
  const MarketIndex& index = c.market_index();
  const indices::RateIndexDetails& details = details_of(index);
  // A coupon starting on the evaluation date is not running and falls through to the forward.
  // `carries_conventions` sends overnight coupons to the daily compounding wherever they start,
  // since with a lookback or a lockout the daily growth no longer collapses into one ratio of
  // discount factors.
  if (c.start_accrual_date() < kReference || carries_conventions) {
    if (details.is_in_arrears()) return compounded_rate(c, fixings, curves, o);
    // A term coupon is fixed before it starts: for EURIBOR6m from 2023-09-20, the lag of two
    // TARGET days leads to 2023-09-18. The print is read unchecked, so the store must hold that
    // day.
    const Date fixed_on = business_days_before(details.calendar(), c.start_accrual_date(), details.fixing_lag());
    return *fixings.fixing(index, fixed_on);
  }
  return curves.context.elements().discount_curves.at(index).curve()
      ->forward_rate(c.start_accrual_date(), c.end_accrual_date(), details.rate_definition())
      ->value();
}

struct LegRule {
  Currency currency;
  time::Frequency fixed, floating;
  time::DayCounter fixed_day_counter;
};

LegRule leg_rule(const MarketIndex& index) {
  if (index == MarketIndex(Kind::SOFR)) {
    return {Currency::USD, time::Frequency::Annual, time::Frequency::Annual, time::DayCounter::Actual360};
  }
  if (index == MarketIndex(Kind::ESTR)) {
    return {Currency::EUR, time::Frequency::Annual, time::Frequency::Annual, time::DayCounter::Actual360};
  }
  return {Currency::EUR, time::Frequency::Annual,
          index == MarketIndex(Kind::EURIBOR3m) ? time::Frequency::Quarterly : time::Frequency::Semiannual,
          time::DayCounter::Thirty360};
}

SwapTrade<Dual> seasoned_swap(const MarketIndex& index, Date start, Date maturity, double fixed_rate) {
  const LegRule rule = leg_rule(index);
  auto swap = instruments::MakeSwap<Dual>()
                  .with_identifier("SEASONED")
                  .with_notional(kNotional)
                  .with_fixed_rate(fixed_rate)
                  .with_rate_definition({rule.fixed_day_counter, rates::Compounding::Simple, time::Frequency::Annual})
                  .with_start_date(start)
                  .with_maturity_date(maturity)
                  .with_currency(rule.currency)
                  .with_market_index(index)
                  .with_fixed_leg_frequency(rule.fixed)
                  .with_floating_leg_frequency(rule.floating)
                  .build();
  if (!swap) ADD_FAILURE() << swap.error().to_string();
  // `expect_seasoned_value` takes its signs from the legs and does not look at the trade's side,
  // so its hand sum is meant for trades built LongReceive, as here.
  return {std::move(*swap), kNotional, start, core::Side::LongReceive};
}

// Every floating coupon still to be paid carries its expected rate, and the
// value is the hand sum of the unpaid cashflows, discounted on SOFR for USD
// legs and on the EUR collateral curve at EUR/USD for EUR legs. Returns the
// number of running coupons seen.
int expect_seasoned_value(const SwapTrade<Dual>& trade, const Results& results, const quotes::FixingStore& fixings,
                          Observation o, bool carries_conventions) {
  EXPECT_TRUE(results) << results.error().to_string();
  if (!results) return 0;
  const SeasonedCurves curves{seasoned_market()};
  int running = 0;
  double total = 0.0;
  for (const auto& leg : trade.swap.legs()) {
    const double sign = leg.side() == core::Side::LongReceive ? 1.0 : -1.0;
    const bool usd = leg.currency() == Currency::USD;
    const MarketIndex discount = usd ? MarketIndex(Kind::SOFR) : MarketIndex::collateral(Currency::EUR, Currency::USD);
    for (const auto& cashflow : leg.cashflows()) {
      double amount = 0.0;
      Date paid;
      if (const auto* f = cashflow.get_if<instruments::FixedRateCoupon<Dual>>()) {
        paid = f->payment_date;
        amount = f->notional * f->rate.rate().value() *
                 f->rate.day_counter().year_fraction(f->start_accrual_date, f->end_accrual_date);
      } else if (const auto* c = cashflow.get_if<FloatingRateCoupon<Dual>>()) {
        paid = c->payment_date();
        // Coupons already paid are dropped before a rate is worked out, so neither their fixings
        // nor curve dates in the past are needed. A payment on the evaluation date itself stays
        // in.
        if (paid < kReference) continue;
        const double rate = expected_rate(*c, fixings, curves, o, carries_conventions);
        const double accrual = c->day_counter().year_fraction(c->start_accrual_date(), c->end_accrual_date());
        running += c->start_accrual_date() < kReference ? 1 : 0;
        // The valuation has left its rate on the coupon, so rates are checked one by one. Two
        // errors that cancel in the total would otherwise go unseen.
        EXPECT_TRUE(c->fixing()) << c->start_accrual_date().to_string();
        if (c->fixing()) {
          EXPECT_NEAR(c->fixing()->value() * kNotional * accrual, rate * kNotional * accrual, 1e-12 * kNotional)
              << "coupon from " << c->start_accrual_date().to_string();
        }
        amount = rate * c->notional() * accrual;
      }
      if (paid < kReference) continue;
      total += sign * amount * curves.df(discount, paid) * (usd ? 1.0 : kEurUsd);
    }
  }
  EXPECT_NEAR(*results->price, total, 1e-12 * kNotional);
  return running;
}

TEST(SeasonedSwaps, RunningCouponsCompoundOrFixAsPublishedAndTheRestAreProjected) {
  const MarketIndex sofr = Kind::SOFR, estr = Kind::ESTR, e3m = Kind::EURIBOR3m, e6m = Kind::EURIBOR6m;
  // In the cases paid on the evaluation date, the coupon from 2023-03-15 or 2023-12-15 ends and
  // pays on 2024-03-15 and is the one running coupon; the next starts that day and is projected.
  // The weekend and holiday starts exercise the step back to the preceding business day.
  const struct {
    const char* what;
    MarketIndex index;
    Date start, maturity;
    int running;  // coupons under way on the evaluation date
  } cases[] = {
      {"SOFR started last week", sofr, Date(2024, 3, 8), Date(2027, 3, 8), 1},
      {"SOFR started last month", sofr, Date(2024, 2, 15), Date(2029, 2, 15), 1},
      {"SOFR started half a year ago", sofr, Date(2023, 9, 15), Date(2028, 9, 15), 1},
      {"SOFR period starting on a Saturday", sofr, Date(2023, 9, 16), Date(2026, 9, 16), 1},
      {"SOFR period starting on a US holiday", sofr, Date(2024, 1, 15), Date(2027, 1, 15), 1},
      {"SOFR coupon paid on the evaluation date", sofr, Date(2023, 3, 15), Date(2026, 3, 15), 1},
      {"ESTR started last week, today's print published", estr, Date(2024, 3, 8), Date(2027, 3, 8), 1},
      {"ESTR started last month", estr, Date(2024, 2, 20), Date(2027, 2, 20), 1},
      {"ESTR started half a year ago", estr, Date(2023, 9, 15), Date(2026, 9, 15), 1},
      {"ESTR period starting on a TARGET holiday", estr, Date(2024, 1, 1), Date(2026, 1, 1), 1},
      {"EURIBOR6m started last week", e6m, Date(2024, 3, 8), Date(2029, 3, 8), 1},
      {"EURIBOR6m started half a year ago", e6m, Date(2023, 9, 20), Date(2028, 9, 20), 1},
      {"EURIBOR6m period starting on a Saturday", e6m, Date(2023, 12, 16), Date(2028, 12, 16), 1},
      {"EURIBOR6m period starting on a TARGET holiday", e6m, Date(2023, 1, 1), Date(2028, 1, 1), 1},
      {"EURIBOR3m started last month", e3m, Date(2024, 2, 15), Date(2027, 2, 15), 1},
      {"EURIBOR3m coupon paid on the evaluation date", e3m, Date(2023, 12, 15), Date(2026, 12, 15), 1},
      {"SOFR starting on the evaluation date", sofr, kReference, Date(2029, 3, 15), 0},
      {"SOFR starting tomorrow", sofr, kReference + 1, Date(2029, 3, 16), 0},
      {"SOFR starting next year", sofr, Date(2025, 3, 17), Date(2030, 3, 17), 0},
      {"EURIBOR6m starting on the evaluation date", e6m, kReference, Date(2029, 3, 15), 0},
      {"EURIBOR6m starting tomorrow", e6m, kReference + 1, Date(2029, 3, 16), 0},
      {"EURIBOR3m starting next year", e3m, Date(2025, 3, 17), Date(2030, 3, 17), 0},
  };
  const quotes::FixingStore fixings = seasoned_history();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SwapTrade<Dual> trade = seasoned_swap(c.index, c.start, c.maturity, 0.04);
    const Results results = seasoned_price(trade, seasoned_market(), {Request::Value, Request::FairRate});
    EXPECT_EQ(expect_seasoned_value(trade, results, fixings, {}, false), c.running);
  }
}

// An overnight-index swap carries its conventions: observations looked back
// two business days, the last two periods locked out, payment two business
// days after each period.
TEST(SeasonedSwaps, ARunningCouponKeepsTheOvernightConventionsItCarries) {
  const MarketIndex sofr = Kind::SOFR;
  const struct {
    const char* what;
    Date effective;
    std::int32_t lookback;
    std::uint64_t lockout;
  } cases[] = {
      {"lookback and lockout, started half a year ago", Date(2023, 9, 15), 2, 2},
      {"lookback, started last week", Date(2024, 3, 8), 2, 0},
      {"accrual ended two days ago, paid on the evaluation date", Date(2023, 3, 13), 0, 0},
  };
  const quotes::FixingStore fixings = seasoned_history();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the index's standard conventions and changes only the two observation terms, so
    // the payment lag stays the standard one. The third case depends on that lag: accrual from
    // 2023-03-13 ends on Wednesday 2024-03-13 and is paid on Friday the 15th.
    instruments::OisConventions conventions = instruments::OisConventions::for_index(sofr);
    conventions.overnight.lookback = c.lookback;
    conventions.overnight.lockout = c.lockout;
    auto ois = instruments::MakeOvernightIndexSwap(sofr, c.effective, time::Period(1, time::TimeUnit::Years), 0.05)
                   .with_effective_date(c.effective)
                   .with_conventions(conventions)
                   .with_notional(kNotional)
                   .build();
    ASSERT_TRUE(ois) << ois.error().to_string();
    const auto& legs = ois->legs();
    // The legs are converted to Dual for the pricer and keep their order; the floating leg must
    // stay second, as `legs()[1]` below relies on it.
    const SwapTrade<Dual> trade{
        instruments::Swap<Dual>("OIS", jorvane::testing::dual_leg(legs[0]), jorvane::testing::dual_leg(legs[1]), sofr,
                                Currency::USD),
        kNotional, c.effective, core::Side::LongReceive};
    const auto& running = *trade.swap.legs()[1].cashflows().front().get_if<FloatingRateCoupon<Dual>>();
    ASSERT_GE(running.payment_date(), kReference);
    const Results results = seasoned_price(trade, seasoned_market(), {Request::Value});
    // `true` keeps the coupon on the daily path with this case's lookback and lockout. The
    // one-year tenor leaves a single coupon, hence the count of 1.
    EXPECT_EQ(expect_seasoned_value(trade, results, fixings,
                                    {c.lookback, static_cast<std::size_t>(c.lockout)}, true),
              1);
  }
}

// A past business day's fixing missing from the store is named with its
// index and date; the weekend before a Monday start is never asked for.
TEST(SeasonedSwaps, AMissingPastFixingNamesTheIndexAndTheDay) {
  // Each date is one the running coupon must read: a day in mid-period, the business day before a
  // Saturday start, the last day before the evaluation date, and a term fixing date. The
  // evaluation date is not among them, because an overnight print missing there is projected
  // instead.
  const struct {
    MarketIndex index;
    Date start, maturity, left_out;
  } cases[] = {
      {Kind::SOFR, Date(2024, 2, 15), Date(2027, 2, 15), Date(2024, 3, 1)},
      {Kind::SOFR, Date(2023, 9, 16), Date(2026, 9, 16), Date(2023, 9, 15)},  // the Friday before a Saturday start
      {Kind::ESTR, Date(2024, 2, 20), Date(2027, 2, 20), Date(2024, 3, 14)},
      {Kind::EURIBOR6m, Date(2023, 9, 20), Date(2028, 9, 20), Date(2023, 9, 18)},  // two TARGET days before the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.to_string() + " " + c.left_out.to_string());
    // Each case needs a market of its own, since the gap is in the store it is built with.
    // Initialisation still has to succeed: the gap may show only once a trade asks for that day.
    core::PricingContext context = market_context({}, 0.0, seasoned_history(std::pair{c.index, c.left_out}));
    ASSERT_TRUE(context.initialize());
    const Results results = seasoned_price(seasoned_swap(c.index, c.start, c.maturity, 0.04), context, {Request::Value});
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().to_string(), fmt::format("Not found error: Fixings of index {} for date {} not found in "
                                                       "fixings data.",
                                                       c.index.to_string(), c.left_out.to_string()));
  }
}

// The exposures of seasoned trades against central differences of bumped
// quotes, each market rebootstrapped with the same fixings; the fixings
// themselves are no pillars.
TEST(SeasonedSwaps, SensitivitiesMatchBumpAndRebootstrapAndNoFixingIsAPillar) {
  const struct {
    const char* what;
    SwapTrade<Dual> trade;
  } cases[] = {
      {"SOFR half a year in", seasoned_swap(Kind::SOFR, Date(2023, 9, 15), Date(2030, 9, 15), 0.045)},
      {"EURIBOR6m half a year in", seasoned_swap(Kind::EURIBOR6m, Date(2023, 9, 20), Date(2030, 9, 20), 0.03)},
  };
  // The full list of labels that may be reported, FX included. It serves twice: to reject an
  // unknown label, such as a fixing's, and to bump quotes for which the pricer reported nothing.
  std::vector<std::string> labels = {"EUR/USD"};
  for (const auto& curve : jorvane::testing::market_quotes()) {
    for (const auto& q : curve.quotes) labels.push_back(q.first);
  }
  const quotes::FixingStore fixings = seasoned_history();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Results results = seasoned_price(c.trade, seasoned_market(), {Request::Sensitivities});
    ASSERT_TRUE(results) << results.error().to_string();
    const core::SensitivityMap& map = *results->sensitivities;
    std::map<std::string, double> ad;
    for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) ad[map.instrument_keys[i]] = map.exposure[i];
    for (const auto& [label, exposure] : ad) EXPECT_TRUE(std::ranges::count(labels, label) == 1) << label;

    const double h = 1e-5;
    // Rebuilds the whole market for one shifted quote, so the effect on curves that depend on it
    // is included. The same trade is valued again and again, so each valuation has to replace the
    // fixings the last one left on its coupons; stale ones would flatten the difference.
    auto bumped = [&](const std::string& label, double shift) {
      core::PricingContext context = market_context(label, shift, fixings);
      const auto done = context.initialize();
      if (!done) ADD_FAILURE() << done.error().to_string();
      return *seasoned_price(c.trade, context, {Request::Value})->price;
    };
    std::map<std::string, double> fd;
    double largest = 0.0;
    for (const std::string& label : labels) {
      fd[label] = (bumped(label, h) - bumped(label, -h)) / (2 * h);
      largest = std::max(largest, std::abs(fd[label]));
    }
    // Without this floor the test could pass on zeros. It also anchors the tolerance below, 1e-6
    // of the largest exposure, at no less than 0.1.
    ASSERT_GT(largest, 1e5);
    for (const std::string& label : labels) {
      // A quote with no entry counts as a zero exposure, so a missing label passes only where the
      // bumped price barely moves either.
      EXPECT_NEAR(ad.count(label) ? ad.at(label) : 0.0, fd.at(label), 1e-6 * largest) << label;
    }
  }
}

// What a valuation that keeps its fixings apart must give: the numbers of a
// fresh copy valued with its fixings set on its coupons, to 1e-12.
void expect_same_results(const EvaluationResults& apart, const EvaluationResults& on_coupons) {
  // Either both sides have the number or neither does. The tolerance is relative to `b` unless
  // `scale` is larger, so with the 0.0 passed here a zero must be matched exactly. A failed ASSERT
  // leaves only the lambda, and the later comparisons still run.
  const auto near = [](std::optional<double> a, std::optional<double> b, double scale, const char* what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a) {
      EXPECT_NEAR(*a, *b, 1e-12 * std::max(scale, std::abs(*b))) << what;
    }
  };
  near(apart.price, on_coupons.price, 0.0, "price");
  near(apart.fair_rate, on_coupons.fair_rate, 0.0, "fair rate");
  ASSERT_EQ(apart.sensitivities.has_value(), on_coupons.sensitivities.has_value());
  if (apart.sensitivities) {
    const core::SensitivityMap &a = *apart.sensitivities, &b = *on_coupons.sensitivities;
    ASSERT_EQ(a.instrument_keys, b.instrument_keys);
    double largest = 0.0;
    for (const double x : b.exposure) largest = std::max(largest, std::abs(x));
    for (std::size_t i = 0; i < a.exposure.size(); ++i) {
      // Measured against the largest exposure, because a small one can be the remainder of larger
      // terms that cancel, where relative rounding error grows.
      EXPECT_NEAR(a.exposure[i], b.exposure[i], 1e-12 * largest) << a.instrument_keys[i];
    }
  }
  ASSERT_EQ(apart.cashflows.has_value(), on_coupons.cashflows.has_value());
  if (apart.cashflows) {
    const core::CashflowsTable &a = *apart.cashflows, &b = *on_coupons.cashflows;
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.payment_date, b.payment_date);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.leg_index, b.leg_index);
    for (std::size_t i = 0; i < a.size(); ++i) {
      near(a.amount[i], b.amount[i], 0.0, "amount");
      near(a.fixing[i], b.fixing[i], 0.0, "fixing");
    }
  }
}

bool has_a_fixing(const SwapTrade<Dual>& trade) {
  return std::ranges::any_of(trade.swap.legs(), [](const auto& leg) {
    return std::ranges::any_of(leg.cashflows(), [](const auto& c) {
      // `get_if` gives null for a cashflow of another kind, so fixed coupons count as having no
      // fixing.
      const auto* coupon = c.template get_if<FloatingRateCoupon<Dual>>();
      return coupon != nullptr && coupon->fixing().has_value();
    });
  });
}

SwapTrade<Dual> swap_of(const MarketIndex& index, Date start, Date maturity, time::Frequency fixed,
                        time::Frequency floating, core::Side side) {
  // Takes the currency and the fixed day counter from `leg_rule` but not its frequencies, which
  // the caller chooses, so that the two legs can pay on different schedules.
  const LegRule rule = leg_rule(index);
  auto swap = instruments::MakeSwap<Dual>()
                  .with_identifier("KEPT")
                  .with_notional(kNotional)
                  .with_fixed_rate(0.041)
                  .with_rate_definition({rule.fixed_day_counter, rates::Compounding::Simple, time::Frequency::Annual})
                  .with_start_date(start)
                  .with_maturity_date(maturity)
                  .with_currency(rule.currency)
                  .with_market_index(index)
                  .with_fixed_leg_frequency(fixed)
                  .with_floating_leg_frequency(floating)
                  .build();
  if (!swap) ADD_FAILURE() << swap.error().to_string();
  return {std::move(*swap), kNotional, start, side};
}

// A kept trade valued in place, its fixings kept in the evaluation, against
// a copy valued the way a caller that reads its coupons afterwards values
// it; the kept trade is left without fixings, however often it is valued.
TEST(SeasonedSwaps, FixingsKeptApartGiveTheNumbersOfFixingsSetOnACopy) {
  using time::Frequency;
  const MarketIndex sofr = Kind::SOFR, estr = Kind::ESTR, e6m = Kind::EURIBOR6m;
  const core::Side pay = core::Side::PayShort, receive = core::Side::LongReceive;
  const struct {
    const char* what;
    SwapTrade<Dual> trade;
  } cases[] = {
      {"SOFR half a year in, running overnight coupon",
       swap_of(sofr, Date(2023, 9, 15), Date(2030, 9, 15), Frequency::Annual, Frequency::Quarterly, receive)},
      {"SOFR started last week, paid",
       swap_of(sofr, Date(2024, 3, 8), Date(2027, 3, 8), Frequency::Semiannual, Frequency::Annual, pay)},
      {"SOFR spot", swap_of(sofr, Date(2024, 3, 19), Date(2034, 3, 19), Frequency::Quarterly, Frequency::Annual, pay)},
      {"SOFR forward starting",
       swap_of(sofr, Date(2025, 3, 17), Date(2030, 3, 17), Frequency::Annual, Frequency::Semiannual, receive)},
      {"ESTR running, today's print published",
       swap_of(estr, Date(2024, 2, 20), Date(2027, 2, 20), Frequency::Annual, Frequency::Quarterly, pay)},
      {"EURIBOR6m running term coupon",
       swap_of(e6m, Date(2023, 9, 20), Date(2028, 9, 20), Frequency::Annual, Frequency::Semiannual, receive)},
      {"EURIBOR6m forward starting",
       swap_of(e6m, Date(2024, 9, 16), Date(2029, 9, 16), Frequency::Semiannual, Frequency::Semiannual, pay)},
  };
  // The sets without Value show that coupons are fixed even when no price is asked for. FairRate
  // and Cashflows come in both orders, since the numbers must not depend on which request is
  // answered first.
  const std::vector<std::vector<Request>> request_sets = {
      {Request::Value},
      {Request::Value, Request::Sensitivities, Request::Cashflows, Request::FairRate},
      {Request::FairRate, Request::Cashflows},
      {Request::Cashflows, Request::FairRate},
      {Request::Sensitivities},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(has_a_fixing(c.trade));
    for (const std::vector<Request>& requests : request_sets) {
      DiscountedCashflowPricer<SwapTrade<Dual>> apart;
      apart.set_discount_policy(usd_csa());
      apart.set_coupon_fixings(pricers::cashflows::CouponFixings::Apart);
      const Results kept = apart.evaluate(c.trade, requests, seasoned_market());
      // Copied after the in-place valuation, which works because that one leaves no fixings
      // behind. The copy has coupons of its own, so setting fixings on them does not reach the
      // kept trade.
      const SwapTrade<Dual> copy = c.trade;
      const Results fresh = seasoned_price(copy, seasoned_market(), requests);
      ASSERT_TRUE(kept) << kept.error().to_string();
      ASSERT_TRUE(fresh) << fresh.error().to_string();
      expect_same_results(*kept, *fresh);
      EXPECT_FALSE(has_a_fixing(c.trade));
      // Shows that the default mode did set fixings, so that two different paths were compared and
      // not the same one twice.
      EXPECT_TRUE(has_a_fixing(copy));
    }
  }
}

// One kept trade valued from two threads at once, each on a market of its
// own, fixings apart: each thread's numbers are those of a single valuation.
TEST(SeasonedSwaps, AKeptTradeIsValuedFromTwoThreadsAtOnce) {
  const SwapTrade<Dual> trade = swap_of(Kind::SOFR, Date(2023, 9, 15), Date(2030, 9, 15), time::Frequency::Annual,
                                        time::Frequency::Quarterly, core::Side::PayShort);
  const std::vector<Request> requests = {Request::Value, Request::Sensitivities, Request::Cashflows,
                                         Request::FairRate};
  // Valued on a temporary copy, since this call sets fixings on the coupons it is given and the
  // threads need the shared trade without them.
  const Results once = seasoned_price(SwapTrade<Dual>(trade), seasoned_market(), requests);
  ASSERT_TRUE(once) << once.error().to_string();
  // Both markets are complete before a thread starts: the threads hold references into this
  // vector, which growth could invalidate.
  std::vector<core::PricingContext> markets;
  for (int t = 0; t < 2; ++t) {
    markets.push_back(market_context({}, 0.0, seasoned_history()));
    ASSERT_TRUE(markets.back().initialize());
  }
  // One slot per valuation, thread 0 writing 0 to 19 and thread 1 writing 20 to 39. The two never
  // touch the same element and the vector is not resized, so no lock is needed.
  std::vector<std::optional<EvaluationResults>> seen(2 * 20);
  {
    // A jthread joins when destroyed, so the closing brace of this block waits for both threads,
    // and `seen` is complete before it is read.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        const core::PricingContext& market = markets[t];
        DiscountedCashflowPricer<SwapTrade<Dual>> pricer;
        pricer.set_discount_policy(usd_csa());
        pricer.set_coupon_fixings(pricers::cashflows::CouponFixings::Apart);
        for (std::size_t i = 0; i < 20; ++i) {
          Results r = pricer.evaluate(trade, requests, market);
          // A failed valuation leaves its slot empty, which the loop after the joins reports from
          // the main thread.
          if (r) seen[t * 20 + i] = std::move(*r);
        }
      });
    }
  }
  for (const auto& r : seen) {
    ASSERT_TRUE(r.has_value());
    expect_same_results(*r, *once);
  }
  EXPECT_FALSE(has_a_fixing(trade));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace seasoned_swap_test
