// Contingent claims as JSON, every field the engine reads, so that the claims
// the module derives and the ones the library converts compare as text.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "utils/json.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::testing {

[[nodiscard]] utils::json::Value claim_records(std::span<const xva::ContingentClaim> claims);

// An object of the members in the order given.
[[nodiscard]] utils::json::Value object(std::vector<std::pair<std::string, utils::json::Value>> members);

}  // namespace jorvane::testing
