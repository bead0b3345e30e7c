// The CreditDefaultSwap product class: protection on one reference name
// against a running spread. The library checks its rules when a trade is made.
#pragma once

#include <string>

#include "../extension.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/credit/creditdefaultswap.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "kinds.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py::products {

struct CreditDefaultSwapTerms {
  std::string identifier;
  time::Date start_date;
  time::Date maturity_date;
  double spread = 0.0;
  currencies::Currency currency;
  indices::MarketIndex credit_index = unread_index;  // always of the credit kind
  indices::MarketIndex discount_index = unread_index;
  double recovery = 0.4;
  time::Frequency premium_frequency = time::Frequency::Quarterly;
  time::DayCounter day_counter = time::DayCounter::Actual360;
};

// The library CDS on the position's notional, else 1.
[[nodiscard]] PyResult<instruments::CdsTrade> build_trade(const CreditDefaultSwapTerms& terms, const Position& trade);

}  // namespace jorvane::py::products
