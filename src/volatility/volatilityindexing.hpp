// The small value types that index volatility data: how a volatility is
// quoted and in which coordinate a smile is read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

inline constexpr std::array<VolatilityType, 2> all_volatility_types{VolatilityType::Black, VolatilityType::Normal};
inline constexpr std::array<SmileType, 3> all_smile_types{SmileType::Strike, SmileType::Delta,
                                                          SmileType::LogMoneyness};

// Member names, which are also the debug texts and the record forms.
[[nodiscard]] std::string_view name(VolatilityType type);
[[nodiscard]] std::string_view name(SmileType type);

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
