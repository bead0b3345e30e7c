// Payer or receiver: which fixed leg a European swaption lets its holder enter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "utils/enumnames.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::instruments {

enum class SwaptionType : std::uint8_t {
  Payer = 0,
  Receiver = 1,
};

inline constexpr auto swaption_type_table = utils::enum_table<SwaptionType>({
    {SwaptionType::Payer, "Payer"}, {SwaptionType::Receiver, "Receiver"}});
inline constexpr std::array<SwaptionType, 2> all_swaption_types = swaption_type_table.members;

// The member name, which is also the debug text and the record form.
[[nodiscard]] constexpr std::string_view name(SwaptionType value) { return swaption_type_table.name(value); }

}  // namespace jorvane::instruments

namespace jorvane::utils::record {
template <>
struct Record<instruments::SwaptionType> {
  static ReadResult<instruments::SwaptionType> read(const Input& in);
  static json::Value write(const instruments::SwaptionType& value);
};
}  // namespace jorvane::utils::record
