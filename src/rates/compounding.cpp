/*
 * Tells whether a compounding convention can go with a frequency, and converts a rate definition
 * to and from its record form. The two are independent: reading a record does not run the check,
 * which comes later, when a rate is built through the checked functions of InterestRate.
 */
#include "rates/compounding.hpp"

#include <fmt/format.h>

#include "utils/enumrecord.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::rates {

utils::Result<void> check_rate_definition(Compounding compounding, time::Frequency frequency) {
  // Simple and Continuous never use the frequency, so Once and NoFrequency pass with them.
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
using rates::RateDefinition;
constexpr auto rate_definition_fields =
    RecordFields{"struct RateDefinition", field("day_counter", &RateDefinition::day_counter),
                 field("compounding", &RateDefinition::compounding), field("frequency", &RateDefinition::frequency)}
        .ignoring_unknown();
}  // namespace

ReadResult<RateDefinition> Record<RateDefinition>::read(const Input& in) {
  // Every field is required, so the starting value never shows.
  return rate_definition_fields.read(
      in, RateDefinition{time::DayCounter::Actual360, rates::Compounding::Simple, time::Frequency::Annual});
}

json::Value Record<RateDefinition>::write(const RateDefinition& definition) {
  return rate_definition_fields.write(definition);
}

}  // namespace jorvane::utils::record
