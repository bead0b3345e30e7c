/*
 * Converts the payer/receiver direction to and from its text form, using one name array indexed by
 * the enum's value.
 */
#include "instruments/rates/europeanswaption.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::instruments {
namespace {

// Position is meaning here: read casts the matched index to the enum, so the order must follow the
// enum's values.
constexpr std::array<std::string_view, 2> swaption_type_names{"Payer", "Receiver"};

}  // namespace

std::string_view name(SwaptionType value) {
  const auto i = static_cast<std::size_t>(value);
  // An index of 2 or more yields Payer, so the lookup stays inside the array.
  return i < swaption_type_names.size() ? swaption_type_names[i] : swaption_type_names[0];
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

ReadResult<instruments::SwaptionType> Record<instruments::SwaptionType>::read(const Input& in) {
  return static_cast<instruments::SwaptionType>(JV_TRY(read_unit_variant(in, instruments::swaption_type_names)));
}

json::Value Record<instruments::SwaptionType>::write(const instruments::SwaptionType& value) {
  return json::Value(instruments::name(value));
}

}  // namespace jorvane::utils::record
