// The builder of caps and floors: a schedule cut into caplets (or
// floorlets), each fixed at its period's start and paid at its end.
#pragma once

#include <optional>
#include <string>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "instruments/rates/capfloor.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/enums.hpp"
#include "utils/builder.hpp"
#include "utils/errors.hpp"

namespace jorvane::instruments {

// Defaults: Quarterly, the null calendar, ModifiedFollowing (also for the
// termination date), Backward, no end-of-month rule. The notional is required
// but stays with the trade.
class MakeCapFloor {
 public:
  JV_BUILDER_INPUT(MakeCapFloor, strike, double)
  JV_BUILDER_INPUT(MakeCapFloor, notional, double)
  JV_BUILDER_INPUT(MakeCapFloor, identifier, std::string)
  JV_BUILDER_INPUT(MakeCapFloor, market_index, indices::MarketIndex)
  JV_BUILDER_INPUT(MakeCapFloor, start_date, time::Date)
  JV_BUILDER_INPUT(MakeCapFloor, maturity_date, time::Date)
  JV_BUILDER_INPUT(MakeCapFloor, currency, currencies::Currency)
  JV_BUILDER_INPUT(MakeCapFloor, cap_floor_type, CapFloorType)
  JV_BUILDER_INPUT(MakeCapFloor, frequency, time::Frequency)
  JV_BUILDER_INPUT(MakeCapFloor, calendar, time::Calendar)
  JV_BUILDER_INPUT(MakeCapFloor, end_of_month, bool)
  JV_BUILDER_INPUT(MakeCapFloor, business_day_convention, time::BusinessDayConvention)
  JV_BUILDER_INPUT(MakeCapFloor, date_generation_rule, time::DateGenerationRule)

  // The cap; the first absent input; OtherFrequency as InvalidValue; else the schedule's error.
  [[nodiscard]] utils::Result<CapFloor> build() &&;

 private:
  std::optional<double> strike_;
  std::optional<double> notional_;
  std::optional<std::string> identifier_;
  std::optional<indices::MarketIndex> market_index_;
  std::optional<time::Date> start_date_;
  std::optional<time::Date> maturity_date_;
  std::optional<currencies::Currency> currency_;
  std::optional<CapFloorType> cap_floor_type_;
  std::optional<time::Frequency> frequency_;
  std::optional<time::Calendar> calendar_;
  std::optional<bool> end_of_month_;
  std::optional<time::BusinessDayConvention> business_day_convention_;
  std::optional<time::DateGenerationRule> date_generation_rule_;
};

}  // namespace jorvane::instruments
