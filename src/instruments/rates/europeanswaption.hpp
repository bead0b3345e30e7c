// European swaptions: the right, on one expiry date, to enter a
// fixed-for-floating swap at the strike. Payer or receiver has its own light
// header.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "instruments/rates/swaptiontype.hpp"  // IWYU pragma: export
#include "ad/scalar.hpp"
#include "core/instrument.hpp"
#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/swap.hpp"
#include "time/date.hpp"

namespace jorvane::instruments {

// The underlying's legs are in the number type; the strike is plain.
// Discounted on the floating index.
template <ad::Scalar T>
class EuropeanSwaption final : public core::Discountable {
 public:
  EuropeanSwaption(std::string identifier, Swap<T> underlying, indices::MarketIndex market_index, double strike,
                   time::Date expiry_date, SwaptionType swaption_type, currencies::Currency currency)
      : identifier_(std::move(identifier)),
        underlying_(std::move(underlying)),
        market_index_(std::move(market_index)),
        strike_(strike),
        expiry_date_(expiry_date),
        swaption_type_(swaption_type),
        currency_(currency) {}

  [[nodiscard]] std::string identifier() const { return identifier_; }
  // The swap entered at exercise, receiving the fixed leg.
  [[nodiscard]] const Swap<T>& underlying() const { return underlying_; }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  // The fixed rate of the underlying.
  [[nodiscard]] double strike() const { return strike_; }
  [[nodiscard]] time::Date expiry_date() const { return expiry_date_; }
  // Payer pays fixed, Receiver receives it.
  [[nodiscard]] SwaptionType swaption_type() const { return swaption_type_; }

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::InterestRate; }
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return market_index_; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  std::string identifier_;
  Swap<T> underlying_;
  indices::MarketIndex market_index_;
  double strike_;
  time::Date expiry_date_;
  SwaptionType swaption_type_;
  currencies::Currency currency_;
};

// The notional is the trade's, else the product's; the underlying is built on
// a unit notional, so this one scales the value.
template <ad::Scalar T>
struct EuropeanSwaptionTrade {
  EuropeanSwaption<T> swaption;
  double notional;
  time::Date trade_date;
  core::Side side;
};

}  // namespace jorvane::instruments
