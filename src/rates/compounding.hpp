// The three conventions that give a quoted rate its meaning; how interest
// compounds has its own light header.
#pragma once

#include "rates/compoundingtype.hpp"  // IWYU pragma: export
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::rates {

// Day counter, compounding and frequency of a quoted rate; any combination is allowed.
struct RateDefinition {
  time::DayCounter day_counter;
  Compounding compounding;
  time::Frequency frequency;

  friend bool operator==(const RateDefinition&, const RateDefinition&) = default;
};

// Refuses what no rate can mean: `Compounded` with `Once` or `NoFrequency`,
// which compound zero or minus one times a year.
[[nodiscard]] utils::Result<void> check_rate_definition(Compounding compounding, time::Frequency frequency);

}  // namespace jorvane::rates

namespace jorvane::utils::record {
// {"day_counter", "compounding", "frequency"}, all required, other keys ignored.
template <>
struct Record<rates::RateDefinition> {
  static ReadResult<rates::RateDefinition> read(const Input& in);
  static json::Value write(const rates::RateDefinition& definition);
};
}  // namespace jorvane::utils::record
