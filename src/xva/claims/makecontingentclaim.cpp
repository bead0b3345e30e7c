/*
 * Checks the required inputs, then moves them into a claim. Index, fixing date, accrual dates and
 * secondary currency may stay absent and are passed on as they are.
 */
#include "xva/claims/makecontingentclaim.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace jorvane::xva {

namespace {

// The name goes into the error text, so it should match the input's.
template <class T>
utils::Result<void> present(const std::optional<T>& input, std::string_view name) {
  if (!input) return std::unexpected(utils::JVError::invalid_value(fmt::format("{} is required", name)));
  return {};
}

}  // namespace

utils::Result<ContingentClaim> MakeContingentClaim::build() && {
  JV_CHECK(present(trade_id_, "trade_id"));
  JV_CHECK(present(leg_id_, "leg_id"));
  JV_CHECK(present(payment_date_, "payment_date"));
  JV_CHECK(present(currency_, "currency"));
  JV_CHECK(present(notional_, "notional"));
  JV_CHECK(present(side_, "side"));
  JV_CHECK(present(evaluation_strategy_, "evaluation_strategy"));
  // The dereferences here and below are valid only because of the checks above; a newly required
  // input needs its own check first.
  ContingentClaim claim(std::move(*evaluation_strategy_), std::move(*trade_id_), *payment_date_);
  claim.index = std::move(index_);
  claim.leg_id = *leg_id_;
  claim.notional = *notional_;
  claim.fixing_date = fixing_date_;
  claim.accrual_start = accrual_start_;
  claim.accrual_end = accrual_end_;
  claim.side = *side_;
  claim.payment_currency = *currency_;
  claim.secondary_currency = secondary_currency_;
  return claim;
}

}  // namespace jorvane::xva
