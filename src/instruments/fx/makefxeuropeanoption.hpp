// The builder of European FX options.
#pragma once

#include <optional>
#include <string>

#include "currencies/currency.hpp"
#include "indices/fxpair.hpp"
#include "instruments/eurooptiontype.hpp"
#include "instruments/fx/fxeuropeanoption.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::instruments {

// Default day counter Actual360. The pair and the two currencies are not compared.
class MakeFxEuropeanOption {
 public:
  JV_BUILDER_INPUT(MakeFxEuropeanOption, strike, volatility::Strike)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, identifier, std::string)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, expiry_date, time::Date)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, pair, indices::FxPair)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, option_type, EuroOptionType)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, day_counter, time::DayCounter)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, base_currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeFxEuropeanOption, quote_currency, currencies::Currency)

  // The option on FxPair(pair), or the first absent input.
  [[nodiscard]] utils::Result<FxEuropeanOption> build() &&;

 private:
  std::optional<volatility::Strike> strike_;
  std::optional<std::string> identifier_;
  std::optional<time::Date> expiry_date_;
  std::optional<indices::FxPair> pair_;
  std::optional<EuroOptionType> option_type_;
  std::optional<time::DayCounter> day_counter_;
  std::optional<currencies::Currency> base_currency_;
  std::optional<currencies::Currency> quote_currency_;
};

}  // namespace jorvane::instruments
