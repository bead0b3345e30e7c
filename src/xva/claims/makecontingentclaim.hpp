// The one way claims are assembled: every field an optional input, checked
// for presence in a fixed order. The fields claim preprocessing fills later
// (response index, fixing, compounded fixing) are not inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/side.hpp"
#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "time/date.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"
#include "xva/claims/claimevaluationstrategy.hpp"
#include "xva/claims/contingentclaim.hpp"

namespace jorvane::xva {

class MakeContingentClaim {
 public:
  JV_BUILDER_INPUT(MakeContingentClaim, trade_id, std::string)
  JV_BUILDER_INPUT(MakeContingentClaim, leg_id, std::uint64_t)
  JV_BUILDER_INPUT(MakeContingentClaim, notional, double)
  JV_BUILDER_INPUT(MakeContingentClaim, evaluation_strategy, ClaimEvaluationStrategy)
  JV_BUILDER_INPUT(MakeContingentClaim, index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeContingentClaim, payment_date, time::Date)
  JV_BUILDER_INPUT(MakeContingentClaim, fixing_date, time::Date)
  JV_BUILDER_INPUT(MakeContingentClaim, accrual_start, time::Date)
  JV_BUILDER_INPUT(MakeContingentClaim, accrual_end, time::Date)
  JV_BUILDER_INPUT(MakeContingentClaim, side, core::Side)
  JV_BUILDER_INPUT(MakeContingentClaim, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeContingentClaim, secondary_currency, currencies::Currency)

  // InvalidValue "{input} is required" for the first absent of trade_id,
  // leg_id, payment_date, currency, notional, side, evaluation_strategy.
  [[nodiscard]] utils::Result<ContingentClaim> build() &&;

 private:
  std::optional<std::string> trade_id_;
  std::optional<std::uint64_t> leg_id_;
  std::optional<double> notional_;
  std::optional<ClaimEvaluationStrategy> evaluation_strategy_;
  std::optional<indices::MarketIndex> index_;
  std::optional<time::Date> payment_date_;
  std::optional<time::Date> fixing_date_;
  std::optional<time::Date> accrual_start_;
  std::optional<time::Date> accrual_end_;
  std::optional<core::Side> side_;
  std::optional<currencies::Currency> currency_;
  std::optional<currencies::Currency> secondary_currency_;
};

}  // namespace jorvane::xva
