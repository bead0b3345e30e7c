#include "time/calendars/unitedstates.hpp"

#include <array>
#include <span>

#include <fmt/format.h>

#include "time/calendars/businessdaytable.hpp"

namespace jorvane::time {
namespace {

using Market = UnitedStates::Market;

// How a fixed-date holiday that falls on a weekend is observed.
enum class Observance : std::uint8_t {
  SundayToMonday,  // a Saturday holiday is lost
  Both,            // also Saturday to the Friday before
};

using detail::serial_from_civil;

constexpr std::array<std::int32_t, 3> sofr_closings{serial_from_civil(2004, 6, 11), serial_from_civil(2012, 10, 30),
                                                    serial_from_civil(2018, 12, 5)};
constexpr std::array<std::int32_t, 11> nyse_closings{
    serial_from_civil(1994, 4, 27),  serial_from_civil(2001, 9, 11),  serial_from_civil(2001, 9, 12),
    serial_from_civil(2001, 9, 13),  serial_from_civil(2001, 9, 14),  serial_from_civil(2004, 6, 11),
    serial_from_civil(2007, 1, 2),   serial_from_civil(2012, 10, 29), serial_from_civil(2012, 10, 30),
    serial_from_civil(2018, 12, 5),  serial_from_civil(2025, 1, 9)};

// One market's holiday set: which of the rows of `is_holiday` it keeps, and
// how it observes a fixed-date holiday that falls on a weekend.
struct Rules {
  Observance observe;
  bool new_year_on_friday_before;  // Friday 31 December when 1 January is a Saturday
  std::int32_t king_from;          // Martin Luther King's Birthday; 0: not a holiday
  bool good_friday;
  bool juneteenth;
  bool columbus_and_veterans;
  bool washington;
  std::int32_t independence_exact_from;  // from this year 4 July only; 0: never
  std::span<const std::int32_t> closings;
  Observance veterans = Observance::SundayToMonday;  // a weekend Veterans Day (11 November)
  // From this year a Good Friday on 1 to 7 April, the day of the monthly
  // employment report, is traded (with an early close); 0: never.
  std::int32_t report_good_friday_open_from = 0;
};

constexpr Rules sofr_rules{Observance::Both, false, 1983, true, true, true, true, 0, sofr_closings};

// The Sofr rules, but the bond market trades on an employment-report Good Friday.
constexpr Rules government_bond_rules = [] {
  Rules r = sofr_rules;
  r.report_good_friday_open_from = 1996;
  return r;
}();

constexpr Rules rules_of(Market market) {
  switch (market) {
    case Market::Settlement:
      return {Observance::Both, true, 1983, false, true, true, true, 0, {}, Observance::Both};
    case Market::LiborImpact:
      return {Observance::Both, true, 1983, false, true, true, true, 2015, {}, Observance::Both};
    case Market::Nyse:
      return {Observance::Both, false, 1998, true, true, false, true, 0, nyse_closings};
    case Market::Nerc:
      return {Observance::SundayToMonday, false, 0, false, false, false, false, 0, {}};
    case Market::FederalReserve:
      return {Observance::SundayToMonday, false, 1983, false, true, true, true, 0, {}};
    case Market::GovernmentBond:
      return government_bond_rules;
    case Market::Sofr:
      break;
  }
  return sofr_rules;
}

// d/m, or its observed Monday after or (under Both) Friday before.
constexpr bool fixed_holiday(const DayParts& p, std::uint32_t month, std::uint32_t day, Observance observe) {
  if (p.month != month) return false;
  if (p.day == day) return true;
  if (p.weekday == Weekday::Monday && p.day == day + 1) return true;
  return observe == Observance::Both && p.weekday == Weekday::Friday && p.day + 1 == day;
}

constexpr bool monday_in(const DayParts& p, std::uint32_t month, std::uint32_t first, std::uint32_t last) {
  return p.weekday == Weekday::Monday && p.month == month && p.day >= first && p.day <= last;
}

bool is_holiday(Date date, const DayParts& p, const Rules& r) {
  const auto [y, m, d, dd, w] = p;
  // The two January rows come first: they are decided before the Easter table is read.
  if ((d == 1 && m == 1) || (w == Weekday::Monday && d == 2 && m == 1)) return true;
  if (r.new_year_on_friday_before && w == Weekday::Friday && d == 31 && m == 12) return true;
  if (r.king_from != 0 && y >= r.king_from && monday_in(p, 1, 15, 21)) return true;
  if (r.good_friday && dd == time::easter_monday(y) - 3) {
    const bool report_day = m == 4 && d <= 7;
    if (!report_day || r.report_good_friday_open_from == 0 || y < r.report_good_friday_open_from) return true;
  }
  if (r.juneteenth && y >= 2022 && fixed_holiday(p, 6, 19, r.observe)) return true;
  if (monday_in(p, 9, 1, 7)) return true;  // Labor Day
  if (r.columbus_and_veterans) {
    if (y >= 1971 && monday_in(p, 10, 8, 14)) return true;
    if ((y <= 1970 || y >= 1978) ? fixed_holiday(p, 11, 11, r.veterans) : monday_in(p, 10, 22, 28)) return true;
  }
  for (const std::int32_t closing : r.closings) {
    if (date.serial() == closing) return true;
  }
  if (r.washington && (y >= 1971 ? monday_in(p, 2, 15, 21) : fixed_holiday(p, 2, 22, r.observe))) return true;
  if (y >= 1971 ? monday_in(p, 5, 25, 31) : fixed_holiday(p, 5, 30, r.observe)) return true;  // Memorial Day
  const bool exact_independence = r.independence_exact_from != 0 && y >= r.independence_exact_from;
  if (exact_independence ? (m == 7 && d == 4) : fixed_holiday(p, 7, 4, r.observe)) {
    return true;
  }
  if (w == Weekday::Thursday && m == 11 && d >= 22 && d <= 28) return true;  // Thanksgiving
  return fixed_holiday(p, 12, 25, r.observe);                                  // Christmas
}

}  // namespace

bool UnitedStates::impl_is_business_day(Date date) const {
  const DayParts p = day_parts(date);
  if (is_saturday_or_sunday(p.weekday)) return false;
  return !is_holiday(date, p, rules_of(market_));
}

bool UnitedStates::reads_easter_table() const { return rules_of(market_).good_friday; }

std::string UnitedStates::impl_name() const { return fmt::format("UnitedStates({})", name(market_)); }

std::string_view name(UnitedStates::Market market) {
  switch (market) {
    case Market::Settlement: return "Settlement";
    case Market::LiborImpact: return "LiborImpact";
    case Market::Nyse: return "Nyse";
    case Market::GovernmentBond: return "GovernmentBond";
    case Market::Nerc: return "Nerc";
    case Market::FederalReserve: return "FederalReserve";
    case Market::Sofr: return "Sofr";
  }
  return "Sofr";
}

bool UnitedStates::lookup_business_day(Date date) const { return table_->is_business_day(date); }

const BusinessDayTable& UnitedStates::table_of(Market market) {
  return rule_table<UnitedStates, 7>(static_cast<std::size_t>(market));
}

}  // namespace jorvane::time
