// The discount-policy classes: what a Python context copies out of them.
#pragma once

#include <utility>
#include <vector>

#include "core/collateral.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"

namespace jorvane::py {

// A FixedIncomeDiscountPolicy object's contents, the pairs in the order given.
struct FixedIncomePolicy {
  using Indices = std::vector<std::pair<currencies::Currency, indices::MarketIndex>>;
  Indices risk_free_indices;
  bool prefer_instrument_index = true;

  // A later pair of the same currency replaces an earlier one.
  [[nodiscard]] core::FixedIncomeDiscountPolicy build() const;
};

}  // namespace jorvane::py
