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
};

}  // namespace jorvane::core::marketdatahandling
