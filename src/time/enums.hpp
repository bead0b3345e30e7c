// The small enumerations of market conventions: time units, weekdays,
// frequencies, business-day conventions and schedule generation rules, with
// their names as the text and record forms use them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::time {

enum class TimeUnit : std::uint8_t { Days = 0, Weeks = 1, Months = 2, Years = 3 };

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
  NoFrequency = -1,
  Once = 0,
  Annual = 1,
  Semiannual = 2,
  EveryFourthMonth = 3,
  Quarterly = 4,
  Bimonthly = 6,
  Monthly = 12,
  EveryFourthWeek = 13,
  Biweekly = 26,
  Weekly = 52,
  Daily = 365,
  OtherFrequency = 999,
};

enum class BusinessDayConvention : std::uint8_t {
  Following = 0,
  ModifiedFollowing = 1,
  Preceding = 2,
  ModifiedPreceding = 3,
  Unadjusted = 4,
  HalfMonthModifiedFollowing = 5,
  Nearest = 6,
};

enum class DateGenerationRule : std::uint8_t {
  Backward = 0,
  Forward = 1,
  Zero = 2,
  ThirdWednesday = 3,
  ThirdWednesdayInclusive = 4,
  Twentieth = 5,
  TwentiethIMM = 6,
  OldCDS = 7,
  CDS = 8,
  CDS2015 = 9,
};

// Every member in declaration order.
inline constexpr std::array<TimeUnit, 4> all_time_units{TimeUnit::Days, TimeUnit::Weeks, TimeUnit::Months,
                                                        TimeUnit::Years};
inline constexpr std::array<Weekday, 7> all_weekdays{Weekday::Sunday,   Weekday::Monday, Weekday::Tuesday,
                                                     Weekday::Wednesday, Weekday::Thursday, Weekday::Friday,
                                                     Weekday::Saturday};
inline constexpr std::array<Frequency, 13> all_frequencies{
    Frequency::NoFrequency,     Frequency::Once,      Frequency::Annual,         Frequency::Semiannual,
    Frequency::EveryFourthMonth, Frequency::Quarterly, Frequency::Bimonthly,      Frequency::Monthly,
    Frequency::EveryFourthWeek, Frequency::Biweekly,  Frequency::Weekly,         Frequency::Daily,
    Frequency::OtherFrequency};
inline constexpr std::array<BusinessDayConvention, 7> all_business_day_conventions{
    BusinessDayConvention::Following,         BusinessDayConvention::ModifiedFollowing,
    BusinessDayConvention::Preceding,         BusinessDayConvention::ModifiedPreceding,
    BusinessDayConvention::Unadjusted,        BusinessDayConvention::HalfMonthModifiedFollowing,
    BusinessDayConvention::Nearest};
inline constexpr std::array<DateGenerationRule, 10> all_date_generation_rules{
    DateGenerationRule::Backward,       DateGenerationRule::Forward,
    DateGenerationRule::Zero,           DateGenerationRule::ThirdWednesday,
    DateGenerationRule::ThirdWednesdayInclusive, DateGenerationRule::Twentieth,
    DateGenerationRule::TwentiethIMM,   DateGenerationRule::OldCDS,
    DateGenerationRule::CDS,            DateGenerationRule::CDS2015};

// Member names in declaration order, which are also the debug texts.
inline constexpr std::array<std::string_view, 4> time_unit_names{"Days", "Weeks", "Months", "Years"};
inline constexpr std::array<std::string_view, 7> weekday_names{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                               "Thursday", "Friday", "Saturday"};
inline constexpr std::array<std::string_view, 13> frequency_names{
    "NoFrequency", "Once",           "Annual",   "Semiannual", "EveryFourthMonth", "Quarterly",     "Bimonthly",
    "Monthly",     "EveryFourthWeek", "Biweekly", "Weekly",     "Daily",            "OtherFrequency"};
inline constexpr std::array<std::string_view, 7> business_day_convention_names{
    "Following",  "ModifiedFollowing",          "Preceding", "ModifiedPreceding",
    "Unadjusted", "HalfMonthModifiedFollowing", "Nearest"};
inline constexpr std::array<std::string_view, 10> date_generation_rule_names{
    "Backward",  "Forward",      "Zero",   "ThirdWednesday", "ThirdWednesdayInclusive",
    "Twentieth", "TwentiethIMM", "OldCDS", "CDS",            "CDS2015"};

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
