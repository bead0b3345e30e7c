// The direction of a trade's or leg's cashflows for the holder.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::core {

enum class Side : std::uint8_t {
  PayShort = 0,
  LongReceive = 1,
};

inline constexpr auto side_table = utils::enum_table<Side>({
    {Side::PayShort, "PayShort"}, {Side::LongReceive, "LongReceive"}});
inline constexpr std::array<Side, 2> all_sides = side_table.members;

// +1 for LongReceive, -1 for PayShort: how valuations sign cashflows.
[[nodiscard]] constexpr double sign(Side side) { return side == Side::LongReceive ? 1.0 : -1.0; }

// The other side: the counterparty's view of the same cashflows.
[[nodiscard]] constexpr Side opposite(Side side) { return side == Side::LongReceive ? Side::PayShort : Side::LongReceive; }

// The member name, which is also the debug text.
[[nodiscard]] constexpr std::string_view name(Side side) { return side_table.name(side); }

}  // namespace jorvane::core

namespace jorvane::utils::record {
// The member name.
template <>
struct Record<core::Side> {
  static ReadResult<core::Side> read(const Input& in);
  static json::Value write(const core::Side& side);
};
}  // namespace jorvane::utils::record
