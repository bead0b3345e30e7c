#include "rates/compounding.hpp"

#include <fmt/format.h>

#include "utils/enumrecord.hpp"

namespace jorvane::rates {

utils::Result<void> check_rate_definition(Compounding compounding, time::Frequency frequency) {
  if (compounding == Compounding::Compounded &&
      (frequency == time::Frequency::Once || frequency == time::Frequency::NoFrequency)) {
    return std::unexpected(utils::JVError::invalid_value(
        fmt::format("Compounded rates need a frequency of at least one period a year, got {}", time::name(frequency))));
  }
  return {};
}

}  // namespace jorvane::rates

namespace jorvane::utils::record {

namespace {
constexpr std::array<Field, 3> rate_definition_fields{{{"day_counter"}, {"compounding"}, {"frequency"}}};
constexpr StructSpec rate_definition_spec{"struct RateDefinition", rate_definition_fields, /*ignore_unknown=*/true,
                                          "struct RateDefinition with 3 elements"};
}  // namespace

ReadResult<rates::RateDefinition> Record<rates::RateDefinition>::read(const Input& in) {
  // read_struct fails unless it has set all three.
  rates::RateDefinition out{time::DayCounter::Actual360, rates::Compounding::Simple, time::Frequency::Annual};
  JV_CHECK(read_struct(in, rate_definition_spec, [&](std::size_t field, const Input& value) -> ReadResult<void> {
    switch (field) {
      case 0: out.day_counter = JV_TRY(Record<time::DayCounter>::read(value)); break;
      case 1: out.compounding = JV_TRY(Record<rates::Compounding>::read(value)); break;
      default: out.frequency = JV_TRY(Record<time::Frequency>::read(value)); break;
    }
    return {};
  }));
  return out;
}

json::Value Record<rates::RateDefinition>::write(const rates::RateDefinition& definition) {
  json::Value out;
  out.insert("day_counter", Record<time::DayCounter>::write(definition.day_counter));
  out.insert("compounding", Record<rates::Compounding>::write(definition.compounding));
  out.insert("frequency", Record<time::Frequency>::write(definition.frequency));
  return out;
}

}  // namespace jorvane::utils::record
