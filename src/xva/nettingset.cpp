/*
 * Builds a netting set from claims and CSA terms, making its discount policy before the terms are
 * moved in.
 */
#include "xva/nettingset.hpp"

#include <utility>

namespace jorvane::xva {

NettingSet NettingSet::with_csa_terms(std::vector<ContingentClaim> claims, CsaTerms terms) {
  auto policy = std::make_unique<core::SingleCurveCSADiscountPolicy>(terms.collateral_index, terms.collateral_currency);
  return NettingSet{std::move(claims), std::move(policy), std::move(terms)};
}

}  // namespace jorvane::xva
