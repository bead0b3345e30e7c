// The payoff direction of the European FX and equity options.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

enum class EuroOptionType : std::uint8_t {
  Call = 0,
  Put = 1,
};

inline constexpr auto euro_option_type_table = utils::enum_table<EuroOptionType>({
    {EuroOptionType::Call, "Call"}, {EuroOptionType::Put, "Put"}});
inline constexpr std::array<EuroOptionType, 2> all_euro_option_types = euro_option_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(EuroOptionType value) { return euro_option_type_table.name(value); }

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
template <>
struct Record<instruments::EuroOptionType> {
  static ReadResult<instruments::EuroOptionType> read(const Input& in);
  static json::Value write(const instruments::EuroOptionType& value);
};
}  // namespace jorvane::utils::record
