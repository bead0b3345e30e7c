// The market data one script event reads on a simulated path, in the order
// the variable indexer met the nodes that ask for it. Nothing is
// deduplicated: two equal calls make two requests and two positions.
#pragma once

#include <vector>

#include "core/marketdatahandling/discountrequest.hpp"
#include "core/marketdatahandling/forwardraterequest.hpp"
#include "core/marketdatahandling/fxrequest.hpp"
#include "core/marketdatahandling/spotrequest.hpp"

namespace jorvane::scripting {

struct SimulationDataRequest {
  std::vector<core::marketdatahandling::DiscountRequest> dfs;
  std::vector<core::marketdatahandling::ForwardRateRequest> fwds;
  std::vector<core::marketdatahandling::FxRequest> fxs;
  std::vector<core::marketdatahandling::SpotRequest> spots;
  bool has_payment = false;

  void push_df(core::marketdatahandling::DiscountRequest request) { dfs.push_back(std::move(request)); }
  void push_fwd(core::marketdatahandling::ForwardRateRequest request) { fwds.push_back(std::move(request)); }
  void push_spot(core::marketdatahandling::SpotRequest request) { spots.push_back(std::move(request)); }
};

}  // namespace jorvane::scripting
