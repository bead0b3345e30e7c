// Coupons whose dates leave the years their calendars cover: a fixing date,
// an overnight coupon's days and a Business252 accrual fail with an error
// naming the calendar, the day and the Easter table's years.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "indices/marketindex.hpp"
#include "indices/rateindex.hpp"
#include "instruments/cashflows/cashflows_support.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "instruments/cashflows/floatingratecoupon.hpp"
#include "instruments/cashflows/makeleg.hpp"
#include "rates/interestrate.hpp"

namespace jorvane::instruments {
namespace {
namespace JORVANE_THIS_FILE {

using indices::MarketIndex;
using testing::d;
using time::Date;
using time::DayCounter;

std::string uncovered(std::string_view calendar, std::string_view date) {
  return fmt::format(
      "Invalid value error: {} cannot tell whether {} is a business day: its holidays follow Easter, "
      "and the Easter table covers 1901 to 2199",
      calendar, date);
}

template <class T>
std::string error_of(const utils::Result<T>& result) {
  return result ? "no error" : result.error().to_string();
}

TEST(CouponCoverage, ATermFixingDateIsRefusedWhereItsLagWalksOutOfTheTable) {
  struct Case {
    MarketIndex index;
    Date start;
    const char* uncovered;  // empty where the walk stays on covered days
  };
  const Case cases[] = {
      {MarketIndex::Kind::EURIBOR6m, d(2199, 12, 30), ""},
      {MarketIndex::Kind::EURIBOR6m, d(2200, 1, 2), "2200-01-01"},
      {MarketIndex::Kind::EURIBOR6m, d(1901, 1, 2), "1900-12-31"},
      {MarketIndex::Kind::TermSOFR3m, d(2201, 3, 17), "2201-03-16"},
      // TONAR's calendar has no Easter holidays.
      {MarketIndex::Kind::TONAR, d(2250, 3, 17), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index.to_string() + " " + c.start.to_string());
    const indices::RateIndexDetails& details = **c.index.rate_index_details();
    const utils::Result<Date> fixing = term_fixing_date(c.index, c.start);
    if (std::string_view(c.uncovered).empty()) {
      EXPECT_EQ(fixing.value(), details.calendar().advance(c.start, -details.fixing_lag(), time::TimeUnit::Days,
                                                           time::BusinessDayConvention::Unadjusted, false));
    } else {
      EXPECT_EQ(error_of(fixing), uncovered(details.calendar().impl_name(), c.uncovered));
    }
  }
  // Two TARGET days back over Christmas.
  EXPECT_EQ(term_fixing_date(MarketIndex::Kind::EURIBOR6m, d(2199, 12, 30)).value(), d(2199, 12, 24));
}

TEST(CouponCoverage, AnOvernightCouponPastTheTableIsRefused) {
  FloatingRateCoupon<double> coupon(MarketIndex::Kind::SOFR, d(2199, 11, 4), d(2200, 2, 4), d(2200, 2, 4), 1e6, 0.0);
  ASSERT_TRUE(coupon.set_overnight_conventions({}));
  const std::string message = uncovered("UnitedStates(Sofr)", "2200-01-01");
  EXPECT_EQ(error_of(coupon.overnight_fixing_dates(d(2199, 12, 1))), message);
  const auto discount = [](Date) -> utils::Result<double> { return 1.0; };
  const auto no_fixings = [](Date) -> std::optional<double> { return std::nullopt; };
  // Ending past the table, the coupon cannot even tell whether its days telescope.
  EXPECT_EQ(error_of(coupon.overnight_rate(d(2199, 10, 1), discount, no_fixings)),
            uncovered("UnitedStates(Sofr)", "2200-02-04"));
}

TEST(CouponCoverage, ABusiness252AccrualPastTheTableIsRefused) {
  const rates::InterestRate<double> rate(0.05, DayCounter::Business252, rates::Compounding::Simple,
                                         time::Frequency::Annual);
  const std::string message =
      "counting Business252 days from 2199-06-17 to 2200-06-17: " + uncovered("Brazil(Settlement)", "2200-01-01");
  EXPECT_EQ(error_of(fixed_cashflow(rate, d(2199, 6, 17), d(2200, 6, 17), d(2200, 6, 17), 1e6)), message);
  EXPECT_TRUE(fixed_cashflow(rate, d(2199, 6, 17), d(2199, 12, 17), d(2199, 12, 17), 1e6));
  // A coupon template set on a period, as a stepped bond's are.
  const CashflowType<double> fixed_template = *fixed_cashflow(rate, d(2024, 1, 2), d(2024, 7, 2), d(2024, 7, 2), 1.0);
  EXPECT_EQ(error_of(fixed_template.for_period(d(2199, 6, 17), d(2200, 6, 17), d(2200, 6, 17), std::nullopt, 1e6)),
            message);
  // Level payments count every period before any coupon is made.
  const auto leg = MakeLeg<double>()
                       .with_payment_structure(PaymentStructure::EqualPayments)
                       .with_payment_frequency(time::Frequency::Semiannual)
                       .with_side(core::Side::LongReceive)
                       .with_currency(currencies::Currency::USD)
                       .with_start_date(d(2198, 6, 17))
                       .with_end_date(d(2201, 6, 17))
                       .with_notional(1e6)
                       .with_rate_type(RateType::Fixed)
                       .with_rate(rate)
                       .build();
  EXPECT_EQ(error_of(leg), "counting Business252 days from 2198-06-17 to 2201-06-17: " +
                               uncovered("Brazil(Settlement)", "2200-01-01"));
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
}  // namespace jorvane::instruments
