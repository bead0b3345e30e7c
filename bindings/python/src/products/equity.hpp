// The equity product classes: EquityForward and EquityOption (European).
// Neither carries an amount; the position gives it.
#pragma once

#include <string>

#include "../extension.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/equity/equityeuropeanoption.hpp"
#include "instruments/equity/equityforward.hpp"
#include "instruments/eurooptiontype.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "kinds.hpp"
#include "toolkit/py.hpp"
#include "volatility/types/volatilityindexing.hpp"

namespace jorvane::py::products {

struct EquityForwardTerms {
  std::string identifier;
  indices::MarketIndex market_index = unread_index;
  time::Date delivery_date;
  double strike = 0.0;  // finite
  currencies::Currency currency;
  time::DayCounter day_counter = time::DayCounter::Actual360;
};

struct EquityOptionTerms {
  std::string identifier;
  indices::MarketIndex market_index = unread_index;
  time::Date expiry_date;
  volatility::Strike strike = volatility::Strike::atm();
  instruments::EuroOptionType option_type = instruments::EuroOptionType::Call;
  // The option's own currency, which picks its discount curve.
  currencies::Currency currency = currencies::Currency::USD;
};

// The library trades in plain numbers, on the position's notional (1 when
// it has none); the option's cannot fail.
[[nodiscard]] PyResult<instruments::EquityForwardTrade> build_trade(const EquityForwardTerms& terms,
                                                                    const Position& trade);
[[nodiscard]] PyResult<instruments::EquityEuropeanOptionTrade> build_trade(const EquityOptionTerms& terms,
                                                                           const Position& trade);

}  // namespace jorvane::py::products
