// How interest compounds, and the three conventions that give a quoted rate
// its meaning.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/enumnames.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::rates {

enum class Compounding : std::uint8_t {
  Simple = 0,
  Compounded = 1,
  Continuous = 2,
  SimpleThenCompounded = 3,  // simple up to one period of the frequency, compounded beyond
  CompoundedThenSimple = 4,  // compounded up to one period of the frequency, simple beyond
};

inline constexpr auto compounding_table = utils::enum_table<Compounding>({
    {Compounding::Simple, "Simple"}, {Compounding::Compounded, "Compounded"}, {Compounding::Continuous, "Continuous"},
    {Compounding::SimpleThenCompounded, "SimpleThenCompounded"},
    {Compounding::CompoundedThenSimple, "CompoundedThenSimple"}});
inline constexpr std::array<Compounding, 5> all_compoundings = compounding_table.members;

// The member name, which is also the record form.
[[nodiscard]] constexpr std::string_view name(Compounding compounding) { return compounding_table.name(compounding); }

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
template <>
struct Record<rates::Compounding> {
  static ReadResult<rates::Compounding> read(const Input& in);
  static json::Value write(const rates::Compounding& compounding);
};

// {"day_counter", "compounding", "frequency"}, all required, other keys ignored.
template <>
struct Record<rates::RateDefinition> {
  static ReadResult<rates::RateDefinition> read(const Input& in);
  static json::Value write(const rates::RateDefinition& definition);
};
}  // namespace jorvane::utils::record
