// A name table for a small enumeration: its members in order beside their
// names, so that name(), the from-name lookup and the record form read one list.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace jorvane::utils {

template <class E>
struct EnumEntry {
  E member;
  std::string_view name;
};

template <class E, std::size_t N>
struct EnumTable {
  std::array<E, N> members;
  std::array<std::string_view, N> names;

  // The member's position; none for a value outside the table (a cast from a bad code).
  [[nodiscard]] constexpr std::optional<std::size_t> index(E member) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (members[i] == member) return i;
    }
    return std::nullopt;
  }

  // A value outside the table reads as the first member ...
  [[nodiscard]] constexpr std::string_view name(E member) const { return name(member, members[0]); }
  // ... or as `fallback`.
  [[nodiscard]] constexpr std::string_view name(E member, E fallback) const {
    if (const auto i = index(member)) return names[*i];
    if (const auto i = index(fallback)) return names[*i];
    return names[0];
  }

  [[nodiscard]] constexpr std::optional<E> from_name(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == text) return members[i];
    }
    return std::nullopt;
  }
};

namespace detail {
template <class E, std::size_t N, std::size_t... I>
consteval EnumTable<E, N> enum_table(const EnumEntry<E> (&entries)[N], std::index_sequence<I...>) {
  return {{entries[I].member...}, {entries[I].name...}};
}
}  // namespace detail

// enum_table<E>({{E::A, "A"}, {E::B, "B"}}): members and names written in pairs.
// E need only compare equal; it need not be default-constructible.
template <class E, std::size_t N>
[[nodiscard]] consteval EnumTable<E, N> enum_table(const EnumEntry<E> (&entries)[N]) {
  return detail::enum_table(entries, std::make_index_sequence<N>());
}

}  // namespace jorvane::utils
