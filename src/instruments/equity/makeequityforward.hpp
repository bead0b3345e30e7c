// The builder of equity forwards; nothing but presence is checked.
#pragma once

#include <optional>
#include <string>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/equity/equityforward.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Default day counter Actual360.
class MakeEquityForward {
 public:
  // The name given here matches the field below that carries a trailing underscore. A new input
  // needs both, and has no effect on the forward until build reads it.
  JV_BUILDER_INPUT(MakeEquityForward, identifier, std::string)
  JV_BUILDER_INPUT(MakeEquityForward, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeEquityForward, delivery_date, time::Date)
  JV_BUILDER_INPUT(MakeEquityForward, strike, double)
  JV_BUILDER_INPUT(MakeEquityForward, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeEquityForward, day_counter, time::DayCounter)

  [[nodiscard]] utils::Result<EquityForward> build() &&;

 private:
  // Empty means not supplied, which keeps a strike of 0.0 apart from one never given: 0.0 passes
  // the presence check in build.
  std::optional<std::string> identifier_;
  std::optional<indices::MarketIndex> market_index_;
  std::optional<time::Date> delivery_date_;
  std::optional<double> strike_;
  std::optional<currencies::Currency> currency_;
  // The one field that build accepts empty.
  std::optional<time::DayCounter> day_counter_;
};

}  // namespace jorvane::instruments
