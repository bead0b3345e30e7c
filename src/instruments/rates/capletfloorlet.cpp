/*
 * Converts the caplet/floorlet direction to and from its text form, using one name array indexed
 * by the enum's value.
 */
#include "instruments/rates/capletfloorlet.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::instruments {
namespace {

// Kept in enum order, Caplet 0 and Floorlet 1; reordering it would change what existing records
// mean.
constexpr std::array<std::string_view, 2> caplet_floorlet_type_names{"Caplet", "Floorlet"};

}  // namespace

std::string_view name(CapletFloorletType value) {
  const auto i = static_cast<std::size_t>(value);
  // The bounds check keeps a value cast from a bad integer, such as 5, inside the array: it reads
  // as Caplet.
  return i < caplet_floorlet_type_names.size() ? caplet_floorlet_type_names[i] : caplet_floorlet_type_names[0];
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

ReadResult<instruments::CapletFloorletType> Record<instruments::CapletFloorletType>::read(const Input& in) {
  const std::size_t i = JV_TRY(read_unit_variant(in, instruments::caplet_floorlet_type_names));
  return static_cast<instruments::CapletFloorletType>(i);
}

json::Value Record<instruments::CapletFloorletType>::write(const instruments::CapletFloorletType& value) {
  return json::Value(instruments::name(value));
}

}  // namespace jorvane::utils::record
