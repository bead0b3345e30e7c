// European calls and puts on an equity index.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/instrument.hpp"
#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/eurooptiontype.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {

// No discount index of its own: the discount policy decides.
class EquityEuropeanOption final : public core::Discountable {
 public:
  // Stores the terms as given, without checks: an expiry in the past or an unusual strike is
  // accepted. The initialisers follow the order in which the members are declared, which is the
  // order they run in; keep both in step when adding a field.
  EquityEuropeanOption(volatility::Strike strike, std::string identifier, indices::MarketIndex market_index,
                       time::Date expiry_date, EuroOptionType option_type, time::DayCounter day_counter,
                       currencies::Currency currency)
      : strike_(strike),
        identifier_(std::move(identifier)),
        market_index_(std::move(market_index)),
        expiry_date_(expiry_date),
        option_type_(option_type),
        day_counter_(day_counter),
        currency_(currency) {}

  // In the form given: absolute, at the money or relative.
  [[nodiscard]] const volatility::Strike& strike() const { return strike_; }
  // Returns a new string, so the result may outlive the option.
  [[nodiscard]] std::string identifier() const { return identifier_; }
  // Refers to the option's own member, so the reference mustn't be kept beyond the option's life.
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] time::Date expiry_date() const { return expiry_date_; }
  [[nodiscard]] EuroOptionType option_type() const { return option_type_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }

  [[nodiscard]] core::AssetClass asset_class() const override { return core::AssetClass::Equity; }
  // Empty in every case, so callers must handle a missing index before reading it.
  [[nodiscard]] std::optional<indices::MarketIndex> discount_index() const override { return std::nullopt; }
  [[nodiscard]] currencies::Currency currency() const override { return currency_; }

 private:
  volatility::Strike strike_;
  std::string identifier_;
  indices::MarketIndex market_index_;
  time::Date expiry_date_;
  EuroOptionType option_type_;
  time::DayCounter day_counter_;
  currencies::Currency currency_;
};

// Holds its own copy of the option, so the trade doesn't depend on another object's lifetime.
// Nothing here compares trade_date with the option's expiry.
struct EquityEuropeanOptionTrade {
  EquityEuropeanOption option;
  double notional;  // 1 when the trade gives none
  time::Date trade_date;
  core::Side side;

  // Forwards to the option, so two trades on the same option report the same identifier.
  [[nodiscard]] std::string identifier() const { return option.identifier(); }
};

}  // namespace jorvane::instruments
