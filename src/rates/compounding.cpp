#include "rates/compounding.hpp"

#include "utils/enumrecord.hpp"
#include "utils/recordfields.hpp"

namespace jorvane::utils::record {

ReadResult<rates::Compounding> Record<rates::Compounding>::read(const Input& in) {
  return read_enum(in, rates::compounding_table);
}

json::Value Record<rates::Compounding>::write(const rates::Compounding& compounding) {
  return write_enum(compounding, rates::compounding_table);
}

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
