// The payoff direction of one caplet or floorlet on one fixing of a rate index.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

enum class CapletFloorletType : std::uint8_t {
  Caplet = 0,
  Floorlet = 1,
};

inline constexpr auto caplet_floorlet_type_table = utils::enum_table<CapletFloorletType>({
    {CapletFloorletType::Caplet, "Caplet"}, {CapletFloorletType::Floorlet, "Floorlet"}});
inline constexpr std::array<CapletFloorletType, 2> all_caplet_floorlet_types = caplet_floorlet_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(CapletFloorletType value) { return caplet_floorlet_type_table.name(value); }

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
template <>
struct Record<instruments::CapletFloorletType> {
  static ReadResult<instruments::CapletFloorletType> read(const Input& in);
  static json::Value write(const instruments::CapletFloorletType& value);
};
}  // namespace jorvane::utils::record
