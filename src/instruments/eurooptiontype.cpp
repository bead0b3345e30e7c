#include "instruments/eurooptiontype.hpp"

#include <cstddef>

#include "utils/record.hpp"

namespace jorvane::instruments {
namespace {

constexpr std::array<std::string_view, 2> euro_option_type_names{"Call", "Put"};

}  // namespace

std::string_view name(EuroOptionType value) {
  const auto i = static_cast<std::size_t>(value);
  return i < euro_option_type_names.size() ? euro_option_type_names[i] : euro_option_type_names[0];
}

}  // namespace jorvane::instruments

namespace jorvane::utils::record {

ReadResult<instruments::EuroOptionType> Record<instruments::EuroOptionType>::read(const Input& in) {
  return static_cast<instruments::EuroOptionType>(JV_TRY(read_unit_variant(in, instruments::euro_option_type_names)));
}

json::Value Record<instruments::EuroOptionType>::write(const instruments::EuroOptionType& value) {
  return json::Value(instruments::name(value));
}

}  // namespace jorvane::utils::record
