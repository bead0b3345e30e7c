// The direction of a cap/floor strip: a cap (calls on the rate) or a floor (puts).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

enum class CapFloorType : std::uint8_t {
  Cap = 0,
  Floor = 1,
};

inline constexpr auto cap_floor_type_table = utils::enum_table<CapFloorType>({
    {CapFloorType::Cap, "Cap"}, {CapFloorType::Floor, "Floor"}});
inline constexpr std::array<CapFloorType, 2> all_cap_floor_types = cap_floor_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(CapFloorType value) { return cap_floor_type_table.name(value); }

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
template <>
struct Record<instruments::CapFloorType> {
  static ReadResult<instruments::CapFloorType> read(const Input& in);
  static json::Value write(const instruments::CapFloorType& value);
};
}  // namespace jorvane::utils::record
