// A forward rate on a simulated path, resolved by the LGM market model: the
// instantaneous forward when start and end fall on the same time, else the
// simple forward over the period.
#pragma once

#include <optional>

#include "indices/marketindex.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct ForwardRateRequest {
  indices::MarketIndex index;
  time::Date date;  // the fixing date
  // The accrual period; each absent date stands for the fixing date.
  std::optional<time::Date> start;
  std::optional<time::Date> end;

  [[nodiscard]] indices::MarketIndex market_index() const { return index; }
  [[nodiscard]] time::Date start_date() const { return start.value_or(date); }
  [[nodiscard]] time::Date end_date() const { return end.value_or(date); }
};

}  // namespace jorvane::core::marketdatahandling
