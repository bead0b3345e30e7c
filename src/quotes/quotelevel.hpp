// The quote level a pricing context reads for construction and calibration.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::quotes {

enum class Level : std::uint8_t {
  Mid = 0,
  Bid = 1,
  Ask = 2,
};

inline constexpr auto level_table = utils::enum_table<Level>({
    {Level::Mid, "Mid"}, {Level::Bid, "Bid"}, {Level::Ask, "Ask"}});
inline constexpr std::array<Level, 3> all_levels = level_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(Level value) { return level_table.name(value); }

}  // namespace jorvane::quotes

namespace jorvane::utils::record {
template <>
struct Record<quotes::Level> {
  static ReadResult<quotes::Level> read(const Input& in);
  static json::Value write(const quotes::Level& value);
};
}  // namespace jorvane::utils::record
