/*
 * Reads and writes the cap/floor direction as a record, both ways through the header's table, so
 * the names cannot drift apart.
 */
#include "instruments/rates/capfloortype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<instruments::CapFloorType> Record<instruments::CapFloorType>::read(const Input& in) {
  return read_enum(in, instruments::cap_floor_type_table);
}

json::Value Record<instruments::CapFloorType>::write(const instruments::CapFloorType& value) {
  return write_enum(value, instruments::cap_floor_type_table);
}

}  // namespace jorvane::utils::record
