// The record form of an enumeration with a name table: its member name, read
// as a unit variant.
#pragma once

#include <cstddef>

#include "utils/enumnames.hpp"
#include "utils/record.hpp"

namespace jorvane::utils::record {

template <class E, std::size_t N>
[[nodiscard]] ReadResult<E> read_enum(const Input& in, const EnumTable<E, N>& table) {
  return table.members[JV_TRY(read_unit_variant(in, table.names))];
}

template <class E, std::size_t N>
[[nodiscard]] json::Value write_enum(E member, const EnumTable<E, N>& table) {
  return json::Value(table.name(member));
}

}  // namespace jorvane::utils::record
