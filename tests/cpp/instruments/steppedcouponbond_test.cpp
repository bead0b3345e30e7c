/*
 * Follows stepped-coupon bonds from builder input to finished leg: short lists of coupon templates
 * and outstanding-notional percentages are stretched over the payment periods by repeating the
 * last entry, then become dated coupons, a disbursement and redemptions. Many tests start from the
 * valid builder of four_years, change a setting and build, while flows reduces a leg to rows that
 * can be compared. Refusals are checked by their message text. The later tests cover the forward
 * index, call windows, the trade wrapper, the list helpers and the JSON form of a call entry.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "instruments/fixedincome/makesteppedcouponbond.hpp"
#include "instruments/product_testing.hpp"
#include "utils/record.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;
using time::Frequency;
using Builder = MakeSteppedCouponBond<double>;

// The dates inside a coupon template carry no meaning: the bond's schedule supplies the real ones,
// as the accrual-date checks below confirm.
const Date kPlaceholder = d(1970, 1, 1);

// The template's notional of 1.0 is a dummy like its dates. Built coupons carry the outstanding
// amount instead, such as 1e6 or 5e5, so the rate and its conventions are what a template
// contributes.
CashflowType<double> fixed_template(double rate) {
  return FixedRateCoupon<double>{
      rates::InterestRate<double>(rate, time::DayCounter::Thirty360, rates::Compounding::Simple, Frequency::Annual),
      1.0, kPlaceholder, kPlaceholder, kPlaceholder};
}

// Both trailing optionals are empty, which gives a plain floating coupon. The forward-index test
// passes 0.0 and 0.05 in their place and gets option-embedded coupons from the same factory.
CashflowType<double> floating_template(MarketIndex index, double spread) {
  return CashflowType<double>::floating(std::move(index), spread, std::nullopt, std::nullopt);
}

// Annual from 2025-03-15 to 2029-03-15: four whole 30/360 years.
Builder four_years(std::vector<CashflowType<double>> coupons, std::vector<double> percentages) {
  // The required inputs are all set here, so a test can overwrite one setting and attribute a
  // failure to that change.
  Builder b;
  b.with_start_date(d(2025, 3, 15))
      .with_maturity_date(d(2029, 3, 15))
      .with_notional(1'000'000.0)
      .with_identifier("STEP1")
      .with_currency(Currency::EUR)
      .with_payment_frequency(Frequency::Annual)
      .with_coupons(std::move(coupons))
      .with_notional_percentages(std::move(percentages));
  return b;
}

// One cashflow reduced to plain values, so that a whole leg can be compared with == against a
// literal list.
struct Flow {
  std::string kind;
  Date date;
  double amount;  // notional for a coupon
  friend bool operator==(const Flow&, const Flow&) = default;
};

// Keeps the leg's own cashflow order, so the expected lists also pin that a coupon comes before a
// redemption paid on the same day. A cashflow that is none of the four types tested here adds no
// row, so a list built from such a leg would be shorter than the leg.
std::vector<Flow> flows(const Leg<double>& leg) {
  std::vector<Flow> out;
  for (const auto& cf : leg.cashflows()) {
    if (const auto* c = cf.get_if<FixedRateCoupon<double>>()) out.push_back({"coupon", c->payment_date, c->notional});
    if (const auto* c = cf.get_if<FloatingRateCoupon<double>>()) {
      out.push_back({"coupon", c->payment_date(), c->notional()});
    }
    if (const auto* r = cf.get_if<Redemption>()) out.push_back({"redemption", r->payment_date, r->amount});
    if (const auto* x = cf.get_if<Disbursement>()) out.push_back({"disbursement", x->payment_date, x->amount});
  }
  return out;
}

// GoogleTest finds this operator through Flow's namespace and uses it to print the rows when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Flow& f) { return os << f.kind << " " << f.date.to_string() << " " << f.amount; }

TEST(SteppedCouponBond, RequiredInputsInOrder) {
  // The lists are not presence-checked; they ride with the last required input.
  expect_required_in_order<Builder>({
      {"Start date", [](Builder& b) { b.with_start_date(d(2025, 3, 15)); }},
      {"Maturity date", [](Builder& b) { b.with_maturity_date(d(2027, 3, 15)); }},
      {"Notional", [](Builder& b) { b.with_notional(100.0); }},
      {"Identifier", [](Builder& b) { b.with_identifier("S"); }},
      {"Currency",
       [](Builder& b) {
         b.with_currency(Currency::EUR).with_coupons({fixed_template(0.03)}).with_notional_percentages({1.0});
       }},
  });
}

// A percentage is the share of the original notional outstanding during its period. A drop to the
// next period's share is redeemed at the end of the earlier period, and the rest at maturity. With
// {1.0, 0.5} on 1e6, 5e5 is repaid on 2026-03-15 and 5e5 on 2029-03-15. The redemptions in each
// case add up to the 1e6 disbursed.
TEST(SteppedCouponBond, StepsTheOutstandingNotionalAndRedeemsWhereItFalls) {
  const std::vector<Date> dates{d(2025, 3, 15), d(2026, 3, 15), d(2027, 3, 15), d(2028, 3, 15), d(2029, 3, 15)};
  struct Case {
    const char* name;
    std::vector<double> percentages;
    std::vector<Flow> expected;
  };
  // The first two percentage lists are shorter than the four periods, so their last entry carries
  // on to maturity. The sinking list has one entry for each period and needs no stretching.
  const std::vector<Case> cases = {
      {"half repaid after the first period",
       {1.0, 0.5},
       {{"disbursement", dates[0], 1e6},
        {"coupon", dates[1], 1e6},
        {"redemption", dates[1], 5e5},
        {"coupon", dates[2], 5e5},
        {"coupon", dates[3], 5e5},
        {"coupon", dates[4], 5e5},
        {"redemption", dates[4], 5e5}}},
      {"bullet",
       {1.0, 1.0, 1.0},
       {{"disbursement", dates[0], 1e6},
        {"coupon", dates[1], 1e6},
        {"coupon", dates[2], 1e6},
        {"coupon", dates[3], 1e6},
        {"coupon", dates[4], 1e6},
        {"redemption", dates[4], 1e6}}},
      {"sinking",
       {1.0, 0.75, 0.5, 0.25},
       {{"disbursement", dates[0], 1e6},
        {"coupon", dates[1], 1e6},
        {"redemption", dates[1], 2.5e5},
        {"coupon", dates[2], 7.5e5},
        {"redemption", dates[2], 2.5e5},
        {"coupon", dates[3], 5e5},
        {"redemption", dates[3], 2.5e5},
        {"coupon", dates[4], 2.5e5},
        {"redemption", dates[4], 2.5e5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bond = four_years({fixed_template(0.04), fixed_template(0.05)}, c.percentages).build();
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    EXPECT_EQ(flows(bond->leg()), c.expected);
    EXPECT_EQ(accrual_dates(bond->leg()), dates);
    // Coupons step from 4% to 5% and keep the last template: rate × notional on whole years.
    const auto coupons = all_of<FixedRateCoupon<double>>(bond->leg());
    ASSERT_EQ(coupons.size(), 4u);
    // In the half-repaid case the first coupon is 0.04 × 1e6 = 40,000 and each later one 0.05 ×
    // 5e5 = 25,000. The coupon list and the percentage list are stretched independently of each
    // other.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(*coupons[i]->amount(), (i == 0 ? 0.04 : 0.05) * coupons[i]->notional, 1e-6);
    }
    EXPECT_EQ(bond->leg().side(), core::Side::LongReceive);
    // The leg's first date is the first coupon date, one year after the disbursement, and not the
    // start of the bond.
    EXPECT_EQ(bond->leg().first_date(), dates[1]);
    EXPECT_EQ(bond->leg().last_date(), dates[4]);
    EXPECT_EQ(bond->coupons().size(), 2u);  // kept unstretched
    EXPECT_EQ(bond->notional_percentages(), c.percentages);
    // No units were set, so 100 is the builder's default.
    EXPECT_EQ(bond->units(), 100.0);
  }
}

TEST(SteppedCouponBond, StubPeriodsFromTheSchedule) {
  {
    SCOPED_TRACE("short first, backward");
    Builder b = four_years({fixed_template(0.04)}, {1.0});
    // The date rule stays at its default, which rolls back from maturity. Half-year steps from
    // 2027-03-15 reach 2025-09-15, and the next one, 2025-03-15, would fall before the start, so
    // the first period is cut to begin on 2025-06-01.
    b.with_start_date(d(2025, 6, 1)).with_maturity_date(d(2027, 3, 15)).with_payment_frequency(Frequency::Semiannual);
    const auto bond = std::move(b).build();
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    EXPECT_EQ(accrual_dates(bond->leg()),
              (std::vector<Date>{d(2025, 6, 1), d(2025, 9, 15), d(2026, 3, 15), d(2026, 9, 15), d(2027, 3, 15)}));
    const auto first = all_of<FixedRateCoupon<double>>(bond->leg()).front();
    // On 30/360, 1 June to 15 September is three months of 30 days plus 14 days. That is 104 days,
    // or about 11,555.56 of interest, against 20,000 for a full half-year.
    EXPECT_NEAR(*first->amount(), 0.04 * 1e6 * (3 * 30 + 14) / 360.0, 1e-6);
  }
  {
    SCOPED_TRACE("long last, next-to-last date");
    Builder b = four_years({fixed_template(0.04)}, {1.0});
    // The next-to-last date ends the regular half-year periods at 2026-09-15 and leaves the
    // remaining nine months as one long period. Without it, a forward roll would also stop at
    // 2027-03-15 and leave a three-month stub.
    b.with_start_date(d(2025, 3, 15))
        .with_maturity_date(d(2027, 6, 15))
        .with_payment_frequency(Frequency::Semiannual)
        .with_date_generation_rule(time::DateGenerationRule::Forward)
        .with_next_to_last_coupon_date(d(2026, 9, 15));
    const auto bond = std::move(b).build();
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    EXPECT_EQ(accrual_dates(bond->leg()),
              (std::vector<Date>{d(2025, 3, 15), d(2025, 9, 15), d(2026, 3, 15), d(2026, 9, 15), d(2027, 6, 15)}));
    const auto last = all_of<FixedRateCoupon<double>>(bond->leg()).back();
    // Nine months are 270 days on 30/360, so the long coupon pays 0.04 × 1e6 × 0.75 = 30,000.
    EXPECT_NEAR(*last->amount(), 0.04 * 1e6 * 270 / 360.0, 1e-6);
  }
  {
    SCOPED_TRACE("coupon day counter replaces the templates' own");
    Builder b = four_years({fixed_template(0.04)}, {1.0});
    // The template was made with 30/360, under which the first year would pay 40,000. With the
    // override, its 365 actual days over 360 give about 40,555.56, so both the stored day counter
    // and the amount must change.
    b.with_coupon_day_counter(time::DayCounter::Actual360);
    const auto bond = std::move(b).build();
    ASSERT_TRUE(bond.has_value());
    const auto first = all_of<FixedRateCoupon<double>>(bond->leg()).front();
    EXPECT_EQ(first->rate.day_counter(), time::DayCounter::Actual360);
    EXPECT_NEAR(*first->amount(), 0.04 * 1e6 * 365 / 360.0, 1e-6);
  }
}

// Each case spoils an otherwise valid bond and expects the exact message. The case with a later
// zero percentage is answered by a check on coupons rather than on percentages, because a period
// with nothing outstanding would need a coupon on notional 0.
TEST(SteppedCouponBond, BuilderRefusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(Builder&)> set;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"NaN notional", [&](Builder& b) { b.with_notional(nan); },
       "Stepped-coupon bond notional must be finite and positive"},
      {"zero notional", [](Builder& b) { b.with_notional(0.0); },
       "Stepped-coupon bond notional must be finite and positive"},
      {"other frequency", [](Builder& b) { b.with_payment_frequency(Frequency::OtherFrequency); },
       "Stepped-coupon bond payment frequency cannot be OtherFrequency"},
      {"no coupons", [](Builder& b) { b.with_coupons({}); },
       "Stepped-coupon bond requires at least one coupon definition"},
      {"no percentages", [](Builder& b) { b.with_notional_percentages({}); },
       "Stepped-coupon bond requires at least one notional percentage"},
      {"too many coupons",
       [](Builder& b) {
         // Ending in 2027 leaves two annual periods for three templates. A list may be shorter
         // than the number of periods, since its last entry repeats, but not longer.
         b.with_maturity_date(d(2027, 3, 15)).with_coupons({fixed_template(0.01), fixed_template(0.02), fixed_template(0.03)});
       },
       "Coupon list has 3 entries but the bond has only 2 payment periods"},
      {"too many percentages",
       [](Builder& b) { b.with_maturity_date(d(2026, 3, 15)).with_notional_percentages({1.0, 0.5}); },
       "Notional-percentage list has 2 entries but the bond has only 1 payment periods"},
      {"first not one", [](Builder& b) { b.with_notional_percentages({0.999}); },
       "The first outstanding-notional percentage must be 1.0"},
      {"first NaN", [&](Builder& b) { b.with_notional_percentages({nan}); },
       "The first outstanding-notional percentage must be 1.0"},
      {"increasing", [](Builder& b) { b.with_notional_percentages({1.0, 0.5, 0.75}); },
       "Outstanding-notional percentages must be non-increasing"},
      {"zero later", [](Builder& b) { b.with_notional_percentages({1.0, 0.0}); },
       "Invalid coupon notional or accrual period"},
      {"zero units", [](Builder& b) { b.with_units(0.0); }, "Stepped-coupon bond units must be finite and positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh builder, because build() consumes it and a spoiled setting must not
    // carry over into the next case.
    Builder b = four_years({fixed_template(0.04)}, {1.0});
    c.set(b);
    expect_error(std::move(b).build(), utils::ErrorKind::InvalidValue, c.message);
  }
  // The first percentage is compared with a tolerance: a value 5e-13 below one is accepted, while
  // 0.999 in the table above is refused.
  Builder near_one = four_years({fixed_template(0.04)}, {0.9999999999995});
  EXPECT_TRUE(std::move(near_one).build().has_value());
}

// The leg reports a forward index when its floating templates, with or without option features,
// all name the same one; fixed templates do not count. Two different indices still build a valid
// bond, but the leg then reports none, just as it does when every template is fixed.
TEST(SteppedCouponBond, ForwardIndexOnlyWhenTheFloatingTemplatesShareOne) {
  const MarketIndex e6 = MarketIndex::Kind::EURIBOR6m;
  const MarketIndex e3 = MarketIndex::Kind::EURIBOR3m;
  struct Case {
    std::vector<CashflowType<double>> coupons;
    std::optional<MarketIndex> expected;
  };
  const std::vector<Case> cases = {
      {{floating_template(e6, 0.01), fixed_template(0.03), floating_template(e6, 0.02)}, e6},
      {{floating_template(e6, 0.01), floating_template(e3, 0.01)}, std::nullopt},
      {{floating_template(e6, 0.0), CashflowType<double>::floating(e6, 0.001, 0.0, 0.05)}, e6},
      {{fixed_template(0.03), fixed_template(0.04)}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto bond = four_years(c.coupons, {1.0}).build();
    ASSERT_TRUE(bond.has_value()) << bond.error().to_string();
    EXPECT_EQ(bond->leg().forward_index(), c.expected);
  }
  // A capped template stays capped in every period it covers, on the outstanding notional.
  const auto capped = four_years({floating_template(e6, 0.0), CashflowType<double>::floating(e6, 0.001, 0.0, 0.05)},
                                 {1.0, 0.5})
                          .build();
  ASSERT_TRUE(capped.has_value()) << capped.error().to_string();
  const auto embedded = all_of<OptionEmbeddedCoupon<double>>(capped->leg());
  // The plain floating template covers the first year. The capped one is last in the list, so it
  // repeats for the other three periods, and these are also the periods in which half the notional
  // is outstanding.
  ASSERT_EQ(embedded.size(), 3u);
  for (const auto* c : embedded) {
    EXPECT_EQ(c->notional, 5e5);
    EXPECT_EQ(c->spread, 0.001);
    EXPECT_EQ(c->market_index, e6);
  }
  EXPECT_EQ(embedded.front()->start_accrual_date, d(2026, 3, 15));
}

TEST(SteppedCouponBond, CallWindows) {
  // An entry without an end is a one-day window: the message for the start-day case below prints
  // the same date on both sides of "through".
  const auto entry = [](Date start, std::optional<Date> end, double strike = 100.0) {
    return CallScheduleEntry{start, end, strike};
  };
  const std::string window = "Bond call window {} through {} must follow start 2025-03-15 and precede final payment 2029-03-15";
  struct Case {
    const char* name;
    std::vector<CallScheduleEntry> calls;
    std::string message;  // empty: builds
  };
  // Both bond dates are excluded: a window must open after 2025-03-15 and end before 2029-03-15.
  // Windows include both of their end days, so two that share 2026-03-01 overlap, while one ending
  // on 28 February and one starting on 1 March do not. In the sorting case the two windows sharing
  // 2027-03-01 are first and third in the list, and become neighbours once ordered by start date.
  const std::vector<Case> cases = {
      {"on the start day", {entry(d(2025, 3, 15), std::nullopt)},
       "Bond call window 2025-03-15 through 2025-03-15 must follow start 2025-03-15 and precede final payment "
       "2029-03-15"},
      {"the day after", {entry(d(2025, 3, 16), std::nullopt)}, ""},
      {"ending on the final payment", {entry(d(2028, 3, 15), d(2029, 3, 15))},
       "Bond call window 2028-03-15 through 2029-03-15 must follow start 2025-03-15 and precede final payment "
       "2029-03-15"},
      {"touching windows", {entry(d(2026, 1, 1), d(2026, 3, 1)), entry(d(2026, 3, 1), d(2026, 6, 1))},
       "Bond call schedule contains overlapping inclusive windows"},
      {"adjacent windows", {entry(d(2026, 1, 1), d(2026, 2, 28)), entry(d(2026, 3, 1), d(2026, 6, 1))}, ""},
      {"overlap found after sorting",
       {entry(d(2027, 3, 1), d(2027, 6, 1)), entry(d(2026, 3, 1), std::nullopt), entry(d(2027, 1, 1), d(2027, 3, 1))},
       "Bond call schedule contains overlapping inclusive windows"},
      {"zero strike", {entry(d(2026, 3, 1), std::nullopt, 0.0)}, "Bond call strike must be finite and positive, got 0"},
      {"negative strike", {entry(d(2026, 3, 1), std::nullopt, -101.5)},
       "Bond call strike must be finite and positive, got -101.5"},
      {"NaN strike", {entry(d(2026, 3, 1), std::nullopt, std::numeric_limits<double>::quiet_NaN())},
       "Bond call strike must be finite and positive, got NaN"},
      {"infinite strike", {entry(d(2026, 3, 1), std::nullopt, std::numeric_limits<double>::infinity())},
       "Bond call strike must be finite and positive, got inf"},
      {"end before start, bad strike too", {entry(d(2026, 3, 1), d(2026, 2, 1), -1.0)},
       "Bond call window end date must not precede its start date"},
  };
  // An empty message marks a case that must build. The last case is wrong in two ways and gets the
  // message about its dates, so date order within a window is checked before the strike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = four_years({fixed_template(0.04)}, {1.0});
    b.with_call_schedule(c.calls);
    const auto bond = std::move(b).build();
    if (c.message.empty()) {
      EXPECT_TRUE(bond.has_value()) << bond.error().to_string();
    } else {
      expect_error(bond, utils::ErrorKind::InvalidValue, c.message);
    }
  }
  Builder b = four_years({fixed_template(0.04)}, {1.0});
  // The entries are given as 2028, 2026, 2027. The bond must hold them by start date, which puts
  // the strikes in the order 102, 101, 100.
  b.with_call_schedule({entry(d(2028, 3, 15), std::nullopt, 100.0), entry(d(2026, 3, 15), d(2026, 4, 15), 102.0),
                        entry(d(2027, 3, 15), std::nullopt, 101.0)});
  const auto bond = std::move(b).build();
  ASSERT_TRUE(bond.has_value());
  std::vector<double> strikes;
  for (const auto& call : bond->call_schedule()) strikes.push_back(call.strike);
  EXPECT_EQ(strikes, (std::vector<double>{102.0, 101.0, 100.0}));
}

TEST(SteppedCouponBond, TradeRefusesYieldMeasures) {
  const auto bond = four_years({fixed_template(0.04)}, {1.0}).build();
  ASSERT_TRUE(bond.has_value());
  // The trade can be constructed and takes its identifier from the bond. Asking for a yield
  // convention is what fails, and it does so with an error value that points the caller to the
  // measures that remain available.
  const SteppedCouponBondTrade<double> trade(
      *bond, BondPosition{BondPricingAnchor::oas(0.0), 1e6, d(2025, 3, 10), std::nullopt, core::Side::LongReceive,
                          std::nullopt});
  EXPECT_EQ(trade.identifier(), "STEP1");
  expect_error(trade.yield_rate_definition(), utils::ErrorKind::InvalidValue,
               "Yield-to-maturity and modified duration are not defined for SteppedCouponBond; use price, OAS, and "
               "sensitivities");
}

// Calls the check directly, without a bond, so the number of periods plays no part. The range is
// tested before the ordering: {1.0, 1.2} also increases, yet it gets the range message. Equal
// neighbours pass, because the rule is non-increasing rather than strictly decreasing.
TEST(NotionalPercentages, Validate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> percentages;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "Stepped-coupon bond requires at least one notional percentage"},
      {{1.0, 1.2}, "Outstanding-notional percentages must be in (0, 1], got 1.2"},
      {{1.0, 0.5, nan}, "Outstanding-notional percentages must be in (0, 1], got NaN"},
      {{1.0, -0.5}, "Outstanding-notional percentages must be in (0, 1], got -0.5"},
      {{0.9}, "The first outstanding-notional percentage must be 1.0"},
      {{1.0, 0.4, 0.6}, "Outstanding-notional percentages must be non-increasing"},
      {{1.0, 0.5, 0.5}, ""},
  };
  for (const Case& c : cases) {
    const auto checked = validate_notional_percentages(c.percentages);
    if (c.message.empty()) {
      EXPECT_TRUE(checked.has_value());
    } else {
      expect_error(checked, utils::ErrorKind::InvalidValue, c.message);
    }
  }
  // repeat_last fits a list to a length by padding with the last value or by cutting the surplus.
  // Since it does not refuse a list that is too long, the builder needs its own count check to
  // keep extra entries from being dropped silently. An empty list has no value to repeat and is an
  // error even so.
  EXPECT_EQ(*repeat_last(std::vector<int>{1, 2}, 4), (std::vector<int>{1, 2, 2, 2}));
  EXPECT_EQ(*repeat_last(std::vector<int>{1, 2, 3}, 2), (std::vector<int>{1, 2}));
  expect_error(repeat_last(std::vector<int>{}, 2), utils::ErrorKind::InvalidValue, "Schedule list cannot be empty");
}

TEST(CallScheduleEntry, Record) {
  using utils::record::from_json_text;
  // The "date" key is a short form for a one-day window: it fills the start date and leaves the
  // end empty, and window_end() then falls back to the start.
  const auto one_day = from_json_text<CallScheduleEntry>(R"({"date": "2026-03-16", "strike": 100})");
  ASSERT_TRUE(one_day.has_value()) << one_day.error().message;
  EXPECT_EQ(*one_day, (CallScheduleEntry{d(2026, 3, 16), std::nullopt, 100.0}));
  EXPECT_EQ(one_day->window_end(), d(2026, 3, 16));
  const auto window =
      from_json_text<CallScheduleEntry>(R"({"start_date": "2026-03-16", "end_date": "2026-04-16", "strike": 101.5})");
  ASSERT_TRUE(window.has_value());
  EXPECT_EQ(window->end_date, d(2026, 4, 16));
  // An explicit null is read the same way as a missing end date, which matters because the writer
  // below emits null.
  const auto null_end = from_json_text<CallScheduleEntry>(R"({"start_date": "2026-03-16", "end_date": null, "strike": 1})");
  ASSERT_TRUE(null_end.has_value());
  EXPECT_FALSE(null_end->end_date.has_value());

  struct Bad {
    const char* text;
    const char* message_start;
  };
  // "date" and "start_date" fill the same field, so giving both is a duplicate even though the
  // keys differ. The strike and one of the two date keys are mandatory, and unknown keys are
  // refused rather than ignored.
  for (const Bad& bad : std::vector<Bad>{
           {R"({"date": "2026-03-16", "start_date": "2026-03-17", "strike": 1})", "duplicate field"},
           {R"({"date": "2026-03-16", "strike": 1, "notice": 5})", "unknown field"},
           {R"({"strike": 1})", "missing field"},
           {R"({"date": "2026-03-16"})", "missing field"},
       }) {
    const auto read = from_json_text<CallScheduleEntry>(bad.text);
    ASSERT_FALSE(read.has_value()) << bad.text;
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test and leaves the rest of the message free to change.
    EXPECT_EQ(read.error().message.rfind(bad.message_start, 0), 0u) << read.error().message;
  }
  // The writer uses the "start_date" key even for a one-day entry, so text read through the short
  // form is not written back in that form.
  EXPECT_EQ(utils::record::to_json_text(CallScheduleEntry{d(2026, 3, 16), std::nullopt, 100.0}),
            R"({"start_date":"2026-03-16","end_date":null,"strike":100.0})");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
