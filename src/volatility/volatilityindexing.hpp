// The small value types that index volatility data: how a volatility is
// quoted and in which coordinate a smile is read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::volatility {

enum class VolatilityType : std::uint8_t {
  Black = 0,   // lognormal volatilities
  Normal = 1,  // normal (Bachelier) volatilities
};

enum class SmileType : std::uint8_t {
  Strike = 0,
  Delta = 1,
  LogMoneyness = 2,
};

inline constexpr auto volatility_type_table =
    utils::enum_table<VolatilityType>({{VolatilityType::Black, "Black"}, {VolatilityType::Normal, "Normal"}});
inline constexpr auto smile_type_table = utils::enum_table<SmileType>(
    {{SmileType::Strike, "Strike"}, {SmileType::Delta, "Delta"}, {SmileType::LogMoneyness, "LogMoneyness"}});
inline constexpr std::array<VolatilityType, 2> all_volatility_types = volatility_type_table.members;
inline constexpr std::array<SmileType, 3> all_smile_types = smile_type_table.members;

// Member names, which are also the debug texts and the record forms.
[[nodiscard]] constexpr std::string_view name(VolatilityType type) { return volatility_type_table.name(type); }
[[nodiscard]] constexpr std::string_view name(SmileType type) { return smile_type_table.name(type); }

// Exactly "Black" or "Normal"; InvalidValue "Unknown volatility type: {}" otherwise.
[[nodiscard]] utils::Result<VolatilityType> volatility_type_from_str(std::string_view text);

}  // namespace jorvane::volatility

namespace jorvane::utils::record {
template <>
struct Record<volatility::VolatilityType> {
  static ReadResult<volatility::VolatilityType> read(const Input& in);
  static json::Value write(const volatility::VolatilityType& type);
};

template <>
struct Record<volatility::SmileType> {
  static ReadResult<volatility::SmileType> read(const Input& in);
  static json::Value write(const volatility::SmileType& type);
};
}  // namespace jorvane::utils::record
