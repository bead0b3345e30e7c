// How a volatility is quoted: lognormal (Black) or normal (Bachelier).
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

inline constexpr auto volatility_type_table =
    utils::enum_table<VolatilityType>({{VolatilityType::Black, "Black"}, {VolatilityType::Normal, "Normal"}});
inline constexpr std::array<VolatilityType, 2> all_volatility_types = volatility_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(VolatilityType type) { return volatility_type_table.name(type); }

// Exactly "Black" or "Normal"; InvalidValue "Unknown volatility type: {}" otherwise.
[[nodiscard]] utils::Result<VolatilityType> volatility_type_from_str(std::string_view text);

}  // namespace jorvane::volatility

namespace jorvane::utils::record {
template <>
struct Record<volatility::VolatilityType> {
  static ReadResult<volatility::VolatilityType> read(const Input& in);
  static json::Value write(const volatility::VolatilityType& type);
};
}  // namespace jorvane::utils::record
