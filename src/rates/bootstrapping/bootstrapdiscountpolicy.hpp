// Which discount index a currency uses while curves are bootstrapped, and
// the bare currency as something a discount policy can be asked about.
#pragma once

#include <optional>
#include <unordered_map>

#include "core/collateral.hpp"
#include "core/instrument.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "utils/errors.hpp"

namespace jorvane::rates::bootstrapping {

struct BootstrapDiscountPolicy {
  // Explicit entries win; the collateral currency discounts on the CSA index,
  // every other currency on its collateral basis to it.
  [[nodiscard]] indices::MarketIndex discount_index_for_currency(currencies::Currency currency) const;
  // The index a leg is discounted on: fixed income by the fixed-income
  // policy, rates and FX legs by the collateral agreement, not by the leg's
  // own index.
  [[nodiscard]] utils::Result<indices::MarketIndex> discount_index_for_leg(const core::Discountable& leg) const;

  std::unordered_map<currencies::Currency, indices::MarketIndex> currency_indices;
  indices::MarketIndex csa_index;
  currencies::Currency collateral_currency;
  core::FixedIncomeDiscountPolicy fixed_income_policy{true};
};

class CurrencyDiscountable final : public core::Discountable {
 public:
  explicit CurrencyDiscountable(currencies::Currency currency) : currency_(currency) {}

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::Fx; }
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return std::nullopt; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  currencies::Currency currency_;
};

}  // namespace jorvane::rates::bootstrapping
