/*
 * Builds overnight index swaps from an index, a trade date, a tenor and a fixed rate, and checks
 * the dates, coupons and errors that come out. The builder starts from the index's conventions,
 * which a test may replace as a whole, then finds the effective date, the periods and the payment
 * dates of a fixed leg and an overnight leg, in that order in the swap. Expected dates are written
 * out or counted day by day from the holiday calendar, apart from the library's schedule code. The
 * last test compares swaps that share a date memo with swaps built without one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "indices/rateindex.hpp"
#include "instruments/product_testing.hpp"
#include "instruments/rates/makeovernightindexswap.hpp"
#include "instruments/rates/oisdatememo.hpp"
#include "time/calendars/target.hpp"
#include "time/calendars/unitedkingdom.hpp"
#include "time/calendars/unitedstates.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using core::AssetClass;
using core::Side;
using currencies::Currency;
using indices::MarketIndex;
using testing::d;
using time::Calendar;
using time::Date;
using time::DayCounter;
using time::Frequency;
using time::Period;
using time::TimeUnit;
using utils::ErrorKind;

// At namespace scope, the lambda that makes builders for the refused inputs can use it without a
// capture.
const Period one_year{1, TimeUnit::Years};

// n business days after the date, counted from the holiday rules alone.
Date business_days_after(const Calendar& calendar, Date date, int n) {
  // Walks calendar days and counts down on business days alone, so for a positive n the result is
  // a business day. With n = 0 the date comes back unchanged, even on a holiday. Two days after
  // Monday 2025-03-17 is Wednesday 2025-03-19.
  while (n > 0) {
    date = date + 1;
    if (calendar.is_business_day(date)) --n;
  }
  return date;
}

// The date that ends the last period of each leg.
Date last_accrual_end(const OvernightIndexSwap& swap) {
  // Both legs need at least one coupon, since back() on an empty list is undefined. The fixed leg
  // supplies the answer, and the check on the next line makes a caller's test fail if the
  // overnight leg ends on another day.
  const Date fixed_end = testing::coupon_dates(swap.legs()[0]).back().end;
  EXPECT_EQ(testing::coupon_dates(swap.legs()[1]).back().end, fixed_end);
  return fixed_end;
}

// A 5Y SOFR swap: spot two business days after the trade, annual periods
// rolled modified following, every payment two business days after its period.
TEST(MakeOvernightIndexSwap, FiveYearSofrWithPaymentLag) {
  const Calendar sofr = time::UnitedStates(time::UnitedStates::Market::Sofr);
  const double notional = 25'000'000.0;
  // No side, spread or conventions are given, so the checks below also pin down the defaults.
  const auto swap = MakeOvernightIndexSwap(MarketIndex::Kind::SOFR, d(2024, 3, 13), {5, TimeUnit::Years}, 0.0395)
                        .with_identifier("USD-SOFR-5Y")
                        .with_notional(notional)
                        .build();
  ASSERT_TRUE(swap) << swap.error().to_string();
  EXPECT_EQ(swap->identifier(), "USD-SOFR-5Y");
  EXPECT_EQ(swap->currency(), Currency::USD);
  EXPECT_EQ(swap->market_index(), MarketIndex(MarketIndex::Kind::SOFR));
  // The order matters throughout: the fixed leg comes first and the overnight leg second, matching
  // leg_index 0 and 1.
  const auto& [fixed, overnight] = swap->legs();

  // Wednesday 13 March 2024 plus two business days is Friday 15 March, the effective date. Each
  // later date is counted from that start and not from the previous rolled date: 15 March 2025 is
  // a Saturday and rolls to the 17th, yet the next period ends on 16 March 2026, rolled from
  // Sunday the 15th.
  const auto dates = testing::regular_dates(sofr, d(2024, 3, 15), 12, 5);
  EXPECT_EQ(dates[1], d(2025, 3, 17));
  EXPECT_EQ(dates[2], d(2026, 3, 16));
  for (const auto* leg : {&fixed, &overnight}) {
    const auto periods = testing::coupon_dates(*leg);
    ASSERT_EQ(periods.size(), 5u);
    EXPECT_EQ(testing::accrual_dates(*leg), dates);
    // Five periods have six boundary dates, so period i runs from dates[i] to dates[i + 1]. The
    // first ends on 17 March 2025 and pays on the 19th.
    for (std::size_t i = 0; i < periods.size(); ++i) {
      EXPECT_EQ(periods[i].payment, business_days_after(sofr, dates[i + 1], 2)) << i;
    }
    // A leg's first and last dates are payment dates, not accrual dates: the first is 19 March
    // 2025, although interest starts on 15 March 2024.
    EXPECT_EQ(leg->first_date(), periods.front().payment);
    EXPECT_EQ(leg->last_date(), periods.back().payment);
    // No notional exchange; both legs discount on the index.
    EXPECT_EQ(leg->cashflows().size(), 5u);
    EXPECT_EQ(leg->discount_index(), MarketIndex(MarketIndex::Kind::SOFR));
    EXPECT_EQ(leg->asset_class(), AssetClass::InterestRate);
    EXPECT_EQ(leg->currency(), Currency::USD);
  }
  EXPECT_EQ(fixed.leg_index(), 0u);
  EXPECT_EQ(overnight.leg_index(), 1u);
  // By default the holder receives fixed and pays overnight.
  EXPECT_EQ(fixed.side(), Side::LongReceive);
  EXPECT_EQ(overnight.side(), Side::PayShort);
  // The fixed leg projects no rate, so it has a discount index but no forward index.
  EXPECT_FALSE(fixed.forward_index().has_value());
  EXPECT_EQ(overnight.forward_index(), MarketIndex(MarketIndex::Kind::SOFR));
  EXPECT_EQ(overnight.spread(), 0.0);

  const auto coupons = testing::all_of<FixedRateCoupon<double>>(fixed);
  for (std::size_t i = 0; i < coupons.size(); ++i) {
    EXPECT_EQ(coupons[i]->rate.rate_definition(),
              (rates::RateDefinition{DayCounter::Actual360, rates::Compounding::Simple, Frequency::Annual}));
    // The first period has 367 days because its end rolled by two, so it pays 25,000,000 * 0.0395
    // * 367 / 360, about 1,006,701.39. The tolerance leaves room for rounding in double
    // arithmetic.
    EXPECT_NEAR(*coupons[i]->amount(), 0.0395 * notional * testing::actual360(dates[i], dates[i + 1]), 1e-6);
  }
  for (const auto* c : testing::all_of<FloatingRateCoupon<double>>(overnight)) {
    // The conventions are optional on a floating coupon, so their presence is asserted before they
    // are dereferenced.
    ASSERT_TRUE(c->overnight_conventions().has_value());
    EXPECT_EQ(*c->overnight_conventions(), OvernightConventions{});
    EXPECT_EQ(c->market_index(), MarketIndex(MarketIndex::Kind::SOFR));
    EXPECT_EQ(c->notional(), notional);
  }
}

TEST(MakeOvernightIndexSwap, SpotAndPaymentLagsByIndex) {
  struct Case {
    MarketIndex::Kind index;
    Date trade;
    Date effective;
    Date first_end;
    Date first_payment;
  };
  // 2024-03-28 is the Thursday before Good Friday and Easter Monday: for
  // SONIA and CORRA the effective date is the last business day of March, so
  // the maturity moves to the end of March 2025.
  const Case cases[] = {
      {MarketIndex::Kind::SONIA, d(2024, 3, 28), d(2024, 3, 28), d(2025, 3, 31), d(2025, 3, 31)},
      {MarketIndex::Kind::CORRA, d(2024, 3, 28), d(2024, 3, 29), d(2025, 3, 31), d(2025, 3, 31)},
      {MarketIndex::Kind::ESTR, d(2024, 3, 28), d(2024, 4, 3), d(2025, 4, 3), d(2025, 4, 3)},
      {MarketIndex::Kind::SOFR, d(2024, 3, 28), d(2024, 4, 2), d(2025, 4, 2), d(2025, 4, 4)},
  };
  // SOFR and ESTR have the same lag of two but start a day apart: Easter Monday is a business day
  // for SOFR, which reaches 2 April, and a holiday for ESTR, which reaches 3 April. The end and
  // the payment differ for SOFR alone, as its payment lag is 2 and the others' is 0.
  for (const Case& c : cases) {
    const auto swap = MakeOvernightIndexSwap(c.index, c.trade, one_year, 0.04).build();
    ASSERT_TRUE(swap) << swap.error().to_string();
    const auto periods = testing::coupon_dates(swap->legs()[1]);
    // A tenor of one year with annual periods gives one coupon, so its end is also the swap's
    // maturity.
    ASSERT_EQ(periods.size(), 1u) << MarketIndex(c.index).to_string();
    EXPECT_EQ(periods[0].start, c.effective) << MarketIndex(c.index).to_string();
    EXPECT_EQ(periods[0].end, c.first_end) << MarketIndex(c.index).to_string();
    EXPECT_EQ(periods[0].payment, c.first_payment) << MarketIndex(c.index).to_string();
  }

  // Lag 0 keeps a trade date on a holiday; the effective date is the next business day.
  const auto boxing = MakeOvernightIndexSwap(MarketIndex::Kind::SONIA, d(2024, 12, 25), one_year, 0.04).build();
  ASSERT_TRUE(boxing);
  // In the United Kingdom calendar 25 and 26 December are both holidays, which leaves Friday the
  // 27th as the start.
  EXPECT_EQ(testing::coupon_dates(boxing->legs()[0]).front().start, d(2024, 12, 27));
}

// The month-end rule moves the maturity only from an effective date on the
// last business day of its month, so a mid-month swap with the flag set
// matures a whole tenor after its effective date.
TEST(MakeOvernightIndexSwap, MonthEndMaturity) {
  struct Case {
    const char* name;
    MarketIndex::Kind index;
    Date trade;
    Period tenor;
    // An empty value leaves the choice to the builder: it applies the month-end rule to the
    // one-month swap that starts at a month end, but not to the two-week one.
    std::optional<bool> end_of_month;
    Date matures;
  };
  // A trade on 26 June 2024 starts on Friday 28 June, the last business day of the month. One
  // month later is Sunday 28 July, which rolls to the 29th with the flag cleared and moves to 31
  // July under the month-end rule. For the mid-March swap the rule would have given 31 March 2025
  // instead of the 17th. Two weeks from 28 June is 12 July, with no month end to keep.
  const Case cases[] = {
      {"1Y SOFR mid-March, flag set", MarketIndex::Kind::SOFR, d(2024, 3, 13), one_year, true, d(2025, 3, 17)},
      {"5Y ESTR mid-June, flag set",
       MarketIndex::Kind::ESTR,
       d(2024, 6, 12),
       {5, TimeUnit::Years},
       true,
       d(2029, 6, 14)},
      {"1M ESTR from the last business day of June",
       MarketIndex::Kind::ESTR,
       d(2024, 6, 26),
       {1, TimeUnit::Months},
       std::nullopt,
       d(2024, 7, 31)},
      {"the same with the flag set",
       MarketIndex::Kind::ESTR,
       d(2024, 6, 26),
       {1, TimeUnit::Months},
       true,
       d(2024, 7, 31)},
      {"the same with the flag cleared",
       MarketIndex::Kind::ESTR,
       d(2024, 6, 26),
       {1, TimeUnit::Months},
       false,
       d(2024, 7, 29)},
      {"1M ESTR from mid-June",
       MarketIndex::Kind::ESTR,
       d(2024, 6, 12),
       {1, TimeUnit::Months},
       std::nullopt,
       d(2024, 7, 15)},
      {"2W ESTR from the last business day of June",
       MarketIndex::Kind::ESTR,
       d(2024, 6, 26),
       {2, TimeUnit::Weeks},
       std::nullopt,
       d(2024, 7, 12)},
  };
  for (const Case& c : cases) {
    OisConventions conventions = OisConventions::for_index(c.index);
    // Assigned even when empty, which equals the default, so the flag is the one setting that can
    // differ between rows of the same index and tenor.
    conventions.end_of_month = c.end_of_month;
    const auto swap = MakeOvernightIndexSwap(c.index, c.trade, c.tenor, 0.035).with_conventions(conventions).build();
    ASSERT_TRUE(swap) << c.name << ": " << swap.error().to_string();
    EXPECT_EQ(last_accrual_end(*swap), c.matures) << c.name;
  }
}

TEST(MakeOvernightIndexSwap, ConventionsOverride) {
  // Starts from the index defaults because with_conventions takes a complete set, not a list of
  // changes. SONIA's lags are 0, so the shifts in the dates below come from the values set here.
  OisConventions c = OisConventions::for_index(MarketIndex::Kind::SONIA);
  c.fixed_leg_frequency = Frequency::Semiannual;
  c.floating_leg_frequency = Frequency::Quarterly;
  c.fixed_leg_day_counter = DayCounter::Actual360;
  c.forward_start = Period{1, TimeUnit::Months};
  c.payment_lag = 1;
  c.overnight.lookback = 5;
  c.overnight.observation_shift = true;
  const Calendar uk = time::UnitedKingdom();
  // The side given to the builder is the fixed leg's; the overnight leg takes the opposite one.
  // The spread goes to the overnight coupons.
  const auto swap = MakeOvernightIndexSwap(MarketIndex::Kind::SONIA, d(2024, 3, 13), one_year, 0.045)
                        .with_conventions(c)
                        .with_side(Side::PayShort)
                        .with_spread(0.001)
                        .build();
  ASSERT_TRUE(swap) << swap.error().to_string();
  const auto& [fixed, overnight] = swap->legs();
  // Spot is the trade date; the effective date a month later.
  const auto fixed_periods = testing::coupon_dates(fixed);
  // One year holds two semiannual fixed periods and four quarterly overnight ones, so each leg
  // follows its own frequency.
  ASSERT_EQ(fixed_periods.size(), 2u);
  EXPECT_EQ(fixed_periods[0].start, d(2024, 4, 15));  // 13 April is a Saturday
  EXPECT_EQ(testing::coupon_dates(overnight).size(), 4u);
  // The payment lag is counted from the rolled period end, in business days of the index's
  // calendar, since no payment calendar was set.
  for (const auto& p : fixed_periods) EXPECT_EQ(p.payment, business_days_after(uk, p.end, 1));
  // The pointer leads into the swap's leg and not into the temporary vector, so it stays valid as
  // long as the swap does.
  const auto* coupon = testing::all_of<FixedRateCoupon<double>>(fixed).front();
  // The rate's frequency follows the fixed leg's, semiannual here.
  EXPECT_EQ(coupon->rate.rate_definition(),
            (rates::RateDefinition{DayCounter::Actual360, rates::Compounding::Simple, Frequency::Semiannual}));
  const auto* on = testing::all_of<FloatingRateCoupon<double>>(overnight).front();
  EXPECT_EQ(on->overnight_conventions()->lookback, 5);
  EXPECT_TRUE(on->overnight_conventions()->observation_shift);
  EXPECT_EQ(on->spread(), 0.001);
  EXPECT_EQ(fixed.side(), Side::PayShort);
  EXPECT_EQ(overnight.side(), Side::LongReceive);
  // Without a day counter the fixed leg counts as the index does (Actual/365 for SONIA).
  const auto plain = *MakeOvernightIndexSwap(MarketIndex::Kind::SONIA, d(2024, 3, 13), one_year, 0.045).build();
  EXPECT_EQ(testing::all_of<FixedRateCoupon<double>>(plain.legs()[0]).front()->rate.day_counter(),
            DayCounter::Actual365);
}

TEST(MakeOvernightIndexSwap, RefusedInputsInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  // With this trade date SOFR swaps start on 15 March 2024, the date the short-maturity cases are
  // built around. Each call gives a new builder, so a setter in one case cannot affect another.
  const auto base = [](MarketIndex index = MarketIndex::Kind::SOFR) {
    return MakeOvernightIndexSwap(std::move(index), d(2024, 3, 13), one_year, 0.04);
  };
  // Applies one change to otherwise valid SOFR conventions, so the changed value is what the build
  // refuses.
  const auto with_conventions = [&](auto change) {
    OisConventions c = OisConventions::for_index(MarketIndex::Kind::SOFR);
    change(c);
    return base().with_conventions(c);
  };
  struct Case {
    const char* name;
    MakeOvernightIndexSwap builder;
    ErrorKind kind;
    std::string message;
  };
  const char* const bad_terms = "Invalid OIS notional, rate, or lag";
  // The maturity must be strictly later: a 0D tenor and a maturity of 15 March both fall on the
  // effective date and are refused. A maturity date overrides the one-year tenor the builder was
  // made with, otherwise these cases would build.
  const char* const short_swap = "OIS maturity must follow its effective date";
  // The text before this names the calendar and the date it could not decide. From 30 December
  // 2199 the first of two settlement days is the 31st, and the second would need 1 January 2200.
  // The ESTR case settles in 2024 and fails at its maturity.
  const std::string easter = "its holidays follow Easter, and the Easter table covers 1901 to 2199";
  // The first two rows also set a zero notional yet expect the index message, which fixes the
  // order: the index is checked before the amounts.
  Case cases[] = {
      {"term index", base(MarketIndex::Kind::EURIBOR3m).with_notional(0.0), ErrorKind::InvalidValue,
       "OIS requires a simple overnight rate index"},
      {"equity index", base(MarketIndex::equity("ABC")).with_notional(0.0), ErrorKind::InvalidValue,
       "Index is not rate index"},
      {"zero notional", base().with_notional(0.0), ErrorKind::InvalidValue, bad_terms},
      {"negative notional", base().with_notional(-1.0), ErrorKind::InvalidValue, bad_terms},
      {"infinite notional", base().with_notional(inf), ErrorKind::InvalidValue, bad_terms},
      {"rate not a number", base().with_fixed_rate(std::nan("")), ErrorKind::InvalidValue, bad_terms},
      {"infinite spread", base().with_spread(inf), ErrorKind::InvalidValue, bad_terms},
      {"negative settlement lag", with_conventions([](auto& c) { c.settlement_lag = -1; }), ErrorKind::InvalidValue,
       bad_terms},
      {"negative payment lag", with_conventions([](auto& c) { c.payment_lag = -1; }), ErrorKind::InvalidValue,
       bad_terms},
      {"negative lookback", with_conventions([](auto& c) { c.overnight.lookback = -2; }), ErrorKind::InvalidValue,
       bad_terms},
      {"0D tenor", base().with_tenor({0, TimeUnit::Days}), ErrorKind::InvalidValue, short_swap},
      {"maturity on the effective date", base().with_maturity_date(d(2024, 3, 15)), ErrorKind::InvalidValue,
       short_swap},
      {"maturity before the effective date", base().with_maturity_date(d(2024, 3, 1)), ErrorKind::InvalidValue,
       short_swap},
      // The calendars of SOFR and ESTR follow Easter, which they know to 2199 only.
      {"spot past 2199", MakeOvernightIndexSwap(MarketIndex::Kind::SOFR, d(2199, 12, 30), one_year, 0.04),
       ErrorKind::InvalidValue, "UnitedStates(Sofr) cannot tell whether 2200-01-01 is a business day: " + easter},
      {"maturity past 2199", base(MarketIndex::Kind::ESTR).with_maturity_date(d(2200, 3, 15)), ErrorKind::InvalidValue,
       "TARGET cannot tell whether 2200-03-15 is a business day: " + easter},
  };
  // Not const, because each builder is moved from to be built; a case can be used once.
  for (Case& c : cases) {
    const auto built = std::move(c.builder).build();
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().kind(), c.kind) << c.name;
    // message() is the bare text, without the "Invalid value error: " that to_string() puts in
    // front.
    EXPECT_EQ(built.error().message(), c.message) << c.name;
  }
}

TEST(OvernightIndexSwap, CreateChecksItsLegs) {
  const auto swap = *MakeOvernightIndexSwap(MarketIndex::Kind::SOFR, d(2024, 3, 13), one_year, 0.04).build();
  const auto& [fixed, overnight] = swap.legs();
  const MarketIndex sofr = MarketIndex::Kind::SOFR;
  // Legs taken from a built swap pass again under another identifier, so the failures below come
  // from the one argument changed in each.
  EXPECT_TRUE(OvernightIndexSwap::create("again", fixed, overnight, sofr, Currency::USD));
  const char* const message = "OIS requires fixed and overnight coupon legs in its index currency";
  // Swapping the legs fails: the fixed leg must come first.
  testing::expect_error(OvernightIndexSwap::create("x", overnight, fixed, sofr, Currency::USD), ErrorKind::InvalidValue,
                        message);
  testing::expect_error(OvernightIndexSwap::create("x", fixed, overnight, sofr, Currency::EUR), ErrorKind::InvalidValue,
                        message);
  // SOFRCompounded gets as far as the leg check and fails there, because the overnight coupons are
  // on SOFR.
  testing::expect_error(
      OvernightIndexSwap::create("x", fixed, overnight, MarketIndex::Kind::SOFRCompounded, Currency::USD),
      ErrorKind::InvalidValue, message);
  // Everything but the list of cashflows suits a fixed leg of this swap, with 19 March 2025 being
  // its single payment date, so the refusal rests on the missing coupons.
  const Leg<double> empty({}, {}, fixed.rate(), sofr, std::nullopt, 0, d(2025, 3, 19), d(2025, 3, 19),
                          Side::LongReceive, AssetClass::InterestRate, Currency::USD);
  testing::expect_error(OvernightIndexSwap::create("x", empty, overnight, sofr, Currency::USD), ErrorKind::InvalidValue,
                        message);
  // These legs do not match a term index either, yet the message is about the index: that check
  // comes before the one on the legs.
  testing::expect_error(OvernightIndexSwap::create("x", fixed, overnight, MarketIndex::Kind::TermSOFR3m, Currency::USD),
                        ErrorKind::InvalidValue, "OIS requires a simple overnight rate index");
}

// Swaps built on one date memo, as the quotes of a curve are, pay on exactly
// the dates of swaps built afresh: across indices, trade dates round holidays
// and month ends, tenors from a week to fifty years, payment lags and
// conventions, a payment calendar of its own, which the memo leaves out, and
// a leg calendar of its own.
TEST(MakeOvernightIndexSwap, SharedDateMemoGivesTheDatesBuiltAfresh) {
  // Fifty years from the latest trade ends in 2075, well inside the years the Easter-based
  // calendars cover.
  const Period tenors[] = {{1, TimeUnit::Weeks},  {1, TimeUnit::Months}, {3, TimeUnit::Months}, {6, TimeUnit::Months},
                           {18, TimeUnit::Months}, {2, TimeUnit::Years},  {7, TimeUnit::Years},  {10, TimeUnit::Years},
                           {30, TimeUnit::Years},  {50, TimeUnit::Years}};
  // The dates are chosen by where settlement lands. With a lag of two, 27 February 2024 settles on
  // the 29th, a leap day and month end; with a lag of one, 30 January 2025 settles on the 31st.
  const Date trades[] = {d(2024, 3, 13), d(2024, 3, 28), d(2024, 12, 23), d(2025, 1, 30), d(2024, 2, 27)};
  struct Variant {
    MarketIndex::Kind index;
    std::optional<int> payment_lag;
    std::optional<time::BusinessDayConvention> payment_convention;
    std::optional<Calendar> payment_calendar;
    std::optional<Calendar> fixed_leg_calendar;
  };
  // The first five rows keep SOFR and change at most one setting, with the same trades and tenors.
  // Dates kept for one row and wrongly reused for the next would therefore differ from the fresh
  // ones. With five trades and ten tenors, the ten rows make 500 pairs of swaps.
  const Variant variants[] = {
      {MarketIndex::Kind::SOFR, {}, {}, {}, {}},
      {MarketIndex::Kind::SOFR, 1, {}, {}, {}},
      {MarketIndex::Kind::SOFR, {}, time::BusinessDayConvention::ModifiedFollowing, {}, {}},
      {MarketIndex::Kind::SOFR, {}, {}, Calendar(time::TARGET()), {}},
      {MarketIndex::Kind::SOFR, {}, {}, {}, Calendar(time::UnitedKingdom())},
      {MarketIndex::Kind::ESTR, {}, {}, {}, {}},
      {MarketIndex::Kind::ESTR, 3, time::BusinessDayConvention::Preceding, {}, {}},
      {MarketIndex::Kind::SONIA, 2, {}, {}, {}},
      {MarketIndex::Kind::CORRA, {}, {}, {}, {}},
      {MarketIndex::Kind::TONAR, 1, {}, {}, {}},
  };
  OisDateMemo memo;  // one for every case, so that keys of every kind meet
  for (const Variant& v : variants) {
    OisConventions c = OisConventions::for_index(v.index);
    // Tests whether a lag was given, not whether it is nonzero, so a row could also ask for a lag
    // of 0.
    if (v.payment_lag) c.payment_lag = *v.payment_lag;
    if (v.payment_convention) c.payment_convention = *v.payment_convention;
    if (v.payment_calendar) c.payment_calendar = *v.payment_calendar;
    if (v.fixed_leg_calendar) c.fixed_leg_calendar = *v.fixed_leg_calendar;
    for (const Date trade : trades) {
      for (const Period& tenor : tenors) {
        // A builder is used up by build(), so each swap needs its own; the two differ in the memo
        // alone.
        const auto make = [&] { return MakeOvernightIndexSwap(v.index, trade, tenor, 0.04).with_conventions(c); };
        const auto fresh = make().build();
        // The memo still holds what earlier rows, trades and tenors left in it, so later builds
        // run against a filled memo.
        const auto memoised = make().with_date_memo(memo).build();
        ASSERT_TRUE(fresh) << fresh.error().to_string();
        ASSERT_TRUE(memoised) << memoised.error().to_string();
        for (std::size_t leg = 0; leg < 2; ++leg) {
          const auto a = testing::coupon_dates(fresh->legs()[leg]);
          const auto b = testing::coupon_dates(memoised->legs()[leg]);
          // Equal sizes are asserted first, as the loop below indexes both lists by the length of
          // the first.
          ASSERT_EQ(a.size(), b.size());
          for (std::size_t i = 0; i < a.size(); ++i) {
            const std::string where = MarketIndex(v.index).to_string() + " " + trade.to_string() + " " +
                                      tenor.to_string() + " coupon " + std::to_string(i);
            EXPECT_EQ(a[i].start, b[i].start) << where;
            EXPECT_EQ(a[i].end, b[i].end) << where;
            EXPECT_EQ(a[i].payment, b[i].payment) << where;
          }
        }
      }
    }
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
