#include "time/enums.hpp"

#include <optional>

#include <fmt/format.h>

namespace jorvane::time {

namespace {

// Position of a member in its declaration order.
template <class E, std::size_t N>
std::size_t index_of(const std::array<E, N>& members, E value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (members[i] == value) return i;
  }
  utils::abandon("enumeration value outside its members");
}

template <class E, std::size_t N>
std::optional<E> by_name(const std::array<E, N>& members, const std::array<std::string_view, N>& names,
                         std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return members[i];
  }
  return std::nullopt;
}

}  // namespace

std::string_view name(TimeUnit unit) { return time_unit_names[index_of(all_time_units, unit)]; }
std::string_view name(Weekday weekday) { return weekday_names[index_of(all_weekdays, weekday)]; }
std::string_view name(Frequency frequency) { return frequency_names[index_of(all_frequencies, frequency)]; }
std::string_view name(BusinessDayConvention convention) {
  return business_day_convention_names[index_of(all_business_day_conventions, convention)];
}
std::string_view name(DateGenerationRule rule) {
  return date_generation_rule_names[index_of(all_date_generation_rules, rule)];
}

char unit_letter(TimeUnit unit) { return "DWMY"[index_of(all_time_units, unit)]; }

utils::Result<Frequency> frequency_from_str(std::string_view text) {
  if (auto f = by_name(all_frequencies, frequency_names, text)) return *f;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid frequency: {}", text)));
}

utils::Result<BusinessDayConvention> business_day_convention_try_from(std::string_view text) {
  if (auto c = by_name(all_business_day_conventions, business_day_convention_names, text)) return *c;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid business day convention: {}", text)));
}

utils::Result<DateGenerationRule> date_generation_rule_try_from(std::string_view text) {
  if (auto r = by_name(all_date_generation_rules, date_generation_rule_names, text)) return *r;
  return std::unexpected(utils::JVError::invalid_value(fmt::format("Invalid date generation rule: {}", text)));
}

}  // namespace jorvane::time
