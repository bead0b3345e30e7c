#include "quotes/scenario.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::quotes {
namespace {

constexpr std::array<std::string_view, 2> scenario_type_names{"Absolute", "Relative"};

}  // namespace

std::string_view name(ScenarioType value) {
  const auto i = static_cast<std::size_t>(value);
  return i < scenario_type_names.size() ? scenario_type_names[i] : scenario_type_names[0];
}

}  // namespace jorvane::quotes

namespace jorvane::utils::record {

ReadResult<quotes::ScenarioType> Record<quotes::ScenarioType>::read(const Input& in) {
  return static_cast<quotes::ScenarioType>(JV_TRY(read_unit_variant(in, quotes::scenario_type_names)));
}

json::Value Record<quotes::ScenarioType>::write(const quotes::ScenarioType& value) {
  return json::Value(quotes::name(value));
}

}  // namespace jorvane::utils::record
