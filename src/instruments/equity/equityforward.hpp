// Equity forwards: delivery of an equity index on a date against the strike.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"

namespace jorvane::instruments {

// Discounted on its own index.
class EquityForward final : public core::Discountable {
 public:
  // Keeps the inputs unchecked, the strike included, so a caller that needs a finite strike or a
  // future delivery date has to test for it first. The text and the index are taken by value and
  // moved in, which spares a second copy.
  EquityForward(std::string identifier, indices::MarketIndex market_index, double strike, time::Date delivery_date,
                time::DayCounter day_counter, currencies::Currency currency)
      : identifier_(std::move(identifier)),
        market_index_(std::move(market_index)),
        strike_(strike),
        delivery_date_(delivery_date),
        day_counter_(day_counter),
        currency_(currency) {}

  [[nodiscard]] std::string identifier() const { return identifier_; }
  // Returns a copy, so a caller that reads the index repeatedly should keep the result.
  [[nodiscard]] indices::MarketIndex market_index() const { return market_index_; }
  // The agreed delivery price.
  [[nodiscard]] double strike() const { return strike_; }
  [[nodiscard]] time::Date delivery_date() const { return delivery_date_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::Equity; }
  // The same index names the underlying and the discounting, so changing market_index_ changes
  // both. Unlike the option's, this result is never empty.
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return market_index_; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  std::string identifier_;
  indices::MarketIndex market_index_;
  double strike_;
  time::Date delivery_date_;
  time::DayCounter day_counter_;
  currencies::Currency currency_;
};

// A plain aggregate: notional, date and side belong to the trade, while strike and delivery date
// stay with the forward it holds by value.
struct EquityForwardTrade {
  EquityForward forward;
  double notional;  // 1 when the trade gives none
  time::Date trade_date;
  core::Side side;

  // The instrument's: labels the trade's results.
  [[nodiscard]] std::string identifier() const { return forward.identifier(); }
};

}  // namespace jorvane::instruments
