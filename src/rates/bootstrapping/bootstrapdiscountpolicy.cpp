#include "rates/bootstrapping/bootstrapdiscountpolicy.hpp"

namespace jorvane::rates::bootstrapping {

indices::MarketIndex BootstrapDiscountPolicy::discount_index_for_currency(currencies::Currency currency) const {
  if (const auto it = currency_indices.find(currency); it != currency_indices.end()) return it->second;
  if (currency == collateral_currency) return csa_index;
  return indices::MarketIndex::collateral(currency, collateral_currency);
}

}  // namespace jorvane::rates::bootstrapping
