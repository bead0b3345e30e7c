// One observation a valuation needs on every simulated path. Its parts are
// independent: each present part is answered in the same response. A list of
// requests keeps its order, and a caller reads its answers back by position.
#pragma once

#include <optional>

#include "core/marketdatahandling/discountrequest.hpp"
#include "core/marketdatahandling/forwardraterequest.hpp"
#include "core/marketdatahandling/fxrequest.hpp"
#include "core/marketdatahandling/pathdependentrequest.hpp"
#include "core/marketdatahandling/spotrequest.hpp"
#include "time/date.hpp"

namespace jorvane::core::marketdatahandling {

struct SimulationRequest {
  std::optional<DiscountRequest> discount{};
  std::optional<ForwardRateRequest> forward_rate{};
  std::optional<FxRequest> fx{};
  std::optional<SpotRequest> spot{};
  std::optional<PathDependentRequest> path_dependent{};
  // A claim's payment date: a path answers the request only on evaluation
  // dates strictly before it.
  std::optional<time::Date> request_date{};
  // The date a script observes its parts on. On an evaluation date before
  // it a path answers what they are worth seen from that date, so that a
  // claim linear in them is valued exactly: a discount factor forward to
  // it, P(d, T) / P(d, t) (1 for a maturity on or before it), the forward
  // rate, FX and equity spots forward to it; from it on, as on any date.
  std::optional<time::Date> observed_on{};
};

}  // namespace jorvane::core::marketdatahandling
