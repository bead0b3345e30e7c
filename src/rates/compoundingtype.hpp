// How interest compounds over a period.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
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

}  // namespace jorvane::rates

namespace jorvane::utils::record {
template <>
struct Record<rates::Compounding> {
  static ReadResult<rates::Compounding> read(const Input& in);
  static json::Value write(const rates::Compounding& compounding);
};
}  // namespace jorvane::utils::record
