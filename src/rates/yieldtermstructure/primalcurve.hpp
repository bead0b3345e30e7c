// A plain-number view of a borrowed differentiable curve, for plain-number
// code reading a bootstrapped curve. The borrowed curve computes as usual
// (recording when the tape records); the view keeps only the values.
#pragma once

#include "ad/dual.hpp"
#include "rates/interestratestermstructure.hpp"

namespace jorvane::rates {

class PrimalCurve final : public InterestRatesTermStructure<double> {
 public:
  // Never outlives the curve.
  explicit PrimalCurve(const InterestRatesTermStructure<ad::Dual>& curve) : curve_(&curve) {}

  [[nodiscard]] const InterestRatesTermStructure<ad::Dual>& viewed() const { return *curve_; }

  [[nodiscard]] time::Date reference_date() const override { return curve_->reference_date(); }
  [[nodiscard]] utils::Result<double> discount_factor(time::Date date) const override;
  [[nodiscard]] utils::Result<double> forward_rate(time::Date start, time::Date end,
                                                   const RateDefinition& definition) const override;
  [[nodiscard]] std::vector<std::pair<time::Date, double>> nodes() const override;
  [[nodiscard]] time::DayCounter day_counter() const override { return curve_->day_counter(); }
  [[nodiscard]] utils::Result<double> discount_factor_from_time(double t) const override;
  [[nodiscard]] utils::Result<double> forward_rate_from_time(double t1, double t2) const override;

 private:
  const InterestRatesTermStructure<ad::Dual>* curve_;
};

}  // namespace jorvane::rates
