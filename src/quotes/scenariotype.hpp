// How a market scenario's shock is applied to the quotes it selects.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::quotes {

enum class ScenarioType : std::uint8_t {
  Absolute = 0,
  Relative = 1,
};

inline constexpr auto scenario_type_table = utils::enum_table<ScenarioType>({
    {ScenarioType::Absolute, "Absolute"}, {ScenarioType::Relative, "Relative"}});
inline constexpr std::array<ScenarioType, 2> all_scenario_types = scenario_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(ScenarioType value) { return scenario_type_table.name(value); }

}  // namespace jorvane::quotes

namespace jorvane::utils::record {
template <>
struct Record<quotes::ScenarioType> {
  static ReadResult<quotes::ScenarioType> read(const Input& in);
  static json::Value write(const quotes::ScenarioType& value);
};
}  // namespace jorvane::utils::record
