/*
 * Converts the cap/floor direction to and from its text form, using one name array indexed by the
 * enum's value.
 */
#include "instruments/rates/capfloor.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::instruments {
namespace {

// The order must match the enum values, Cap 0 and Floor 1, because read casts the matched index
// straight to the enum.
constexpr std::array<std::string_view, 2> cap_floor_type_names{"Cap", "Floor"};

}  // namespace

std::string_view name(CapFloorType value) {
  const auto i = static_cast<std::size_t>(value);
  // An out-of-range value, such as 2, falls back to Cap instead of reading past the array.
  return i < cap_floor_type_names.size() ? cap_floor_type_names[i] : cap_floor_type_names[0];
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

ReadResult<instruments::CapFloorType> Record<instruments::CapFloorType>::read(const Input& in) {
  return static_cast<instruments::CapFloorType>(JV_TRY(read_unit_variant(in, instruments::cap_floor_type_names)));
}

json::Value Record<instruments::CapFloorType>::write(const instruments::CapFloorType& value) {
  return json::Value(instruments::name(value));
}

}  // namespace jorvane::utils::record
