// The RateFutures product class: an exchange-traded futures position on a
// rate index over an accrual period, sized by the position's contracts.
#pragma once

#include <optional>
#include <string>

#include "../extension.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/ratefutures.hpp"
#include "time/date.hpp"
#include "kinds.hpp"
#include "toolkit/py.hpp"

namespace jorvane::py::products {

struct RateFuturesTerms {
  std::string identifier;
  time::Date start_date;
  time::Date end_date;
  double futures_price = 0.0;
  indices::MarketIndex market_index = unread_index;
  std::optional<double> contract_size;  // absent: the builder's
};

// The futures on the index's own rate definition, the position's contracts carried by the trade.
[[nodiscard]] PyResult<instruments::RateFuturesTrade> build_trade(const RateFuturesTerms& terms,
                                                                  const Position& trade);

}  // namespace jorvane::py::products
