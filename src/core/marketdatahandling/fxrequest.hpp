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
  // Without it the library provider skips the request; the LGM market model
  // reads it as conversion into its domestic currency.
  std::optional<currencies::Currency> quote;

  friend bool operator==(const FxRequest&, const FxRequest&) = default;
};

}  // namespace jorvane::core::marketdatahandling
