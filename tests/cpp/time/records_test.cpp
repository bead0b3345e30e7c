/*
 * Pins the JSON form of dates, periods, frequencies, conventions and rules, each of which is
 * written as a plain string. Values go out through record::write or to_json_text and come back
 * through from_json_value or from_json_text, and must equal what was written. Failed reads are
 * compared by full message, which separates a string with bad content from a value of the wrong
 * JSON type.
 */
#include <gtest/gtest.h>

#include <string>

#include "time/date.hpp"
#include "time/enums.hpp"
#include "time/period.hpp"
#include "utils/json.hpp"
#include "utils/record.hpp"

namespace {
namespace JORVANE_THIS_FILE {

using namespace jorvane::time;
namespace json = jorvane::utils::json;
namespace record = jorvane::utils::record;

// The message of a failed read from a JSON value (no positions).
template <class T>
std::string read_error(const json::Value& value) {
  // A successful read returns a fixed phrase, so an input that should be refused but is not shows
  // up as a text mismatch.
  const auto r = record::from_json_value<T>(value);
  if (r) return "read a value";
  return r.error().message;
}

// Dates travel as year-month-day text, also when the year is negative or has more than four
// digits. The null date has no form of its own: it is written as -262143-01-01 and read back as
// the null date.
TEST(TimeRecords, DatesAreIsoText) {
  EXPECT_EQ(record::to_json_text(Date(2024, 3, 5)), "\"2024-03-05\"");
  EXPECT_EQ(record::to_json_text(Date()), "\"-262143-01-01\"");
  // Both ends of the range, a leap day, a negative year and a five-digit year go through the value
  // route and the text route.
  for (const Date d : {Date(2024, 2, 29), Date(), Date::max(), Date(-1, 12, 31), Date(10000, 1, 1)}) {
    EXPECT_EQ(record::from_json_value<Date>(record::write(d)), d) << d.to_string();
    EXPECT_EQ(record::from_json_text<Date>(record::to_json_text(d)), d) << d.to_string();
  }
  // A bad string reports the reason, then the quoted input, then the expected form. The three
  // reasons tried are a month out of range, text after a complete date, and text that ends too
  // early.
  EXPECT_EQ(read_error<Date>(json::Value("2024-13-01")),
            "Date parsing error: input is out of range: '2024-13-01', expected a date string in the format %Y-%m-%d");
  EXPECT_EQ(read_error<Date>(json::Value("2024-03-05x")),
            "Date parsing error: trailing input: '2024-03-05x', expected a date string in the format %Y-%m-%d");
  EXPECT_EQ(read_error<Date>(json::Value("2024-03")),
            "Date parsing error: premature end of input: '2024-03', expected a date string in the format %Y-%m-%d");
  // A number fails on its type before any date parsing, so the message names the integer and
  // carries no parse reason.
  EXPECT_EQ(read_error<Date>(json::Value(20240305)), "invalid type: integer `20240305`, expected a date string in the format %Y-%m-%d");
  const auto text = record::from_json_text<Date>("\"2024-02-30\"");
  ASSERT_FALSE(text);
  // Only the beginning is compared here, as an error from reading text may go on with a position.
  // 30 February is well formed but is no day of the calendar.
  EXPECT_TRUE(text.error().message.starts_with("Date parsing error: input is out of range")) << text.error().message;
  // A vector needs no date-specific code in the test: its elements are read by the same rules as a
  // single date.
  const auto list = record::from_json_text<std::vector<Date>>("[\"2024-01-02\", \"2024-03-04\"]");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<Date>{Date(2024, 1, 2), Date(2024, 3, 4)}));
}

// The unit survives the trip, so 10 years comes back as 10 years and not as 120 months.
TEST(TimeRecords, PeriodsAreTheirDisplayText) {
  for (const Period p : {Period{6, TimeUnit::Months}, Period{-3, TimeUnit::Months}, Period{0, TimeUnit::Days},
                         Period{10, TimeUnit::Years}, Period{2, TimeUnit::Weeks}}) {
    EXPECT_EQ(record::write(p), json::Value(p.to_string()));
    EXPECT_EQ(record::from_json_text<Period>(record::to_json_text(p)), p) << p.to_string();
  }
  // Compound text is accepted but not kept: "1Y6M" is read as 18 months, which would be written as
  // "18M".
  EXPECT_EQ(record::from_json_value<Period>(json::Value("1Y6M")), (Period{18, TimeUnit::Months}));
  // The message of the period parser is passed on, followed by the quoted input and the expected
  // form.
  EXPECT_EQ(read_error<Period>(json::Value("6m")),
            "Period operation error: Invalid time unit (m): '6m', expected a string in the format like 1Y or 1Y6M");
  EXPECT_EQ(read_error<Period>(json::Value(6)), "invalid type: integer `6`, expected a string in the format like 1Y or 1Y6M");
}

// Frequencies are stored by name and not by number, so the file form does not depend on the enum
// values.
TEST(TimeRecords, FrequenciesByName) {
  for (const Frequency f : all_frequencies) {
    EXPECT_EQ(record::write(f), json::Value(name(f)));
    EXPECT_EQ(record::from_json_text<Frequency>(record::to_json_text(f)), f) << name(f);
    EXPECT_EQ(record::from_json_value<Frequency>(record::write(f)), f) << name(f);
  }
  // Names are matched with their exact case, and the error lists the accepted names in the order
  // of all_frequencies; adding a frequency changes this text.
  EXPECT_EQ(read_error<Frequency>(json::Value("quarterly")),
            "unknown variant `quarterly`, expected one of `NoFrequency`, `Once`, `Annual`, `Semiannual`, "
            "`EveryFourthMonth`, `Quarterly`, `Bimonthly`, `Monthly`, `EveryFourthWeek`, `Biweekly`, `Weekly`, "
            "`Daily`, `OtherFrequency`");
}

// Covers writing only. The loops compare against name(), and the two literals below them fix the
// actual text, which a renamed member would change.
TEST(TimeRecords, ConventionsAndRulesAreWrittenByName) {
  for (const auto c : all_business_day_conventions) EXPECT_EQ(record::write(c), json::Value(name(c)));
  for (const auto r : all_date_generation_rules) EXPECT_EQ(record::write(r), json::Value(name(r)));
  EXPECT_EQ(record::to_json_text(BusinessDayConvention::ModifiedFollowing), "\"ModifiedFollowing\"");
  EXPECT_EQ(record::to_json_text(DateGenerationRule::Backward), "\"Backward\"");
}

}  // namespace JORVANE_THIS_FILE
}  // namespace
