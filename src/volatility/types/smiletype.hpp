// The coordinate a volatility smile is read in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::volatility {

enum class SmileType : std::uint8_t {
  Strike = 0,
  Delta = 1,
  LogMoneyness = 2,
};

inline constexpr auto smile_type_table = utils::enum_table<SmileType>(
    {{SmileType::Strike, "Strike"}, {SmileType::Delta, "Delta"}, {SmileType::LogMoneyness, "LogMoneyness"}});
inline constexpr std::array<SmileType, 3> all_smile_types = smile_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(SmileType type) { return smile_type_table.name(type); }

}  // namespace jorvane::volatility

namespace jorvane::utils::record {
template <>
struct Record<volatility::SmileType> {
  static ReadResult<volatility::SmileType> read(const Input& in);
  static json::Value write(const volatility::SmileType& type);
};
}  // namespace jorvane::utils::record
