/*
 * Prices trades with the discounted cashflow pricer and compares values, fair rates, cashflow
 * tables, sensitivities and error texts with figures obtained another way: quotes that must
 * reprice to zero, a hand-written discounted sum, and markets rebuilt from bumped quotes. Helpers
 * turn quoted or built legs into dual-number trades and pass them to one pricing function, which
 * makes a fresh pricer for each call, so evaluations share no state but the market context. A
 * context has to be initialised before it is priced on, because its curves are built in that step.
 * Failures come back as values, so the refusal tests compare message texts.
 */
#include "pricers/cashflows/discountedcashflowpricer.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indices/rateindex.hpp"
#include "instruments/fixedincome/makefloatingratenote.hpp"
#include "instruments/rates/makeovernightindexswap.hpp"
#include "instruments/rates/makeswap.hpp"
#include "testing/markets.hpp"
#include "time/calendar.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using ad::Dual;
using core::EvaluationResults;
using core::Request;
using currencies::Currency;
using indices::MarketIndex;
using instruments::Leg;
using pricers::cashflows::DiscountedCashflowPricer;
using jorvane::testing::dual_leg;
using jorvane::testing::initialised_market;
using jorvane::testing::kEurUsd;
using jorvane::testing::kReference;
using jorvane::testing::market_context;
using jorvane::testing::market_quotes;
using time::Date;
using Kind = quotes::CalibrationInstrumentType::Kind;
using Results = utils::Result<EvaluationResults>;

using jorvane::testing::kSofr;
// Serves as forward index, curve key, fixing key and source of the fixing calendar below. Expected
// error texts spell out its name, so they have to change with it.
const MarketIndex kEuribor6m = MarketIndex::Kind::EURIBOR6m;
using jorvane::testing::kEurColl;

// Takes SOFR as the collateral rate and USD as the collateral currency, so EUR legs priced under
// it are converted at EUR/USD. Each call makes a new object because the pricer takes ownership of
// its policy.
std::unique_ptr<core::DiscountPolicy> csa() {
  return std::make_unique<core::SingleCurveCSADiscountPolicy>(kSofr, Currency::USD);
}
// This policy refuses legs of the InterestRate asset class, so it serves the note and the deposits
// here while the swaps use the collateral policy. The refusal test passes a swap to it to get that
// error.
std::unique_ptr<core::DiscountPolicy> fixed_income() { return std::make_unique<core::FixedIncomeDiscountPolicy>(true); }

// A null policy leaves the pricer without one, which some tests need in order to see how
// discounting is chosen from the trade alone. A caller that passes its own context has to
// initialise it first, unless the missing curves are what it tests.
template <class Trade>
Results price(const Trade& trade, std::vector<Request> requests, std::unique_ptr<core::DiscountPolicy> policy,
              const core::PricingContext& context = initialised_market()) {
  DiscountedCashflowPricer<Trade> pricer;
  if (policy) pricer.set_discount_policy(std::move(policy));
  return pricer.evaluate(trade, requests, context);
}

// Expects the fixed leg first and the floating leg second: the index is read from legs[1] through
// an optional that must hold a value, and the currency from legs[0]. The trade is dated kReference
// even when the legs began earlier.
instruments::SwapTrade<Dual> swap_trade(const std::string& id, const std::array<Leg<double>, 2>& legs) {
  return {instruments::Swap<Dual>(id, dual_leg(legs[0]), dual_leg(legs[1]), *legs[1].forward_index(),
                                  legs[0].currency()),
          1.0, kReference, core::Side::LongReceive};
}

// Pairs an annual Thirty360 fixed leg with a semiannual floating leg. The start date doubles as
// the trade date, so a start before the reference date gives a seasoned swap with coupons already
// fixed or paid.
instruments::SwapTrade<Dual> euribor_swap(Date start, Date maturity, double fixed_rate, double notional) {
  auto swap = instruments::MakeSwap<Dual>()
                  .with_identifier("SWAP-1")
                  .with_notional(notional)
                  .with_fixed_rate(fixed_rate)
                  .with_rate_definition({time::DayCounter::Thirty360, rates::Compounding::Simple, time::Frequency::Annual})
                  .with_start_date(start)
                  .with_maturity_date(maturity)
                  .with_currency(Currency::EUR)
                  .with_market_index(kEuribor6m)
                  .with_fixed_leg_frequency(time::Frequency::Annual)
                  .with_floating_leg_frequency(time::Frequency::Semiannual)
                  .build();
  if (!swap) ADD_FAILURE() << swap.error().to_string();
  return {std::move(*swap), notional, start, core::Side::LongReceive};
}

// Each quoted instrument priced through the context that was bootstrapped
// on it: a value of zero, and a fair rate equal to the quote where it has one.
struct QuotedResult {
  Results results;
  // Left empty for instruments that are asked for a value alone; the caller then skips the
  // fair-rate check.
  std::optional<double> expected_fair_rate;
};

QuotedResult price_quoted(const std::string& id, double value) {
  const quotes::Quote quote = jorvane::testing::quote_of(id, value);
  // Sized as the bootstrap sizes them: cross-currency notionals at the
  // instrument's own pair (EUR/USD here), everything else without a spot.
  const bool cross_currency = id.find("CrossCurrencySwap") != std::string::npos;
  auto built = quote.build_instrument(kReference, quotes::Level::Mid,
                                      cross_currency ? std::optional<double>(kEurUsd) : std::nullopt);
  // A failed build is handed back as if pricing had failed, so the calling test reports it under
  // the quote's id.
  if (!built) return {std::unexpected(built.error()), std::nullopt};
  const std::vector<Request> all = {Request::Value, Request::FairRate};
  const std::vector<Request> value_only = {Request::Value};
  switch (built->kind()) {
    // For these two kinds the quote is the fixed rate that brings the swap to zero, so one
    // evaluation can check both the value and the fair rate.
    case Kind::OIS:
    case Kind::Swap:
      return {price(swap_trade(id, *built->swap_legs()), all, csa()), value};
    // Both legs float, so there is no fixed coupon to solve for and a fair-rate request would
    // return an error. An index is read from each leg, so both optionals must be set.
    case Kind::BasisSwap: {
      const auto& legs = *built->swap_legs();
      const instruments::BasisSwapTrade trade{
          instruments::BasisSwap<Dual>(id, dual_leg(legs[0]), dual_leg(legs[1]), *legs[0].forward_index(),
                                       *legs[1].forward_index(), legs[0].currency()),
          1.0, kReference, core::Side::LongReceive};
      return {price(trade, value_only, csa()), std::nullopt};
    }
    // The first leg is fixed and the second floats, so only legs[1] has its index read. The
    // collateral policy is required here, since legs in two currencies cannot be added without a
    // policy that converts them.
    case Kind::FixFloatCrossCurrencySwap: {
      const auto& legs = *built->swap_legs();
      const instruments::FixFloatCrossCurrencySwapTrade trade{
          instruments::FixFloatCrossCurrencySwap<Dual>(id, dual_leg(legs[0]), dual_leg(legs[1]), legs[0].currency(),
                                                       legs[1].currency(), *legs[1].forward_index()),
          1.0, 1.0, kReference, core::Side::LongReceive};
      return {price(trade, value_only, csa()), std::nullopt};
    }
    // Unlike the fixed-float case, an index is read from each leg, and the trade still needs the
    // converting policy because the leg currencies differ.
    case Kind::FloatFloatCrossCurrencySwap: {
      const auto& legs = *built->swap_legs();
      const instruments::FloatFloatCrossCurrencySwapTrade trade{
          instruments::FloatFloatCrossCurrencySwap<Dual>(id, dual_leg(legs[0]), dual_leg(legs[1]), legs[0].currency(),
                                                         legs[1].currency(), *legs[0].forward_index(),
                                                         *legs[1].forward_index()),
          1.0, 1.0, kReference, core::Side::LongReceive};
      return {price(trade, value_only, csa()), std::nullopt};
    }
    // The quoted deposit is rebuilt from its own parts with a dual-number leg, which is the type
    // the trade takes. It has no floating leg, so a fair-rate request would be refused and the
    // value alone is checked.
    case Kind::FixedRateDeposit: {
      const auto* d = built->get_if<Kind::FixedRateDeposit>();
      const instruments::FixedRateDepositTrade<Dual> trade{
          instruments::FixedRateDeposit<Dual>(dual_leg(d->leg()), id, d->discount_index(), d->units(), d->start_date(),
                                              d->maturity_date(), d->currency()),
          1.0, kReference, core::Side::LongReceive};
      return {price(trade, value_only, fixed_income()), std::nullopt};
    }
    default:
      break;
  }
  // An instrument kind with no trade above becomes an error that names its id, so a new kind of
  // quote makes the par test fail instead of slipping through unpriced.
  return {std::unexpected(utils::JVError::invalid_value("no trade for " + id)), std::nullopt};
}

// Searching backwards from position 0 can match only at the start of the string, so this is a
// prefix test. FxForward quotes are left out because the switch above builds no trade for them.
bool priced_by_cashflows(const std::string& id) { return id.rfind("FxForward", 0) != 0; }

// A quote that cannot be priced stops the test, while a value off par is recorded and the loop
// goes on to the next quote. The trades have unit notional, so 1e-10 is an error per unit.
TEST(DiscountedCashflowPricer, QuotedInstrumentsValueAtParOnTheirOwnCurves) {
  for (const auto& curve : market_quotes()) {
    for (const auto& [id, value] : curve.quotes) {
      if (!priced_by_cashflows(id)) continue;
      SCOPED_TRACE(id);
      const QuotedResult quoted = price_quoted(id, value);
      ASSERT_TRUE(quoted.results) << quoted.results.error().to_string();
      ASSERT_TRUE(quoted.results->price);
      EXPECT_NEAR(*quoted.results->price, 0.0, 1e-10);
      if (quoted.expected_fair_rate) {
        ASSERT_TRUE(quoted.results->fair_rate);
        EXPECT_NEAR(*quoted.results->fair_rate, *quoted.expected_fair_rate, 1e-10);
      }
    }
  }
}

// With one curve for forwards and discounting, a coupon from s to e is worth N (P(s)/P(e) - 1)
// P(e) = N (P(s) - P(e)). The note starts on the reference date, where P is 1, so the coupons sum
// to N (1 - P(T)) and the redemption adds N P(T). The result N does not depend on the payment
// schedule, which is why two frequencies must agree.
TEST(DiscountedCashflowPricer, AFloatingRateNoteOnItsDiscountCurveIsWorthItsNotional) {
  for (const auto frequency : {time::Frequency::Semiannual, time::Frequency::Quarterly}) {
    auto note = instruments::MakeFloatingRateNote<Dual>()
                    .with_identifier("FRN")
                    .with_start_date(kReference)
                    .with_maturity_date(Date(2031, 3, 17))
                    .with_notional(1e6)
                    .with_currency(Currency::EUR)
                    .with_forward_index(kEuribor6m)
                    .with_discount_index(kEuribor6m)
                    .with_payment_frequency(frequency)
                    .build();
    ASSERT_TRUE(note) << note.error().to_string();
    const instruments::FloatingRateNoteTrade<Dual> trade{std::move(*note), 1e6, kReference, core::Side::LongReceive};
    const Results results = price(trade, {Request::Value, Request::Cashflows}, fixed_income());
    ASSERT_TRUE(results) << results.error().to_string();
    // Coupons and redemption telescope to the notional, less the start's
    // notional exchange where the note pays one.
    double exchanged = 0.0;
    // With no such row the expected value is the full 1e6; rows that add up to 1e6 would bring it
    // down to zero.
    for (std::size_t i = 0; i < results->cashflows->size(); ++i) {
      if (results->cashflows->type[i] == "Disbursement") exchanged += results->cashflows->amount[i];
    }
    EXPECT_NEAR(*results->price, 1e6 - exchanged, 1e-10 * 1e6);
  }
}

// A EURIBOR coupon fixes two TARGET business days before its accrual start.
Date euribor_fixing_date(Date start) {
  const time::Calendar target = (*kEuribor6m.rate_index_details())->calendar();
  // The count drops only on business days, so weekends and holidays are stepped over without using
  // up the lag. From Friday 2023-09-15 it passes Thursday and stops on Wednesday 2023-09-13, the
  // date that the missing-fixing error further down names.
  for (int lag = 2; lag > 0;) {
    start = start - 1;
    if (target.is_business_day(start)) --lag;
  }
  return start;
}

// An independent sum over the unpaid cashflows, with the curves read directly.
double hand_value(const instruments::SwapTrade<Dual>& trade, const quotes::FixingStore& fixings,
                  const core::PricingContext& context) {
  // Discounting and forwards come from different curves: the EUR curve under USD collateral for
  // the first, the EURIBOR curve for the second. Mixing them up would give a value the pricer does
  // not produce.
  const auto& coll = context.elements().discount_curves.at(kEurColl);
  const auto& fwd = context.elements().discount_curves.at(kEuribor6m);
  const auto definition = (*kEuribor6m.rate_index_details())->rate_definition();
  double total = 0.0;
  for (const auto& leg : trade.swap.legs()) {
    const double s = leg.side() == core::Side::LongReceive ? 1.0 : -1.0;
    for (const auto& cashflow : leg.cashflows()) {
      double amount = 0.0;
      Date paid;
      if (const auto* c = cashflow.get_if<instruments::FixedRateCoupon<Dual>>()) {
        amount = c->amount()->value();
        paid = c->payment_date;
      } else if (const auto* f = cashflow.get_if<instruments::FloatingRateCoupon<Dual>>()) {
        // A coupon that started before the reference date takes its published fixing; one that
        // starts on that day or later takes the forward rate. The lookup runs before the
        // payment-date check below, so `fixings` must also hold the rates of started coupons that
        // are already paid, although the pricer does not need those.
        const double rate =
            f->start_accrual_date() < kReference
                ? *fixings.fixing(kEuribor6m, euribor_fixing_date(f->start_accrual_date()))
                : fwd.curve()->forward_rate(f->start_accrual_date(), f->end_accrual_date(), definition)->value();
        amount = rate * f->notional() * f->day_counter().year_fraction(f->start_accrual_date(), f->end_accrual_date());
        paid = f->payment_date();
      }
      // The comparison is strict, so a cashflow paid on the reference date itself still counts, as
      // it does in the pricer's table.
      if (paid < kReference) continue;
      // The amount and its discount factor are in EUR; the spot rate turns the product into USD,
      // the currency in which the collateral policy reports.
      total += s * amount * coll.curve()->discount_factor(paid)->value() * kEurUsd;
    }
  }
  return total;
}

TEST(DiscountedCashflowPricer, ASeasonedSwapLeavesOutWhatIsPaidAndFixesWhatHasStarted) {
  // Coupons start in March and September of 2022 and 2023, which gives the four past starts
  // asserted below. The fifth starts on the reference date itself, so it takes a forward rate and
  // needs no fixing.
  const instruments::SwapTrade<Dual> trade = euribor_swap(Date(2022, 3, 15), Date(2027, 3, 15), 0.025, 1e6);
  // A fixing history for every coupon that has started.
  quotes::FixingStore history;
  std::vector<Date> starts;
  for (const auto& cashflow : trade.swap.legs()[1].cashflows()) {
    const auto* f = cashflow.get_if<instruments::FloatingRateCoupon<Dual>>();
    if (f != nullptr && f->start_accrual_date() < kReference) starts.push_back(f->start_accrual_date());
  }
  ASSERT_EQ(starts.size(), 4u);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The rates differ for each coupon, 0.01, 0.015, 0.02 and 0.025, so a coupon that picked up
    // its neighbour's fixing would show. The last one is the 0.025 expected in the table.
    history.add_fixing(kEuribor6m, euribor_fixing_date(starts[i]), 0.01 + 0.005 * i);
  }
  core::PricingContext context = market_context({}, 0.0, history);
  ASSERT_TRUE(context.initialize());

  const Results results = price(trade, {Request::Value, Request::Cashflows, Request::Sensitivities}, csa(), context);
  ASSERT_TRUE(results) << results.error().to_string();
  EXPECT_NEAR(*results->price, hand_value(trade, history, context), 1e-8);
  const core::CashflowsTable& table = *results->cashflows;
  // On an empty column min_element returns the end iterator, which must not be dereferenced, so
  // the table is checked for rows first.
  ASSERT_GT(table.size(), 0u);
  EXPECT_GE(*std::ranges::min_element(table.payment_date), kReference);
  // The coupon paid on the evaluation date counts, with the fixing of its fixing date.
  std::size_t on_the_day = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table.payment_date[i] != kReference || table.type[i] != "FloatingRateCoupon") continue;
    ++on_the_day;
    EXPECT_DOUBLE_EQ(*table.fixing[i], 0.025);
  }
  EXPECT_EQ(on_the_day, 1u);

  // Only the fixing of the coupon still to be paid is needed.
  quotes::FixingStore last;
  last.add_fixing(kEuribor6m, euribor_fixing_date(starts.back()), 0.025);
  core::PricingContext recent = market_context({}, 0.0, last);
  ASSERT_TRUE(recent.initialize());
  const Results again = price(trade, {Request::Value}, csa(), recent);
  ASSERT_TRUE(again) << again.error().to_string();
  // The three earlier coupons were paid before the reference date, so a store without their
  // fixings must give the same value.
  EXPECT_NEAR(*again->price, *results->price, 1e-9);

  // The reverse case: the bound i + 1 < size() keeps the fixings of the three paid coupons and
  // leaves out the fourth, the one still to be paid. The pricer then has to fail rather than fall
  // back on a forward rate.
  core::PricingContext without_last = market_context({}, 0.0, [&] {
    quotes::FixingStore s;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) s.add_fixing(kEuribor6m, euribor_fixing_date(starts[i]), 0.01);
    return s;
  }());
  ASSERT_TRUE(without_last.initialize());
  const Results missing = price(trade, {Request::Value}, csa(), without_last);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "Not found error: Fixings of index EURIBOR6m for date 2023-09-13 not found in fixings data.");
}

// An overnight coupon under way compounds its observed fixings; the
// evaluation date's own may not be published yet, the earlier ones must be.
TEST(DiscountedCashflowPricer, AnOvernightCouponUnderWayNeedsEveryObservedFixingButTodays) {
  // Accrual begins on 2023-12-15 and runs for a year, so the first floating coupon has part of its
  // daily fixings behind the reference date and the rest ahead of it.
  auto ois = instruments::MakeOvernightIndexSwap(kSofr, Date(2023, 12, 15), time::Period(1, time::TimeUnit::Years),
                                                 0.05)
                 .with_notional(1e6)
                 .build();
  ASSERT_TRUE(ois) << ois.error().to_string();
  const auto trade = swap_trade("OIS-SEASONED", ois->legs());
  // The floating leg is the second one. The cast gives null if its first cashflow is of another
  // type, hence the check before the pointer is used.
  const auto* coupon = trade.swap.legs()[1].cashflows().front().get_if<instruments::FloatingRateCoupon<Dual>>();
  ASSERT_NE(coupon, nullptr);
  ASSERT_LT(coupon->start_accrual_date(), kReference);
  // The dates come from the coupon itself, so the stores built below cover its own observation
  // days and the test needs no second copy of the calendar rules.
  const auto observed = coupon->overnight_fixing_dates(kReference);
  ASSERT_TRUE(observed);
  ASSERT_GT(observed->size(), 10u);
  auto context_with = [&](std::optional<Date> left_out) {
    quotes::FixingStore fixings;
    for (const Date d : *observed) {
      // An empty optional compares unequal to any date, so context_with({}) leaves out today's
      // fixing alone. A given date is left out in addition to today's.
      if (d != kReference && d != left_out) fixings.add_fixing(kSofr, d, 0.053);
    }
    core::PricingContext context = market_context({}, 0.0, fixings);
    // GoogleTest's ASSERT macros return without a value, so they cannot be used in a lambda that
    // returns a context; EXPECT can.
    EXPECT_TRUE(context.initialize());
    return context;
  };
  const Results today_missing = price(trade, {Request::Value, Request::Sensitivities}, csa(), context_with({}));
  ASSERT_TRUE(today_missing) << today_missing.error().to_string();
  EXPECT_TRUE(std::isfinite(*today_missing->price));
  // The middle of more than ten dates lies away from the end of the list, so the gap is a past day
  // and not today's, which is the one allowed to be missing.
  const Date earlier = (*observed)[observed->size() / 2];
  const Results gap = price(trade, {Request::Value}, csa(), context_with(earlier));
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error().to_string(), fmt::format("Not found error: Fixings of index SOFR for date {} not found in "
                                                 "fixings data.",
                                                 earlier.to_string()));
}

// Exposures against central differences of bumped quotes, rebootstrapped:
// the EUR swap reads EURIBOR6m, the EUR cash curve under USD collateral and
// through it SOFR, ESTR and the EUR/USD rate.
TEST(DiscountedCashflowPricer, SensitivitiesMatchBumpAndRebootstrapThroughTheCurveChain) {
  const instruments::SwapTrade<Dual> trade = euribor_swap(kReference, Date(2031, 3, 17), 0.035, 1e6);
  const Results results = price(trade, {Request::Sensitivities}, csa());
  ASSERT_TRUE(results) << results.error().to_string();
  // The value is not filled in as a by-product: a result field stays empty unless it was
  // requested.
  EXPECT_FALSE(results->price);
  const core::SensitivityMap& map = *results->sensitivities;
  std::map<std::string, double> ad;
  // Keying by quote label lets exposures be matched with bumps in whatever order the pricer lists
  // them. A repeated label would overwrite the earlier entry and leave this map smaller than the
  // key list, which the size check at the end detects.
  for (std::size_t i = 0; i < map.instrument_keys.size(); ++i) ad[map.instrument_keys[i]] = map.exposure[i];

  // The spot rate is added by hand to the curve quotes. Quotes that do not affect the swap stay in
  // the list, so an exposure wrongly reported for one of them is caught too.
  std::vector<std::string> labels = {"EUR/USD"};
  for (const auto& curve : market_quotes()) {
    for (const auto& q : curve.quotes) labels.push_back(q.first);
  }
  const double h = 1e-5;
  // Each bump builds and initialises a new context, so curves that depend on the shifted quote are
  // solved again and the difference includes the indirect effects.
  auto bumped = [&](const std::string& label, double shift) {
    core::PricingContext context = market_context(label, shift);
    const auto done = context.initialize();
    if (!done) ADD_FAILURE() << done.error().to_string();
    return *price(trade, {Request::Value}, csa(), context)->price;
  };
  std::map<std::string, double> fd;
  double largest = 0.0;
  for (const std::string& label : labels) {
    // The two prices are 2e-5 apart in the quote, so the result is per unit of quote: a price
    // difference of 10 gives 500,000. Taking both sides cancels the second-order term, leaving an
    // error that shrinks with h squared.
    fd[label] = (bumped(label, h) - bumped(label, -h)) / (2 * h);
    largest = std::max(largest, std::abs(fd[label]));
  }
  // The tolerance below scales with the largest difference, 0.1 for one of 1e5. If the swap barely
  // reacted to its quotes, agreement within that tolerance would prove little.
  ASSERT_GT(largest, 1e5);
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    // The curves the swap does not read (ESTR, EURIBOR3m) report nothing.
    EXPECT_NEAR(ad.count(label) ? ad.at(label) : 0.0, fd.at(label), 1e-6 * largest);
  }
  // Each pillar once, and only market pillars.
  EXPECT_EQ(ad.size(), map.instrument_keys.size());
  for (const auto& [label, exposure] : ad) EXPECT_TRUE(fd.count(label)) << label;
}

TEST(DiscountedCashflowPricer, RequestsAreServedFromOneRecordingInTheCallersOrder) {
  const instruments::SwapTrade<Dual> trade = euribor_swap(kReference, Date(2029, 3, 15), 0.03, 1e6);
  // An empty request list is not an error: the result still carries the identifier and the
  // evaluation date, with no figures filled in.
  const Results none = price(trade, {}, csa());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->identifier, "SWAP-1");
  EXPECT_EQ(none->evaluation_date, kReference);
  EXPECT_FALSE(none->price || none->sensitivities || none->cashflows || none->fair_rate);

  const Results rows = price(trade, {Request::Cashflows, Request::ZSpread}, csa());
  ASSERT_TRUE(rows);
  // A z-spread request on a swap is passed over: the evaluation succeeds and the field stays
  // empty.
  EXPECT_FALSE(rows->price || rows->z_spread);
  for (std::size_t i = 0; i < rows->cashflows->size(); ++i) {
    // Tests both directions at once: a floating row must show a fixing and a row of another type
    // must not.
    EXPECT_EQ(rows->cashflows->fixing[i].has_value(), rows->cashflows->type[i] == "FloatingRateCoupon");
  }

  const Results twice = price(trade, {Request::Value, Request::Sensitivities, Request::Sensitivities}, csa());
  const Results once = price(trade, {Request::Sensitivities, Request::Value}, csa());
  ASSERT_TRUE(twice && once);
  // Compared exactly and not within a tolerance, so a repeated request or a different order may
  // not change a single digit.
  EXPECT_EQ(*twice->sensitivities, *once->sensitivities);
  EXPECT_EQ(*twice->price, *once->price);
  // The value is in the collateral currency: the EUR legs converted at EUR/USD.
  const Results unconverted = price(trade, {Request::Value}, nullptr);
  ASSERT_TRUE(unconverted) << unconverted.error().to_string();
  EXPECT_NE(*unconverted->price, *once->price);
}

TEST(DiscountedCashflowPricer, RefusesWhatItCannotValue) {
  const auto swap = euribor_swap(kReference, Date(2029, 3, 15), 0.03, 1e6);
  const auto xccy = jorvane::testing::quote_of("FixFloatCrossCurrencySwap_USD_ESTR_EUR_5Y", 0.029)
                        .build_instrument(kReference, quotes::Level::Mid, kEurUsd);
  ASSERT_TRUE(xccy);
  const auto& xl = *xccy->swap_legs();
  const instruments::FixFloatCrossCurrencySwapTrade xccy_trade{
      instruments::FixFloatCrossCurrencySwap<Dual>("XCCY", dual_leg(xl[0]), dual_leg(xl[1]), Currency::USD,
                                                   Currency::EUR, MarketIndex::Kind::ESTR),
      1.0, 1.0, kReference, core::Side::LongReceive};
  // One leg reads EURIBOR3m and the other EURIBOR6m, so without a policy there are two EUR curves
  // that could discount the trade. The pricer has to refuse instead of picking one.
  const auto basis = jorvane::testing::quote_of("BasisSwap_EUR_EURIBOR3m_EURIBOR6m_2Y_Quarterly_Semiannual", -0.0012)
                         .build_instrument(kReference, quotes::Level::Mid, std::nullopt);
  ASSERT_TRUE(basis);
  const auto& bl = *basis->swap_legs();
  const instruments::BasisSwapTrade basis_trade{
      instruments::BasisSwap<Dual>("BASIS", dual_leg(bl[0]), dual_leg(bl[1]), *bl[0].forward_index(),
                                   *bl[1].forward_index(), Currency::EUR),
      1.0, kReference, core::Side::LongReceive};
  const auto deposit = jorvane::testing::quote_of("FixedRateDeposit_EUR_EURIBOR6m_6M", 0.0392)
                           .build_instrument(kReference, quotes::Level::Mid, std::nullopt);
  ASSERT_TRUE(deposit);
  const auto* d = deposit->get_if<Kind::FixedRateDeposit>();
  const instruments::FixedRateDepositTrade<Dual> deposit_trade{
      instruments::FixedRateDeposit<Dual>(dual_leg(d->leg()), "DEPO", d->discount_index(), d->units(), d->start_date(),
                                          d->maturity_date(), d->currency()),
      1.0, kReference, core::Side::LongReceive};

  // The same deposit naming no index: nothing is requested, so no curve is found.
  const Leg<Dual> bare_leg = dual_leg(d->leg());
  // Rebuilds the leg field by field with empty optionals in place of its indices, and the deposit
  // with an empty one as well. An index left in either place would give the pricer a curve to ask
  // for.
  const instruments::FixedRateDepositTrade<Dual> bare_deposit{
      instruments::FixedRateDeposit<Dual>(
          Leg<Dual>(bare_leg.spread(), bare_leg.cashflows(), bare_leg.rate(), std::nullopt, std::nullopt,
                    bare_leg.leg_index(), bare_leg.first_date(), bare_leg.last_date(), bare_leg.side(),
                    bare_leg.asset_class(), bare_leg.currency()),
          "BARE", std::nullopt, d->units(), d->start_date(), d->maturity_date(), d->currency()),
      1.0, kReference, core::Side::LongReceive};
  const Results on_its_index = price(deposit_trade, {Request::Value}, nullptr);
  ASSERT_TRUE(on_its_index) << on_its_index.error().to_string();
  // No policy is needed when the deposit names an index: it is discounted on that index's curve,
  // where the quoted rate gives a value of zero.
  EXPECT_NEAR(*on_its_index->price, 0.0, 1e-10);

  // The trades are priced while this array is being initialised, and the loop below only compares
  // the stored results. Whole messages are compared, so a change of wording in the library has to
  // be repeated here.
  const struct {
    const char* what;
    Results results;
    std::string error;
  } cases[] = {
      {"legs in two currencies without a converting policy", price(xccy_trade, {Request::Value}, nullptr),
       "Invalid value error: Legs in USD and EUR cannot be added without a discount policy that converts them to one "
       "currency"},
      {"a fair rate over legs in two currencies", price(xccy_trade, {Request::FairRate}, nullptr),
       "Invalid value error: Legs in USD and EUR cannot be added without a discount policy that converts them to one "
       "currency"},
      {"a swap under the fixed-income policy", price(swap, {Request::Value}, fixed_income()),
       "Invalid value error: Unsupported asset class for FixedIncomeDiscountPolicy: InterestRate"},
      {"two EUR rate curves and no policy", price(basis_trade, {Request::Value}, nullptr),
       "Invalid value error: Multiple discount curves found for currency EUR. Set a leg market index or a discount "
       "policy to disambiguate discounting."},
      {"a deposit naming no index, without a policy", price(bare_deposit, {Request::Value}, nullptr),
       "Not found error: No discount curve found for currency EUR. Provide a leg market index or load a risk-free "
       "curve for this currency."},
      {"a deposit's fair rate", price(deposit_trade, {Request::FairRate}, fixed_income()),
       "Invalid value error: At least one leg must be floating to get a fair rate"},
      {"a basis swap's fair rate", price(basis_trade, {Request::FairRate}, csa()),
       "Invalid value error: Cannot compute par rate: annuity is zero (no fixed coupons found)"},
      {"a curve the context lacks", price(swap, {Request::Value}, csa(), core::PricingContext()),
       "Not found error: Discount curve not found for index EURIBOR6m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.results);
    EXPECT_EQ(c.results.error().to_string(), c.error);
  }
  // Converted onto the collateral curve, the two currencies add up.
  EXPECT_TRUE(price(xccy_trade, {Request::Value, Request::FairRate}, csa()));
}

// A running coupon whose fixing walks out of the years its index's calendar
// covers cannot be valued: the refusal names the trade, the calendar, the day
// and the Easter table's years, for the fixing date of a term coupon and the
// days of an overnight one alike.
TEST(DiscountedCashflowPricer, ARunningCouponPastItsCalendarsYearsNamesTheTrade) {
  // A floating frequency of Once makes a single coupon that spans the swap's whole life. With a
  // start before the reference date that coupon is already running, so the pricer needs past
  // fixings and their dates, not just forwards.
  const auto swap = [](std::string id, MarketIndex index, Currency currency, Date start, Date maturity) {
    auto built =
        instruments::MakeSwap<Dual>()
            .with_identifier(std::move(id))
            .with_notional(1e6)
            .with_fixed_rate(0.04)
            .with_rate_definition({time::DayCounter::Thirty360, rates::Compounding::Simple, time::Frequency::Annual})
            .with_start_date(start)
            .with_maturity_date(maturity)
            .with_currency(currency)
            .with_market_index(index)
            .with_fixed_leg_frequency(time::Frequency::Annual)
            .with_floating_leg_frequency(time::Frequency::Once)
            .build();
    if (!built) ADD_FAILURE() << built.error().to_string();
    return instruments::SwapTrade<Dual>{std::move(*built), 1e6, start, core::Side::LongReceive};
  };
  const std::string easter = "its holidays follow Easter, and the Easter table covers 1901 to 2199";
  struct Case {
    instruments::SwapTrade<Dual> trade;
    std::string error;
  };
  // From 1901-01-02 the two-day lag steps over New Year's Day, a TARGET holiday, and lands on
  // 1900-12-31, just before the table begins. The overnight coupon starts in 2020 and its days
  // first leave the table on 2200-01-01. Both swaps can be built; the error arises when they are
  // valued.
  const Case cases[] = {
      {swap("FROM-1901", kEuribor6m, Currency::EUR, Date(1901, 1, 2), Date(2030, 1, 2)),
       "valuing 'FROM-1901': Invalid value error: TARGET cannot tell whether 1900-12-31 is a business day: " + easter},
      {swap("TO-2201", kSofr, Currency::USD, Date(2020, 6, 17), Date(2201, 6, 17)),
       "valuing 'TO-2201': Invalid value error: UnitedStates(Sofr) cannot tell whether 2200-01-01 is a business day: " +
           easter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trade.swap.identifier());
    const Results results = price(c.trade, {Request::Value}, csa());
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().to_string(), c.error);
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
