// A pass over every contingent claim before any path is simulated; it may
// settle what history already knows of a claim, and fails when history
// lacks what the valuation would need.
#pragma once

#include "utils/errors.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::xva {

class ClaimPreprocessor {
 public:
  virtual ~ClaimPreprocessor() = default;
  [[nodiscard]] virtual utils::Result<void> process(ContingentClaim& claim) const = 0;

 protected:
  ClaimPreprocessor() = default;
  ClaimPreprocessor(const ClaimPreprocessor&) = default;
  ClaimPreprocessor& operator=(const ClaimPreprocessor&) = default;
};

}  // namespace jorvane::xva
