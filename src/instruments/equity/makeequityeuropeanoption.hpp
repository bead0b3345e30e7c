// The builder of European equity options; nothing but presence is checked.
#pragma once

#include <optional>
#include <string>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/equity/equityeuropeanoption.hpp"
#include "instruments/eurooptiontype.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {

// Default day counter Actual360; the strike is kept in the form given.
class MakeEquityEuropeanOption {
 public:
  // Each input is paired with an optional member of the same name plus an underscore, which
  // build() reads. A new input therefore needs three changes: a line here, its member below, and
  // its use in build().
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, identifier, std::string)
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, expiry_date, time::Date)
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, strike, volatility::Strike)
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, option_type, EuroOptionType)
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeEquityEuropeanOption, day_counter, time::DayCounter)

  [[nodiscard]] utils::Result<EquityEuropeanOption> build() &&;

 private:
  // Optionals let build() tell an input that was never set from one set to an ordinary value such
  // as an empty text.
  std::optional<std::string> identifier_;
  std::optional<indices::MarketIndex> market_index_;
  std::optional<time::Date> expiry_date_;
  std::optional<volatility::Strike> strike_;
  std::optional<EuroOptionType> option_type_;
  std::optional<currencies::Currency> currency_;
  // The one input that may stay empty, since build() falls back to a default for it; the other six
  // are required.
  std::optional<time::DayCounter> day_counter_;
};

}  // namespace jorvane::instruments
