// A request for the rate between two currencies.
#pragma once

#include <optional>

#include "currencies/currency.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct FxRequest {
  // Not read by the library provider, which holds one rate per pair.
  std::optional<time::Date> date;
  currencies::Currency base;
  // A request answers one unit of `base` in `quote`, X_base / X_quote on a
  // simulated path; without a quote, in the market model's base currency.
  // The library provider skips a request without one.
  std::optional<currencies::Currency> quote;

  friend bool operator==(const FxRequest&, const FxRequest&) = default;
};

}  // namespace jorvane::core::marketdatahandling
