/*
 * Reads and writes the swaption type as a record through the shared name table, so both directions
 * use the same names.
 */
#include "instruments/rates/swaptiontype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<instruments::SwaptionType> Record<instruments::SwaptionType>::read(const Input& in) {
  return read_enum(in, instruments::swaption_type_table);
}

json::Value Record<instruments::SwaptionType>::write(const instruments::SwaptionType& value) {
  return write_enum(value, instruments::swaption_type_table);
}

}  // namespace jorvane::utils::record
