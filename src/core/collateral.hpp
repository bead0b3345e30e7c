// Discount policies: which curve a leg, trade or payment is discounted on.
#pragma once

#include <unordered_map>
#include <vector>

#include "core/instrument.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "utils/errors.hpp"

namespace jorvane::core {

class DiscountPolicy {
 public:
  virtual ~DiscountPolicy() = default;
  // The index of the discount curve for the object.
  [[nodiscard]] virtual utils::Result<indices::MarketIndex> accept(const Discountable& discountable) const = 0;
  // Every index the policy can hand out.
  [[nodiscard]] virtual std::vector<indices::MarketIndex> discount_indices() const = 0;
};

// Everything on one collateral curve; other currencies on their collateral
// basis to the CSA currency.
class SingleCurveCSADiscountPolicy final : public DiscountPolicy {
 public:
  SingleCurveCSADiscountPolicy(indices::MarketIndex collateral_index, currencies::Currency collateral_currency)
      : collateral_index_(std::move(collateral_index)), collateral_currency_(collateral_currency) {}

  [[nodiscard]] utils::Result<indices::MarketIndex> accept(const Discountable& discountable) const override;
  [[nodiscard]] std::vector<indices::MarketIndex> discount_indices() const override;

  [[nodiscard]] const indices::MarketIndex& collateral_index() const { return collateral_index_; }
  [[nodiscard]] currencies::Currency collateral_currency() const { return collateral_currency_; }

 private:
  indices::MarketIndex collateral_index_;
  currencies::Currency collateral_currency_;
};

// Bonds, notes and deposits on a risk-free curve per currency.
class FixedIncomeDiscountPolicy final : public DiscountPolicy {
 public:
  explicit FixedIncomeDiscountPolicy(bool prefer_instrument_index) : prefer_instrument_index_(prefer_instrument_index) {}

  // Replaces an earlier index of the currency.
  [[nodiscard]] FixedIncomeDiscountPolicy with_risk_free_index(currencies::Currency currency,
                                                               indices::MarketIndex index) &&;

  [[nodiscard]] utils::Result<indices::MarketIndex> accept(const Discountable& discountable) const override;
  [[nodiscard]] std::vector<indices::MarketIndex> discount_indices() const override;

  [[nodiscard]] const std::unordered_map<currencies::Currency, indices::MarketIndex>& risk_free_indices() const {
    return risk_free_indices_;
  }
  [[nodiscard]] bool prefer_instrument_index() const { return prefer_instrument_index_; }

 private:
  std::unordered_map<currencies::Currency, indices::MarketIndex> risk_free_indices_;
  bool prefer_instrument_index_;
};

}  // namespace jorvane::core
