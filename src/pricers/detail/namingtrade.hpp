// The trade named on a failure of its valuation, for the pricers whose
// inputs (dates, day counts, fixings, discount factors) fail without it.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "utils/errors.hpp"

namespace jorvane::pricers::detail {

template <class T>
[[nodiscard]] utils::Result<T> naming_trade(utils::Result<T> result, std::string_view identifier) {
  if (!result) return std::unexpected(std::move(result).error().context(fmt::format("valuing '{}'", identifier)));
  return result;
}

}  // namespace jorvane::pricers::detail
