// The builder of FX forwards.
#pragma once

#include <optional>
#include <string>

#include "currencies/currency.hpp"
#include "instruments/fx/fxforward.hpp"
#include "time/date.hpp"
#include "time/daycounter.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Default day counter Actual360. Equal base and quote currencies are not refused.
class MakeFxForward {
 public:
  JV_BUILDER_INPUT(MakeFxForward, forward_price, double)
  JV_BUILDER_INPUT(MakeFxForward, forward_points, double)
  JV_BUILDER_INPUT(MakeFxForward, identifier, std::string)
  JV_BUILDER_INPUT(MakeFxForward, non_deliverable_terms, NonDeliverableTerms)
  JV_BUILDER_INPUT(MakeFxForward, delivery_date, time::Date)
  JV_BUILDER_INPUT(MakeFxForward, day_counter, time::DayCounter)
  JV_BUILDER_INPUT(MakeFxForward, base_currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeFxForward, quote_currency, currencies::Currency)

  // The forward; the first absent input, then a price or points; a
  // non-deliverable fixing after delivery.
  [[nodiscard]] utils::Result<FxForward> build() &&;

 private:
  std::optional<double> forward_price_;
  std::optional<double> forward_points_;
  std::optional<std::string> identifier_;
  std::optional<NonDeliverableTerms> non_deliverable_terms_;
  std::optional<time::Date> delivery_date_;
  std::optional<time::DayCounter> day_counter_;
  std::optional<currencies::Currency> base_currency_;
  std::optional<currencies::Currency> quote_currency_;
};

}  // namespace jorvane::instruments
