#include "time/calendars/brazil.hpp"

#include <fmt/format.h>

#include "time/calendars/businessdaytable.hpp"
#include "utils/errors.hpp"

namespace jorvane::time {

bool Brazil::impl_is_business_day(Date date) const {
  const auto [y, m, d, dd, w] = day_parts(date);
  if (is_saturday_or_sunday(w)) return false;
  const bool exchange = market_ == Market::Exchange;
  if ((d == 1 && m == 1)       // New Year's Day
      || (d == 1 && m == 5)    // Labour Day
      || (d == 2 && m == 11)   // All Souls' Day
      || (d == 15 && m == 11)  // Republic Day
      || (d == 7 && m == 9)    // Independence Day
      || (d == 12 && m == 10)  // Our Lady of Aparecida
      || (d == 21 && m == 4)   // Tiradentes
      || (d == 25 && m == 12)  // Christmas
      // Black Consciousness Day: national from 2024; the exchange also kept it
      // from 2007 to 2022 and traded on it in 2023
      || (d == 20 && m == 11 && (y >= 2024 || (exchange && y >= 2007 && y <= 2022)))
      || (exchange && ((d == 24 && m == 12)
                       || (d == 25 && m == 1 && y <= 2021)    // São Paulo's anniversary
                       || (d == 9 && m == 7 && y <= 2023)))) {  // Constitutionalist Revolution
    return false;
  }
  const std::uint32_t em = time::easter_monday(y);
  if (dd == em - 3           // Good Friday
      || dd == em - 49       // Carnival Monday
      || dd == em - 48       // Carnival Tuesday
      || dd == em + 59) {    // Corpus Christi
    return false;
  }
  return !(exchange && is_last_business_day_of_year(d, m, y));
}

std::string Brazil::impl_name() const { return fmt::format("Brazil({})", name(market_)); }

bool Brazil::is_last_business_day_of_year(std::uint32_t day, std::uint32_t month, std::int32_t year) {
  if (!detail::is_valid_civil(year, month, day)) utils::abandon("valid date for last business day calculation");
  if (month != 12) return false;
  return day == 31 || (day >= 29 && Date(year, month, day).weekday() == Weekday::Friday);
}

std::string_view name(Brazil::Market market) {
  return market == Brazil::Market::Exchange ? "Exchange" : "Settlement";
}

bool Brazil::lookup_business_day(Date date) const {
  return rule_table<Brazil, 2>(static_cast<std::size_t>(market_)).is_business_day(date);
}

}  // namespace jorvane::time
