/*
 * Turns a side into its member name and reads it back from a record by that name's position.
 */
#include "core/trade.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::core {
namespace {

// Must stay in enumerator order, because the reader casts the matched position to a Side:
// "LongReceive" at 1 becomes Side 1.
constexpr std::array<std::string_view, 2> side_names{"PayShort", "LongReceive"};

}  // namespace

std::string_view name(Side side) {
  const auto i = static_cast<std::size_t>(side);
  return i < side_names.size() ? side_names[i] : side_names[0];
}

}  // namespace jorvane::core

namespace jorvane::utils::record {

ReadResult<core::Side> Record<core::Side>::read(const Input& in) {
  return static_cast<core::Side>(JV_TRY(read_unit_variant(in, core::side_names)));
}

json::Value Record<core::Side>::write(const core::Side& side) { return json::Value(core::name(side)); }

}  // namespace jorvane::utils::record
