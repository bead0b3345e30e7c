/*
 * Turns enumeration members into names and text back into members, both by lookup in the tables
 * declared beside the enumerations. Going out, a member's position in its table picks the name or
 * the letter, and a value that is in no table row abandons. Coming in, an exact match gives the
 * member and a miss gives an InvalidValue error that carries the refused text.
 */
#include "time/enums.hpp"

#include <fmt/format.h>

namespace jorvane::time {

namespace {

// Position of a member in its declaration order.
template <class E, std::size_t N>
std::size_t index_of(const utils::EnumTable<E, N>& table, E value) {
  if (const auto i = table.index(value)) return *i;
  utils::abandon("enumeration value outside its members");
}

template <class E, std::size_t N>
std::string_view name_in(const utils::EnumTable<E, N>& table, E value) {
  return table.names[index_of(table, value)];
}

}  // namespace

std::string_view name(TimeUnit unit) { return name_in(time_unit_table, unit); }
std::string_view name(Weekday weekday) { return name_in(weekday_table, weekday); }
std::string_view name(Frequency frequency) { return name_in(frequency_table, frequency); }
std::string_view name(BusinessDayConvention convention) { return name_in(business_day_convention_table, convention); }
std::string_view name(DateGenerationRule rule) { return name_in(date_generation_rule_table, rule); }

// The letters stand in the row order of the unit table: Months is at position 2, which gives M.
// Reordering the table means reordering this string too.
char unit_letter(TimeUnit unit) { return "DWMY"[index_of(time_unit_table, unit)]; }

utils::Result<Frequency> frequency_from_str(std::string_view text) {
  if (auto f = frequency_table.from_name(text)) return *f;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid frequency: {}", text)));
}

utils::Result<BusinessDayConvention> business_day_convention_try_from(std::string_view text) {
  if (auto c = business_day_convention_table.from_name(text)) return *c;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid business day convention: {}", text)));
}

utils::Result<DateGenerationRule> date_generation_rule_try_from(std::string_view text) {
  if (auto r = date_generation_rule_table.from_name(text)) return *r;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid date generation rule: {}", text)));
}

}  // namespace jorvane::time
