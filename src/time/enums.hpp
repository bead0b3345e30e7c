// The small enumerations of market conventions: time units, weekdays,
// frequencies, business-day conventions and schedule generation rules, with
// their names as the text and record forms use them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::time {

// Runs from the shortest unit to the longest, and Period's ordering relies on it: periods of equal
// length compare by these values.
enum class TimeUnit : std::uint8_t { Days = 0, Weeks = 1, Months = 2, Years = 3 };

// Counts from 1, while weekday_from_days counts from 0, both starting at Sunday: a Thursday is 4
// there and 5 here.
enum class Weekday : std::uint8_t {
  Sunday = 1,
  Monday = 2,
  Tuesday = 3,
  Wednesday = 4,
  Thursday = 5,
  Friday = 6,
  Saturday = 7,
};

// The value is the number of periods per year (compounding divides by it).
enum class Frequency : std::int16_t {
  // Negative, so not a count to divide by; schedules give it a zero-length tenor in days.
  NoFrequency = -1,
  // Dividing by this value must be ruled out first. Schedules give it a zero-length tenor in
  // years, which leaves just the two end dates.
  Once = 0,
  Annual = 1,
  Semiannual = 2,
  // Periods of four months, three to the year (12 / 3 = 4).
  EveryFourthMonth = 3,
  Quarterly = 4,
  // Every two months (12 / 6 = 2), not twice a month.
  Bimonthly = 6,
  Monthly = 12,
  // Periods of four weeks, 52 / 4 = 13 to the year, so one more than Monthly has.
  EveryFourthWeek = 13,
  Biweekly = 26,
  Weekly = 52,
  Daily = 365,
  // A marker rather than a count. It has no tenor, so MakeSchedule::with_frequency abandons on it,
  // and the bound on a schedule's dates assumes a tenor of one day instead.
  OtherFrequency = 999,
};

// Schedules take Unadjusted for a convention that was not given, and then leave the date at that
// end where generation put it.
enum class BusinessDayConvention : std::uint8_t {
  Following = 0,
  ModifiedFollowing = 1,
  Preceding = 2,
  ModifiedPreceding = 3,
  Unadjusted = 4,
  HalfMonthModifiedFollowing = 5,
  Nearest = 6,
};

// Backward steps from the termination date towards the effective date, Zero keeps just those two,
// and the other rules step forward. Schedules default to Backward, but a zero-length tenor forces
// Zero whatever rule was set.
enum class DateGenerationRule : std::uint8_t {
  Backward = 0,
  Forward = 1,
  Zero = 2,
  ThirdWednesday = 3,
  ThirdWednesdayInclusive = 4,
  Twentieth = 5,
  // Moves the first twentieth on to March, June, September or December, where Twentieth accepts
  // any month: from 5 April it starts at 20 June, not 20 April.
  TwentiethIMM = 6,
  // Picks quarter months as TwentiethIMM does, but a first twentieth less than 30 days after the
  // effective date is passed over for the following one.
  OldCDS = 7,
  // This rule and CDS2015 begin at the quarter twentieth on or before the effective date, not at
  // the effective date itself.
  CDS = 8,
  CDS2015 = 9,
};

// Every member in declaration order beside its name, which is also the debug text.
inline constexpr auto time_unit_table = utils::enum_table<TimeUnit>({
    {TimeUnit::Days, "Days"}, {TimeUnit::Weeks, "Weeks"}, {TimeUnit::Months, "Months"}, {TimeUnit::Years, "Years"}});
// A row's position is one less than the member's value: Sunday is at 0 with value 1.
inline constexpr auto weekday_table = utils::enum_table<Weekday>({
    {Weekday::Sunday, "Sunday"}, {Weekday::Monday, "Monday"}, {Weekday::Tuesday, "Tuesday"},
    {Weekday::Wednesday, "Wednesday"}, {Weekday::Thursday, "Thursday"}, {Weekday::Friday, "Friday"},
    {Weekday::Saturday, "Saturday"}});
// Values have gaps, so a position is not a value: Monthly is 12 but stands at position 7. Records
// are read and written through these names, so renaming one changes the record form.
inline constexpr auto frequency_table = utils::enum_table<Frequency>({
    {Frequency::NoFrequency, "NoFrequency"}, {Frequency::Once, "Once"}, {Frequency::Annual, "Annual"},
    {Frequency::Semiannual, "Semiannual"}, {Frequency::EveryFourthMonth, "EveryFourthMonth"},
    {Frequency::Quarterly, "Quarterly"}, {Frequency::Bimonthly, "Bimonthly"}, {Frequency::Monthly, "Monthly"},
    {Frequency::EveryFourthWeek, "EveryFourthWeek"}, {Frequency::Biweekly, "Biweekly"}, {Frequency::Weekly, "Weekly"},
    {Frequency::Daily, "Daily"}, {Frequency::OtherFrequency, "OtherFrequency"}});
// These names are also what records hold for a convention.
inline constexpr auto business_day_convention_table = utils::enum_table<BusinessDayConvention>({
    {BusinessDayConvention::Following, "Following"}, {BusinessDayConvention::ModifiedFollowing, "ModifiedFollowing"},
    {BusinessDayConvention::Preceding, "Preceding"}, {BusinessDayConvention::ModifiedPreceding, "ModifiedPreceding"},
    {BusinessDayConvention::Unadjusted, "Unadjusted"},
    {BusinessDayConvention::HalfMonthModifiedFollowing, "HalfMonthModifiedFollowing"},
    {BusinessDayConvention::Nearest, "Nearest"}});
inline constexpr auto date_generation_rule_table = utils::enum_table<DateGenerationRule>({
    {DateGenerationRule::Backward, "Backward"}, {DateGenerationRule::Forward, "Forward"},
    {DateGenerationRule::Zero, "Zero"}, {DateGenerationRule::ThirdWednesday, "ThirdWednesday"},
    {DateGenerationRule::ThirdWednesdayInclusive, "ThirdWednesdayInclusive"},
    {DateGenerationRule::Twentieth, "Twentieth"}, {DateGenerationRule::TwentiethIMM, "TwentiethIMM"},
    {DateGenerationRule::OldCDS, "OldCDS"}, {DateGenerationRule::CDS, "CDS"},
    {DateGenerationRule::CDS2015, "CDS2015"}});

// The sizes here and below are written out, so a table that gains a member stops compiling until
// its count is updated.
inline constexpr std::array<TimeUnit, 4> all_time_units = time_unit_table.members;
inline constexpr std::array<Weekday, 7> all_weekdays = weekday_table.members;
inline constexpr std::array<Frequency, 13> all_frequencies = frequency_table.members;
inline constexpr std::array<BusinessDayConvention, 7> all_business_day_conventions =
    business_day_convention_table.members;
inline constexpr std::array<DateGenerationRule, 10> all_date_generation_rules =
    date_generation_rule_table.members;
// Names run parallel to the member arrays above: the same index gives a member and its name.
inline constexpr std::array<std::string_view, 4> time_unit_names = time_unit_table.names;
inline constexpr std::array<std::string_view, 7> weekday_names = weekday_table.names;
inline constexpr std::array<std::string_view, 13> frequency_names = frequency_table.names;
inline constexpr std::array<std::string_view, 7> business_day_convention_names = business_day_convention_table.names;
inline constexpr std::array<std::string_view, 10> date_generation_rule_names = date_generation_rule_table.names;

// The member's name ("Months", "Friday", "Quarterly", ...).
[[nodiscard]] std::string_view name(TimeUnit unit);
[[nodiscard]] std::string_view name(Weekday weekday);
[[nodiscard]] std::string_view name(Frequency frequency);
[[nodiscard]] std::string_view name(BusinessDayConvention convention);
[[nodiscard]] std::string_view name(DateGenerationRule rule);

// The unit's letter in period text: D, W, M, Y.
[[nodiscard]] char unit_letter(TimeUnit unit);

// Exact, case-sensitive, untrimmed name matches; a miss is InvalidValue.
[[nodiscard]] utils::Result<Frequency> frequency_from_str(std::string_view text);
[[nodiscard]] utils::Result<BusinessDayConvention> business_day_convention_try_from(std::string_view text);
[[nodiscard]] utils::Result<DateGenerationRule> date_generation_rule_try_from(std::string_view text);

}  // namespace jorvane::time

namespace jorvane::utils::record {

// Unlike the two specializations after it, this one also reads, matching the text against
// frequency_table.
template <>
struct Record<time::Frequency> {
  static ReadResult<time::Frequency> read(const Input& in);
  static json::Value write(const time::Frequency& value);
};

// Written only.
template <>
struct Record<time::BusinessDayConvention> {
  static json::Value write(const time::BusinessDayConvention& value);
};

template <>
struct Record<time::DateGenerationRule> {
  static json::Value write(const time::DateGenerationRule& value);
};

}  // namespace jorvane::utils::record
