// Runs the claim preprocessors over every netting set of a run and gathers
// the simulation requests of all claims into one list, giving each claim the
// position of its first request, where it reads its answers on every path.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/marketdatahandling/simulationrequest.hpp"
#include "utils/errors.hpp"
#include "xva/nettingset.hpp"
#include "xva/preprocessing/claimpreprocessor.hpp"

namespace jorvane::xva {

// A claim takes far less than a clock read: loops over a run's claims ask
// for a stop every this many.
inline constexpr std::size_t claims_between_polls = 256;

class PreprocessorExecutor {
 public:
  void add_preprocessor(std::unique_ptr<ClaimPreprocessor> preprocessor) {
    preprocessors_.push_back(std::move(preprocessor));
  }

  // Changes the claims in place and replaces `requests()`: per netting set
  // in name order, per claim in order, the claim's own request with a
  // discount part to its payment date on the index its netting set's
  // discount policy gives it (none when the policy refuses), every request
  // dated by the claim's payment date. A preprocessor's failure ends the
  // visit, under the context of the claim's trade and netting set.
  // `room`: the requests the caller adds after the claims', made room for.
  [[nodiscard]] utils::Result<void> visit(std::map<std::string, NettingSet>& netting_sets, std::size_t room = 0);
  // The same for one netting set alone, its first request at 0.
  [[nodiscard]] utils::Result<void> visit(const std::string& name, NettingSet& netting_set, std::size_t room = 0);

  [[nodiscard]] const std::vector<core::marketdatahandling::SimulationRequest>& requests() const { return requests_; }
  [[nodiscard]] std::vector<core::marketdatahandling::SimulationRequest> take_requests() {
    return std::move(requests_);
  }

 private:
  [[nodiscard]] utils::Result<void> gather(const std::string& name, NettingSet& netting_set);

  std::vector<core::marketdatahandling::SimulationRequest> requests_;
  std::vector<std::unique_ptr<ClaimPreprocessor>> preprocessors_;
};

}  // namespace jorvane::xva
