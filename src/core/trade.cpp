#include "core/trade.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::core {

std::string_view name(Side side) {
  switch (side) {
    case Side::PayShort: return "PayShort";
    case Side::LongReceive: return "LongReceive";
  }
  return "PayShort";
}

}  // namespace jorvane::core

namespace jorvane::utils::record {

ReadResult<core::Side> Record<core::Side>::read(const Input& in) {
  static constexpr std::array<std::string_view, 2> names{"PayShort", "LongReceive"};
  return core::all_sides[JV_TRY(read_unit_variant(in, names))];
}

json::Value Record<core::Side>::write(const core::Side& side) { return json::Value(core::name(side)); }

}  // namespace jorvane::utils::record
