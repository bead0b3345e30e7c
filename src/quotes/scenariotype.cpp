/*
 * Converts a scenario's shock type to and from its record form, reading and writing through one
 * shared table of names.
 */
#include "quotes/scenariotype.hpp"

#include "utils/enumrecord.hpp"

namespace jorvane::utils::record {

ReadResult<quotes::ScenarioType> Record<quotes::ScenarioType>::read(const Input& in) {
  return read_enum(in, quotes::scenario_type_table);
}

json::Value Record<quotes::ScenarioType>::write(const quotes::ScenarioType& value) {
  return write_enum(value, quotes::scenario_type_table);
}

}  // namespace jorvane::utils::record
