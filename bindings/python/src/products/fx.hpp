// The FX product classes: FxForward (deliverable or non-deliverable) and
// FxOption (European). Neither carries an amount; the position gives it.
#pragma once

#include <optional>
#include <string>

#include "../extension.hpp"
#include "currencies/currency.hpp"
#include "instruments/eurooptiontype.hpp"
#include "instruments/fx/fxeuropeanoption.hpp"
#include "instruments/fx/fxforward.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py::products {

struct FxForwardTerms {
  std::string identifier;
  time::Date delivery_date;
  currencies::Currency base_currency;
  currencies::Currency quote_currency;
  std::optional<double> forward_price;
  std::optional<double> forward_points;
  std::optional<time::DayCounter> day_counter;
  std::optional<time::Date> fixing_date;
  std::optional<currencies::Currency> settlement_currency;
};

struct FxOptionTerms {
  std::string identifier;
  time::Date expiry_date;
  double strike = 0.0;
  instruments::EuroOptionType option_type = instruments::EuroOptionType::Call;
  currencies::Currency base_currency;
  currencies::Currency quote_currency;
};

// The library trades in plain numbers, on the position's notional (1 when it has none).
[[nodiscard]] PyResult<instruments::FxForwardTrade> build_trade(const FxForwardTerms& terms, const Position& trade);
[[nodiscard]] PyResult<instruments::FxEuropeanOptionTrade> build_trade(const FxOptionTerms& terms,
                                                                       const Position& trade);

}  // namespace jorvane::py::products
