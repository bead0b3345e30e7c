// One caplet or floorlet: a call or put on one fixing of a rate index.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

enum class CapletFloorletType : std::uint8_t {
  Caplet = 0,
  Floorlet = 1,
};

inline constexpr std::array<CapletFloorletType, 2> all_caplet_floorlet_types{
    CapletFloorletType::Caplet, CapletFloorletType::Floorlet};

// The member name, which is also the debug text and the record form.
[[nodiscard]] std::string_view name(CapletFloorletType value);

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
template <>
struct Record<instruments::CapletFloorletType> {
  static ReadResult<instruments::CapletFloorletType> read(const Input& in);
  static json::Value write(const instruments::CapletFloorletType& value);
};
}  // namespace jorvane::utils::record
