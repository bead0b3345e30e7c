/*
 * Reads and writes the option type through the shared enum helpers, with one name table for both
 * directions so they agree on the text.
 */
#include "instruments/eurooptiontype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<instruments::EuroOptionType> Record<instruments::EuroOptionType>::read(const Input& in) {
  return read_enum(in, instruments::euro_option_type_table);
}

json::Value Record<instruments::EuroOptionType>::write(const instruments::EuroOptionType& value) {
  return write_enum(value, instruments::euro_option_type_table);
}

}  // namespace jorvane::utils::record
