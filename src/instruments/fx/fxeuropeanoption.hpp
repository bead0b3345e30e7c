// European FX options: the right to exchange the base currency for the quote
// currency at the strike on the expiry date.
#pragma once

#include <string>
#include <utility>

#include "core/trade.hpp"
#include "currencies/currency.hpp"
#include "indices/fxpair.hpp"
#include "indices/marketindex.hpp"
#include "instruments/eurooptiontype.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/errors.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {

// The pair of the index and the two currencies are kept apart, as given.
class FxEuropeanOption {
 public:
  FxEuropeanOption(volatility::Strike strike, std::string identifier, indices::MarketIndex market_index,
                   time::Date expiry_date, EuroOptionType option_type, time::DayCounter day_counter,
                   currencies::Currency base_currency, currencies::Currency quote_currency)
      : strike_(strike),
        identifier_(std::move(identifier)),
        market_index_(std::move(market_index)),
        expiry_date_(expiry_date),
        option_type_(option_type),
        day_counter_(day_counter),
        base_currency_(base_currency),
        quote_currency_(quote_currency) {}

  [[nodiscard]] const volatility::Strike& strike() const { return strike_; }
  [[nodiscard]] std::string identifier() const { return identifier_; }
  [[nodiscard]] const indices::MarketIndex& market_index() const { return market_index_; }
  [[nodiscard]] time::Date expiry_date() const { return expiry_date_; }
  [[nodiscard]] EuroOptionType option_type() const { return option_type_; }
  [[nodiscard]] time::DayCounter day_counter() const { return day_counter_; }
  [[nodiscard]] currencies::Currency base_currency() const { return base_currency_; }
  [[nodiscard]] currencies::Currency quote_currency() const { return quote_currency_; }
  // The pair of the market index; "Invalid Market Index for FXEuropeanOption" for another index.
  [[nodiscard]] utils::Result<indices::FxPair> pair() const;

 private:
  volatility::Strike strike_;
  std::string identifier_;
  indices::MarketIndex market_index_;
  time::Date expiry_date_;
  EuroOptionType option_type_;
  time::DayCounter day_counter_;
  currencies::Currency base_currency_;
  currencies::Currency quote_currency_;
};

struct FxEuropeanOptionTrade {
  FxEuropeanOption option;
  double notional;  // 1 when the trade gives none
  time::Date trade_date;
  core::Side side;

  [[nodiscard]] std::string identifier() const { return option.identifier(); }
};

}  // namespace jorvane::instruments
