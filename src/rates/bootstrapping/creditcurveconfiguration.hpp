// What one credit curve is stripped from: its credit index, the discount
// curve of both CDS legs, the recovery, the premium conventions and the CDS
// quotes, one pillar each.
#pragma once

#include <string>
#include <vector>

#include "currencies/currency.hpp"
#include "indices/marketindex.hpp"
#include "math/interpolation/interpolator.hpp"
#include "time/daycounter.hpp"
#include "time/enums.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::rates::bootstrapping {

struct CreditCurveConfiguration {
  indices::MarketIndex market_index;  // names the curve, normally Credit(name)
  currencies::Currency currency;      // recorded only; the strip does not read it
  indices::MarketIndex discount_index;
  double recovery = 0.0;
  time::DayCounter day_counter = time::DayCounter::Actual360;  // accruals and both curves' times
  time::Frequency premium_frequency = time::Frequency::Quarterly;
  math::Interpolator interpolator = math::Interpolator::LogLinear;
  bool enable_extrapolation = true;
  std::vector<std::string> quotes;

  // What the strip needs of the settings themselves, the first failure in
  // this order: a recovery in [0, 1) (InvalidValue "CDS recovery must be in
  // [0, 1), got {}"), a premium frequency with a tenor, and LogLinear
  // survival interpolation, which keeps survival in (0, 1] and makes the
  // curve's hazard piecewise flat between pillars as the strip assumes.
  [[nodiscard]] utils::Result<void> check() const;
};

}  // namespace jorvane::rates::bootstrapping

namespace jorvane::utils::record {
// Keys in the field order above, which is also the positional JSON form
// (the first four required) and the written order; unknown keys are ignored.
template <>
struct Record<rates::bootstrapping::CreditCurveConfiguration> {
  static ReadResult<rates::bootstrapping::CreditCurveConfiguration> read(const Input& in);
  static json::Value write(const rates::bootstrapping::CreditCurveConfiguration& configuration);
};
}  // namespace jorvane::utils::record
