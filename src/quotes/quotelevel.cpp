/*
 * Converts a quote level to and from its record form, with the same name table driving both
 * directions.
 */
#include "quotes/quotelevel.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<quotes::Level> Record<quotes::Level>::read(const Input& in) {
  return read_enum(in, quotes::level_table);
}

json::Value Record<quotes::Level>::write(const quotes::Level& value) {
  return write_enum(value, quotes::level_table);
}

}  // namespace jorvane::utils::record
