/*
 * Reads and writes a smile type through one shared name table, so both directions use the same
 * names.
 */
#include "volatility/types/smiletype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<volatility::SmileType> Record<volatility::SmileType>::read(const Input& in) {
  return read_enum(in, volatility::smile_type_table);
}

json::Value Record<volatility::SmileType>::write(const volatility::SmileType& type) {
  return write_enum(type, volatility::smile_type_table);
}

}  // namespace jorvane::utils::record
