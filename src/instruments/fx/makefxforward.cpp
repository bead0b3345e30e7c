/*
 * Checks the required inputs, then two rules on the optional ones, before building the forward.
 */
#include "instruments/fx/makefxforward.hpp"

#include <utility>

namespace jorvane::instruments {

using utils::required;

utils::Result<FxForward> MakeFxForward::build() && {
  std::string identifier = JV_TRY(required(std::move(identifier_), "Identifier"));
  const time::Date delivery = JV_TRY(required(delivery_date_, "Delivery date"));
  const currencies::Currency base = JV_TRY(required(base_currency_, "Base currency"));
  const currencies::Currency quote = JV_TRY(required(quote_currency_, "Quote currency"));
  // Either one is enough; when both are given, both are passed on without being compared.
  if (!forward_price_ && !forward_points_) {
    return std::unexpected(utils::JVError::value_not_set("Either forward price or forward points"));
  }
  // Applies only when the flag is set. A fixing on the delivery date passes, one a day later
  // fails.
  if (non_deliverable_terms_ && non_deliverable_terms_->non_deliverable &&
      non_deliverable_terms_->fixing_date > delivery) {
    return std::unexpected(utils::JVError::invalid_value("NDF fixing date cannot be after delivery date"));
  }
  return FxForward(forward_price_, forward_points_, std::move(identifier), non_deliverable_terms_, delivery,
                   day_counter_.value_or(time::DayCounter::Actual360), base, quote);
}

}  // namespace jorvane::instruments
