/*
 * Pins how a credit default swap is validated, what it reports and which premium dates it
 * generates. The tests start from one shared set of valid terms, change some fields and pass the
 * result to the swap's factory, which returns either a swap or an error. Tests that read a swap's
 * details assert first that there is one, so a refusal stops them there. The expected quarterly
 * dates come from a small local generator, so they are worked out apart from the schedule under
 * test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "instruments/credit/creditdefaultswap.hpp"
#include "instruments/product_testing.hpp"

namespace jorvane::instruments::testing {
namespace {
namespace JORVANE_THIS_FILE {

using currencies::Currency;
using indices::MarketIndex;
using time::Frequency;

// Terms that are valid as they stand, so a test sets just the fields it is about. The defaults
// must stay valid together: the refusal cases expect the error caused by their own change, and a
// bad default could be reported in its place.
struct Terms {
  MarketIndex credit = MarketIndex::credit("ACME");
  Date start = d(2025, 3, 20);
  Date maturity = d(2030, 6, 20);
  double spread = 0.01;
  double recovery = 0.4;
  Frequency frequency = Frequency::Quarterly;
  time::DayCounter day_counter = time::DayCounter::Actual360;

  // The identifier, discount index and currency are fixed here and are not fields, which is why
  // DiscountsOnItsOwnIndex expects CDS1, SOFR and USD.
  utils::Result<CreditDefaultSwap> make() const {
    return CreditDefaultSwap::make("CDS1", credit, MarketIndex::Kind::SOFR, Currency::USD, start, maturity, spread,
                                   recovery, frequency, day_counter);
  }
};

// The order shows in the case with two bad inputs: a SOFR credit index together with a recovery of
// 2.0 must give the index message, so the index is checked before the recovery.
TEST(CreditDefaultSwap, ChecksInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(Terms&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"equity index", [](Terms& t) { t.credit = MarketIndex::equity("ACME"); },
       "CDS credit index must be MarketIndex::Credit, got EQ:ACME"},
      {"index before recovery", [](Terms& t) { t.credit = MarketIndex::Kind::SOFR; t.recovery = 2.0; },
       "CDS credit index must be MarketIndex::Credit, got SOFR"},
      {"maturity on start", [](Terms& t) { t.maturity = t.start; }, "CDS maturity date must be after start date"},
      {"maturity before start", [](Terms& t) { t.maturity = d(2024, 1, 1); }, "CDS maturity date must be after start date"},
      {"recovery one", [](Terms& t) { t.recovery = 1.0; }, "CDS recovery must be in [0, 1), got 1"},
      {"negative recovery", [](Terms& t) { t.recovery = -0.25; }, "CDS recovery must be in [0, 1), got -0.25"},
      {"NaN recovery", [&](Terms& t) { t.recovery = nan; }, "CDS recovery must be in [0, 1), got NaN"},
      {"other frequency", [](Terms& t) { t.frequency = Frequency::OtherFrequency; },
       "CDS premium frequency cannot be OtherFrequency"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh terms for each case, so that one case's change cannot carry over into the next.
    Terms terms;
    c.change(terms);
    expect_error(terms.make(), utils::ErrorKind::InvalidValue, c.message);
  }
  // Business252 counts Brazil(Settlement) business days, which it tells up to 2199 only.
  Terms late;
  late.maturity = d(2200, 6, 20);
  late.day_counter = time::DayCounter::Business252;
  const auto refused = late.make();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "counting Business252 days from 2025-03-20 to 2200-06-20: Invalid value error: Brazil(Settlement) cannot "
            "tell whether 2200-01-01 is a business day: its holidays follow Easter, and the Easter table covers 1901 "
            "to 2199");
  // The same 2200 maturity passes under Actual360, which shows that the refusal above came from
  // the day counter and not from the date itself.
  late.day_counter = time::DayCounter::Actual360;
  EXPECT_TRUE(late.make().has_value());
  // The recovery range is closed at zero and open at one: 0.0 and 0.999 pass, while the cases
  // above refuse exactly 1.0.
  for (const double accepted : {0.0, 0.999}) {
    Terms terms;
    terms.recovery = accepted;
    terms.spread = -0.002;  // any spread
    EXPECT_TRUE(terms.make().has_value());
  }
}

TEST(CreditDefaultSwap, DiscountsOnItsOwnIndex) {
  const auto cds = Terms{}.make();
  ASSERT_TRUE(cds.has_value());
  EXPECT_EQ(cds->asset_class(), core::AssetClass::Credit);
  EXPECT_EQ(cds->discount_index(), MarketIndex(MarketIndex::Kind::SOFR));
  EXPECT_EQ(cds->credit_index(), MarketIndex::credit("ACME"));
  EXPECT_EQ(cds->currency(), Currency::USD);
  EXPECT_EQ(cds->identifier(), "CDS1");
}

// The standard quarterly roll dates, the 20th of March, June, September and
// December, listed from `from` to `to`.
std::vector<Date> twentieths(Date from, Date to) {
  // Both ends are included and no calendar is applied. From 2025-03-20 to 2030-06-20 this gives 4
  // dates in 2025, 16 in 2026 to 2029 and 2 in 2030, so 22. 2026-06-20 is a Saturday and stays on
  // the 20th.
  std::vector<Date> out;
  for (int y = from.year(); y <= to.year(); ++y) {
    for (unsigned m : {3u, 6u, 9u, 12u}) {
      const Date t(y, m, 20);
      if (t >= from && t <= to) out.push_back(t);
    }
  }
  return out;
}

TEST(CreditDefaultSwap, PremiumScheduleOnStandardDates) {
  {
    SCOPED_TRACE("five-year contract on roll dates, maturity on a Saturday kept unadjusted");
    const auto cds = Terms{}.make();
    ASSERT_TRUE(cds.has_value());
    const auto schedule = cds->premium_schedule();
    ASSERT_TRUE(schedule.has_value()) << schedule.error().to_string();
    EXPECT_EQ(schedule->dates(), twentieths(d(2025, 3, 20), d(2030, 6, 20)));
    EXPECT_EQ(schedule->dates().size(), 22u);
  }
  {
    SCOPED_TRACE("traded between roll dates: the short stub falls at the start");
    Terms terms;
    terms.start = d(2025, 2, 11);
    const auto cds = terms.make();
    ASSERT_TRUE(cds.has_value());
    // The stub runs from 2025-02-11 to the first roll date, 2025-03-20. The dates after it are the
    // same 22 as in the block above, so 23 are expected.
    std::vector<Date> expected{d(2025, 2, 11)};
    for (const Date t : twentieths(d(2025, 3, 20), d(2030, 6, 20))) expected.push_back(t);
    EXPECT_EQ(cds->premium_schedule()->dates(), expected);
  }
  {
    SCOPED_TRACE("semiannual premium");
    Terms terms;
    // Two and a half years from June 2025 to December 2027 hold five whole half-years, hence six
    // dates and no stub.
    terms.frequency = Frequency::Semiannual;
    terms.start = d(2025, 6, 20);
    terms.maturity = d(2027, 12, 20);
    const auto cds = terms.make();
    ASSERT_TRUE(cds.has_value());
    EXPECT_EQ(cds->premium_schedule()->dates(),
              (std::vector<Date>{d(2025, 6, 20), d(2025, 12, 20), d(2026, 6, 20), d(2026, 12, 20), d(2027, 6, 20),
                                 d(2027, 12, 20)}));
  }
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments::testing
