/*
 * Reads and writes the caplet/floorlet direction as a record, both ways through the header's
 * table, so a new member needs its name added there.
 */
#include "instruments/rates/capletfloorlettype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<instruments::CapletFloorletType> Record<instruments::CapletFloorletType>::read(const Input& in) {
  return read_enum(in, instruments::caplet_floorlet_type_table);
}

json::Value Record<instruments::CapletFloorletType>::write(const instruments::CapletFloorletType& value) {
  return write_enum(value, instruments::caplet_floorlet_type_table);
}

}  // namespace jorvane::utils::record
