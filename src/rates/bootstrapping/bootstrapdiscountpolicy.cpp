/*
 * Maps a currency or a leg to the index it is discounted on. Rate and FX legs follow the same
 * collateral rule as bare currencies, except that the explicit currency map is read only when
 * asking by currency.
 */
#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"

#include <fmt/format.h>

namespace jorvane::rates::bootstrapping {

indices::MarketIndex BootstrapDiscountPolicy::discount_index_for_currency(currencies::Currency currency) const {
  if (const auto it = currency_indices.find(currency); it != currency_indices.end()) return it->second;
  if (currency == collateral_currency) return csa_index;
  return indices::MarketIndex::collateral(currency, collateral_currency);
}

utils::Result<indices::MarketIndex> BootstrapDiscountPolicy::discount_index_for_leg(
    const core::Discountable& leg) const {
  switch (leg.asset_class()) {
    case core::AssetClass::FixedIncome: return fixed_income_policy.accept(leg);
    case core::AssetClass::InterestRate:
    case core::AssetClass::Fx:
      if (leg.currency() == collateral_currency) return csa_index;
      return indices::MarketIndex::collateral(leg.currency(), collateral_currency);
    // Any other asset class is an error, not a fallback to the CSA index, so callers must check
    // the result.
    default:
      return std::unexpected(utils::JVError::invalid_value(
          fmt::format("Unsupported asset class for discounting: {}", core::name(leg.asset_class()))));
  }
}

}  // namespace jorvane::rates::bootstrapping
