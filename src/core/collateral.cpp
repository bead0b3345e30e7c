/*
 * Chooses the index an object is discounted on from its currency and, for fixed income, its asset
 * class and own index. One policy works from a single collateral currency; the other reads a
 * per-currency map that chained calls fill beforehand, and returns an error when nothing fits.
 */
#include "core/collateral.hpp"

#include <fmt/format.h>

namespace jorvane::core {

using indices::MarketIndex;
using utils::JVError;

utils::Result<MarketIndex> SingleCurveCSADiscountPolicy::accept(const Discountable& discountable) const {
  const currencies::Currency currency = discountable.currency();
  if (currency == collateral_currency_) return collateral_index_;
  // With USD collateral, a USD object gets the collateral index itself, while a EUR object gets
  // the index built from (EUR, USD).
  return MarketIndex::collateral(currency, collateral_currency_);
}

std::vector<MarketIndex> SingleCurveCSADiscountPolicy::discount_indices() const { return {collateral_index_}; }

// Callable only on an rvalue: the policy is moved through each chained call, so a named one needs
// std::move.
FixedIncomeDiscountPolicy FixedIncomeDiscountPolicy::with_risk_free_index(currencies::Currency currency,
                                                                          MarketIndex index) && {
  risk_free_indices_.insert_or_assign(currency, std::move(index));
  return std::move(*this);
}

utils::Result<MarketIndex> FixedIncomeDiscountPolicy::accept(const Discountable& discountable) const {
  const AssetClass asset_class = discountable.asset_class();
  // Checked first, so an object of another class fails even if it names its own index.
  if (asset_class != AssetClass::FixedIncome) {
    return std::unexpected(
        JVError::invalid_value(fmt::format("Unsupported asset class for FixedIncomeDiscountPolicy: {}", name(asset_class))));
  }
  if (prefer_instrument_index_) {
    // An own index wins over the configured one; without it the currency's entry decides.
    if (auto own = discountable.discount_index()) return std::move(*own);
  }
  const currencies::Currency currency = discountable.currency();
  if (auto it = risk_free_indices_.find(currency); it != risk_free_indices_.end()) return it->second;
  return std::unexpected(JVError::invalid_value(fmt::format("No risk-free index configured for currency {}", currency)));
}

std::vector<MarketIndex> FixedIncomeDiscountPolicy::discount_indices() const {
  std::vector<MarketIndex> out;
  out.reserve(risk_free_indices_.size());
  // The map is unordered, so the order is unspecified, and two currencies on one index list it
  // twice.
  for (const auto& [currency, index] : risk_free_indices_) out.push_back(index);
  return out;
}

}  // namespace jorvane::core
