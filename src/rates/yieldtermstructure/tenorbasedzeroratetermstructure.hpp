// A zero-rate curve whose pillars are tenors from the reference date: each
// pillar date is the reference date moved by its tenor, without adjustment.
#pragma once

#include <vector>

#include "rates/yieldtermstructure/zeroratetermstructure.hpp"
#include "time/period.hpp"

namespace jorvane::rates {

class TenorBasedZeroRateTermStructure {
 public:
  // The dated curve's checks apply: tenors out of order fail as dates that do not increase.
  [[nodiscard]] static utils::Result<TenorBasedZeroRateTermStructure> create(
      time::Date reference_date, std::vector<time::Period> tenors, std::vector<double> rates,
      RateDefinition definition, math::Interpolator interpolator, bool enable_extrapolation);

  [[nodiscard]] const std::vector<time::Period>& tenors() const { return tenors_; }
  [[nodiscard]] const ZeroRateTermStructure<double>& curve() const { return curve_; }

 private:
  TenorBasedZeroRateTermStructure(std::vector<time::Period> tenors, ZeroRateTermStructure<double> curve)
      : tenors_(std::move(tenors)), curve_(std::move(curve)) {}

  std::vector<time::Period> tenors_;
  ZeroRateTermStructure<double> curve_;
};

}  // namespace jorvane::rates

namespace jorvane::utils::record {
// Written as the record of its dated curve; the tenors do not appear.
template <>
struct Record<rates::TenorBasedZeroRateTermStructure> {
  static json::Value write(const rates::TenorBasedZeroRateTermStructure& curve);
};
}  // namespace jorvane::utils::record
