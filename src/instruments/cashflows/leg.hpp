// One side of an instrument: its ordered cashflows and the terms a pricer
// needs to value them (fixed rate or spread over a forward index, discount
// index, side, asset class, currency).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ad/scalar.hpp"
#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/cashflows/cashflowtype.hpp"
#include "rates/interestrate.hpp"
#include "time/date.hpp"

namespace jorvane::instruments {

// A leg with `rate` is a fixed leg; with `spread` and `forward_index` a
// floating leg; with neither a notional-only leg.
template <ad::Scalar T>
class Leg final : public core::Discountable {
 public:
  // Moving an empty optional of these member types draws g++ 12's bogus
  // -Wmaybe-uninitialized (GCC PR 80635) at callers that pass std::nullopt,
  // in the sanitizer trees' -O1 builds: the moved payload is read only when set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  Leg(std::optional<T> spread, std::vector<CashflowType<T>> cashflows, std::optional<rates::InterestRate<T>> rate,
      std::optional<indices::MarketIndex> discount_index, std::optional<indices::MarketIndex> forward_index,
      std::uint64_t leg_index, time::Date first_date, time::Date last_date, core::Side side,
      core::AssetClass asset_class, currencies::Currency currency)
      : spread_(std::move(spread)),
        cashflows_(std::move(cashflows)),
        rate_(std::move(rate)),
        discount_index_(std::move(discount_index)),
        forward_index_(std::move(forward_index)),
        leg_index_(leg_index),
        first_date_(first_date),
        last_date_(last_date),
        side_(side),
        asset_class_(asset_class),
        currency_(currency) {}
#pragma GCC diagnostic pop

  // Deep copies of each leg, in order.
  [[nodiscard]] static std::vector<Leg> clone_slice(std::span<const Leg> legs) { return {legs.begin(), legs.end()}; }

  [[nodiscard]] core::AssetClass asset_class() const override { return asset_class_; }
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return discount_index_; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

  [[nodiscard]] const std::optional<T>& spread() const { return spread_; }
  [[nodiscard]] const std::vector<CashflowType<T>>& cashflows() const { return cashflows_; }
  // The bond engines store fixings in their own copy of a leg.
  [[nodiscard]] std::vector<CashflowType<T>>& cashflows() { return cashflows_; }
  [[nodiscard]] const std::optional<rates::InterestRate<T>>& rate() const { return rate_; }
  [[nodiscard]] const std::optional<indices::MarketIndex>& forward_index() const { return forward_index_; }
  [[nodiscard]] std::uint64_t leg_index() const { return leg_index_; }
  [[nodiscard]] time::Date first_date() const { return first_date_; }
  [[nodiscard]] time::Date last_date() const { return last_date_; }
  [[nodiscard]] core::Side side() const { return side_; }

 private:
  std::optional<T> spread_;
  std::vector<CashflowType<T>> cashflows_;
  std::optional<rates::InterestRate<T>> rate_;
  std::optional<indices::MarketIndex> discount_index_;
  std::optional<indices::MarketIndex> forward_index_;
  std::uint64_t leg_index_;
  time::Date first_date_;
  time::Date last_date_;
  core::Side side_;
  core::AssetClass asset_class_;
  currencies::Currency currency_;
};

#define JV_INSTANCES(S) extern template class Leg<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::instruments
