// The unit the XVA engine aggregates over: one client's contingent claims
// with that client's CSA terms and the CSA discount policy made from them.
// It has no name of its own; a run keys its netting sets by name.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/collateral.hpp"
#include "xva/claims/contingentclaim.hpp"
#include "xva/csa/csaterms.hpp"

namespace jorvane::xva {

struct NettingSet {
  std::vector<ContingentClaim> claims;
  std::unique_ptr<core::DiscountPolicy> discount_policy;
  std::optional<CsaTerms> csa_terms;  // the engine refuses a netting set without

  // Claims in the collateral currency discount on the collateral index, others
  // on their collateral basis to it. Validates nothing.
  [[nodiscard]] static NettingSet with_csa_terms(std::vector<ContingentClaim> claims, CsaTerms terms);
};

}  // namespace jorvane::xva
