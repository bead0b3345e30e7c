/*
 * Checks how the conventions of an overnight swap are filled in, first from the index and then
 * from a list of optional quote texts. Most tests go through one helper that takes an index's
 * defaults and lays the texts over them, so an expectation sees either a default left in place or
 * a text parsed. A text's meaning comes from its position alone, counted from 1 to 23, which is
 * why a second helper pads with empty texts. Failures are compared by full message, except for
 * malformed dates, where the error kind is enough.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "instruments/rates/oisconventions.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane;
using instruments::OisConventions;
using instruments::OisPillarDate;
using indices::MarketIndex;

// Field n set to `text`, all fields before it left empty.
std::vector<std::string_view> at_field(std::size_t n, std::string_view text) {
  // Fields count from 1, so n must be at least 1: n - 1 is unsigned and would wrap round at 0.
  // at_field(3, "-1") gives {"", "", "-1"}, a list that ends at the field under test.
  std::vector<std::string_view> fields(n - 1, "");
  fields.push_back(text);
  return fields;
}

utils::Result<OisConventions> with(std::vector<std::string_view> fields,
                                   MarketIndex index = MarketIndex::Kind::SOFR) {
  return OisConventions::for_index(index).with_quote_fields(fields);
}

TEST(OisConventions, IndexDefaults) {
  struct Case {
    MarketIndex::Kind index;
    int settlement;
    int payment;
  };
  // SOFR pays two business days late while ESTR and TONAR settle just as late but pay with no lag,
  // so the two lags need separate columns. EURIBOR3m is a term index and still gets defaults here;
  // the index is not refused at this stage.
  for (const Case c : {Case{MarketIndex::Kind::SOFR, 2, 2}, Case{MarketIndex::Kind::SOFRCompounded, 2, 2},
                       Case{MarketIndex::Kind::SONIA, 0, 0}, Case{MarketIndex::Kind::CORRA, 1, 0},
                       Case{MarketIndex::Kind::ESTR, 2, 0}, Case{MarketIndex::Kind::TONAR, 2, 0},
                       Case{MarketIndex::Kind::EURIBOR3m, 2, 0}}) {
    const OisConventions d = OisConventions::for_index(c.index);
    EXPECT_EQ(d.settlement_lag, c.settlement) << indices::kind_name(c.index);
    EXPECT_EQ(d.payment_lag, c.payment) << indices::kind_name(c.index);
    EXPECT_EQ(d.fixed_leg_frequency, time::Frequency::Annual);
    EXPECT_EQ(d.floating_leg_frequency, time::Frequency::Annual);
    EXPECT_EQ(d.business_day_convention, time::BusinessDayConvention::ModifiedFollowing);
    EXPECT_EQ(d.payment_convention, time::BusinessDayConvention::Following);
    EXPECT_EQ(d.date_generation_rule, time::DateGenerationRule::Backward);
    EXPECT_EQ(d.overnight, instruments::OvernightConventions{});
    EXPECT_EQ(d.pillar_date, OisPillarDate{});
    // These settings are optionals that must start out empty, so that "not given" stays distinct
    // from a chosen value. The flag end_of_month is tested for presence here, not for being false.
    EXPECT_FALSE(d.fixed_leg_day_counter || d.settlement_calendar || d.termination_date_convention ||
                 d.end_of_month || d.forward_start || d.first_date || d.next_to_last_date);
  }
}

TEST(OisConventions, EveryFieldIsRead) {
  // The order of the texts is the contract: the first sets the fixed leg frequency, the third the
  // settlement lag, the last the pillar date. Fields 6 to 9 name four different calendars, so two
  // calendar fields read in swapped order would show up below.
  const std::vector<std::string_view> all = {
      "Quarterly", "Semiannual", "+1", "-0", "Actual365", "TARGET", "WeekendsOnly", "NullCalendar",
      "UnitedStates(Sofr)", "Following", "Preceding", "ModifiedFollowing", "Forward", "true", "1Y6M", "2030-01-15",
      "2034-07-15", "Simple", "3", "+5", "true", "false", "CustomDate(2030-06-15)"};
  const auto r = with(all);
  ASSERT_TRUE(r) << r.error().to_string();
  const OisConventions& c = *r;
  EXPECT_EQ(c.fixed_leg_frequency, time::Frequency::Quarterly);
  EXPECT_EQ(c.floating_leg_frequency, time::Frequency::Semiannual);
  EXPECT_EQ(c.settlement_lag, 1);
  // The text was "-0": a minus sign is accepted when the value is zero. SOFR's default lag is 2,
  // so the 0 must have come from the text.
  EXPECT_EQ(c.payment_lag, 0);
  EXPECT_EQ(c.fixed_leg_day_counter, time::DayCounter::Actual365);
  EXPECT_EQ(c.settlement_calendar->impl_name(), "TARGET");
  EXPECT_EQ(c.fixed_leg_calendar->impl_name(), "WeekendsOnly");
  EXPECT_EQ(c.floating_leg_calendar->impl_name(), "NullCalendar");
  EXPECT_EQ(c.payment_calendar->impl_name(), "UnitedStates(Sofr)");
  EXPECT_EQ(c.business_day_convention, time::BusinessDayConvention::Following);
  EXPECT_EQ(c.termination_date_convention, time::BusinessDayConvention::Preceding);
  EXPECT_EQ(c.payment_convention, time::BusinessDayConvention::ModifiedFollowing);
  EXPECT_EQ(c.date_generation_rule, time::DateGenerationRule::Forward);
  EXPECT_EQ(c.end_of_month, true);
  // "1Y6M" is held as one period in months, 12 + 6 = 18.
  EXPECT_EQ(c.forward_start, (time::Period{18, time::TimeUnit::Months}));
  EXPECT_EQ(c.first_date, time::Date(2030, 1, 15));
  EXPECT_EQ(c.next_to_last_date, time::Date(2034, 7, 15));
  EXPECT_EQ(c.overnight.averaging, instruments::OvernightAveraging::Simple);
  EXPECT_EQ(c.overnight.lookback, 3);
  EXPECT_EQ(c.overnight.lockout, 5u);
  EXPECT_TRUE(c.overnight.observation_shift);
  EXPECT_FALSE(c.overnight.include_spread);
  EXPECT_EQ(c.pillar_date, (OisPillarDate{OisPillarDate::Kind::CustomDate, time::Date(2030, 6, 15)}));
  EXPECT_EQ(with(at_field(23, "MaturityDate"))->pillar_date.kind, OisPillarDate::Kind::MaturityDate);
}

TEST(OisConventions, EmptyFieldsKeepTheirPosition) {
  // The list stops after field 3 of 23, so trailing fields may be left out altogether. SONIA's
  // default lags are both 0, hence the 1 comes from the text and the payment lag of 0 from the
  // index.
  const auto r = with({"", "", "1"}, MarketIndex::Kind::SONIA);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->settlement_lag, 1);
  EXPECT_EQ(r->payment_lag, 0);
  EXPECT_EQ(r->fixed_leg_frequency, time::Frequency::Annual);
  EXPECT_TRUE(with(std::vector<std::string_view>(23, "")));
  // The limit is on the number of fields, not on their content: 24 empty texts set nothing and are
  // still refused.
  const auto too_many = with(std::vector<std::string_view>(24, ""));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().to_string(), "Invalid value error: OIS identifier has more than 23 optional fields");
}

TEST(OisConventions, BadTextsFailWithTheirFieldsMessage) {
  struct Case {
    std::size_t field;
    std::string_view text;
    std::string message;
  };
  // Counts, flags, averaging and the pillar date report the field number, while frequencies,
  // calendars, day counters and similar texts report their own parser's message. The long numbers
  // sit one past a limit: 2147483648 is 2^31, too large for a 32-bit int, and 18446744073709551616
  // is 2^64. Field 19 shows two spaces because the rejected text itself begins with one.
  const std::vector<Case> table = {
      {3, "-1", "Invalid value error: Invalid OIS optional field 3: -1"},
      {3, "2147483648", "Invalid value error: Invalid OIS optional field 3: 2147483648"},
      {4, "1.5", "Invalid value error: Invalid OIS optional field 4: 1.5"},
      {4, "", ""},  // empty: kept
      {19, " 2", "Invalid value error: Invalid OIS optional field 19:  2"},
      {20, "-5", "Invalid value error: Invalid OIS optional field 20: -5"},
      {20, "18446744073709551616", "Invalid value error: Invalid OIS optional field 20: 18446744073709551616"},
      {14, "True", "Invalid value error: Invalid OIS optional field 14: True"},
      {21, "1", "Invalid value error: Invalid OIS optional field 21: 1"},
      {18, "compound", "Invalid value error: Invalid OIS optional field 18: compound"},
      {1, "quarterly", "Invalid value error: Invalid frequency: quarterly"},
      {5, "Act360", "Invalid value error: Invalid day counter: Act360"},
      {6, "London", "Invalid value error: Invalid calendar: London"},
      {10, "Modified", "Invalid value error: Invalid business day convention: Modified"},
      {13, "backward", "Invalid value error: Invalid date generation rule: backward"},
      {15, "1Q", "Period operation error: Invalid time unit (Q)"},
      {23, "Maturity", "Invalid value error: Invalid OIS optional field 23: Maturity"},
      {23, "CustomDate(2030-06-15", "Invalid value error: Invalid OIS optional field 23: CustomDate(2030-06-15"},
  };
  for (const Case& c : table) {
    const auto r = with(at_field(c.field, c.text));
    // An empty expected message marks a row that must succeed.
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.field;
      continue;
    }
    ASSERT_FALSE(r) << c.field << " " << c.text;
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  // "+2" is a count; dates that do not parse are date-parsing errors.
  EXPECT_EQ(with({"", "", "+2"})->settlement_lag, 2);
  // Both texts have the right shape but name no real day: there is no month 13 and no 30 February.
  for (std::string_view text : {"2030-13-01", "2030-02-30"}) {
    const auto r = with(at_field(16, text));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), utils::ErrorKind::DateParsing) << text;
  }
  // With both parentheses in place the inside is parsed as a date and fails as one. The table's
  // text without the closing parenthesis fails earlier, as an invalid field 23.
  for (std::string_view text : {"CustomDate(2030-13-15)", "CustomDate()"}) {
    const auto r = with(at_field(23, text));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), utils::ErrorKind::DateParsing) << text;
  }
  // A failure after a valid field returns only the failure.
  const auto r = with({"", "", "1", "", "", "", "", "", "", "Sideways"});
  // Field 3 held a valid "1" and field 10 the bad text; the result holds an error and no
  // half-filled conventions.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid value error: Invalid business day convention: Sideways");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
