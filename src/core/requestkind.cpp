/*
 * Reads and writes a request as a record through the shared enum helpers, with request_table
 * supplying the names in both directions.
 */
#include "core/requestkind.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<core::Request> Record<core::Request>::read(const Input& in) {
  return read_enum(in, core::request_table);
}

json::Value Record<core::Request>::write(const core::Request& request) {
  return write_enum(request, core::request_table);
}

}  // namespace jorvane::utils::record
