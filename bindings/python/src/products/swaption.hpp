// The EuropeanSwaption product class: the option to enter a fixed-for-floating
// swap at expiry, valued by the closed-form Hull-White pricer.
#pragma once

#include <optional>
#include <string>

#include "../extension.hpp"
#include "ad/dual.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/europeanswaption.hpp"
#include "rates/compounding.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "kinds.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py::products {

// Strike finite, notional finite and not negative, expiry before maturity.
struct EuropeanSwaptionTerms {
  std::string identifier;
  time::Date expiry_date;
  time::Date maturity_date;  // of the underlying swap
  double strike = 0.0;
  double notional = 0.0;
  currencies::Currency currency;
  indices::MarketIndex market_index = unread_index;
  instruments::SwaptionType swaption_type = instruments::SwaptionType::Payer;
  time::DayCounter day_counter = time::DayCounter::Actual360;
  rates::Compounding compounding = rates::Compounding::Simple;
  time::Frequency rate_frequency = time::Frequency::Annual;
  time::Frequency fixed_leg_frequency = time::Frequency::Annual;
  time::Frequency floating_leg_frequency = time::Frequency::Quarterly;
  std::optional<time::Calendar> calendar;
};

// The library swaption on a unit notional, the position's notional (else the
// product's) carried by the trade.
[[nodiscard]] PyResult<instruments::EuropeanSwaptionTrade<ad::Dual>> build_trade_dual(
    const EuropeanSwaptionTerms& terms, const Position& trade);

}  // namespace jorvane::py::products
