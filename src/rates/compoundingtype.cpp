/*
 * Reads and writes a compounding convention through the same table that name() uses, so record
 * text and printed name agree.
 */
#include "rates/compoundingtype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<rates::Compounding> Record<rates::Compounding>::read(const Input& in) {
  return read_enum(in, rates::compounding_table);
}

json::Value Record<rates::Compounding>::write(const rates::Compounding& compounding) {
  return write_enum(compounding, rates::compounding_table);
}

}  // namespace jorvane::utils::record
