/*
 * Reads and writes a side as a record by its name in side_table, using the shared enum helpers.
 */
#include "core/side.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<core::Side> Record<core::Side>::read(const Input& in) {
  return read_enum(in, core::side_table);
}

json::Value Record<core::Side>::write(const core::Side& side) {
  return write_enum(side, core::side_table);
}

}  // namespace jorvane::utils::record
