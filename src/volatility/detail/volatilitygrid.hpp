// What the interpolated surface and cube and their builders share: the year
// value of a period, the texts of lookup messages, and the walk over nested
// node maps that fixes the node order of labels, pillars and tape inputs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ad/dual.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"

namespace jorvane::volatility::detail {

// n/365 for Days, n/52 for Weeks, n/12 for Months, n for Years: no calendar.
[[nodiscard]] double period_years(time::Period period);

// The expiry of a date as whole days from the reference date.
[[nodiscard]] utils::Result<time::Period> expiry_in_days(time::Date reference_date, time::Date date);

// Calls f on every leaf value of nested ordered maps, in iteration order.
template <class Map, class F>
void for_each_node(Map& map, F&& f) {
  for (auto& entry : map) {
    if constexpr (requires { typename std::remove_cvref_t<decltype(entry.second)>::mapped_type; }) {
      for_each_node(entry.second, f);
    } else {
      f(entry.second);
    }
  }
}

template <class Map>
[[nodiscard]] std::size_t count_nodes(const Map& map) {
  std::size_t n = 0;
  for_each_node(map, [&n](const ad::Dual&) { ++n; });
  return n;
}


}  // namespace jorvane::volatility::detail
