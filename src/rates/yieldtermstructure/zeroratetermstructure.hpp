// A curve given directly by zero rates at dated pillars under one rate
// definition; nothing is bootstrapped. The rates are interpolated against
// time and compounded into discount factors on each query.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/scalar.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/compounding.hpp"
#include "rates/interestratestermstructure.hpp"
#include "rates/yieldtermstructure/detail/curvegrid.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "utils/errors.hpp"
#include "utils/record_fwd.hpp"

namespace jorvane::rates {

// The record in which zero-rate curves are read and written (plain numbers).
struct ZeroRateCurveData {
  time::Date reference_date;
  std::vector<time::Date> dates;
  std::vector<double> rates;
  RateDefinition rate_definition{time::DayCounter::Actual365, Compounding::Continuous, time::Frequency::Annual};
  math::Interpolator interpolator = math::Interpolator::Linear;
  bool enable_extrapolation = false;
  std::optional<std::vector<std::string>> pillar_labels;
};

template <ad::Scalar T>
class ZeroRateTermStructure final : public InterestRatesTermStructure<T> {
 public:
  // Dates strictly increasing from the reference date (the first may equal
  // it), finite rates, and strictly positive rates under LogLinear, whose
  // logarithms are interpolated.
  [[nodiscard]] static utils::Result<ZeroRateTermStructure> create(time::Date reference_date,
                                                                   std::vector<time::Date> dates,
                                                                   std::vector<T> rates, RateDefinition definition,
                                                                   math::Interpolator interpolator,
                                                                   bool enable_extrapolation);

  // The curve of a record, with its labels, one per pillar.
  [[nodiscard]] static utils::Result<ZeroRateTermStructure> try_from(const ZeroRateCurveData& data)
    requires std::same_as<T, double>;

  // The interpolated zero rate at t, a finite non-negative time; outside the
  // pillar times only with extrapolation enabled.
  [[nodiscard]] utils::Result<T> zero_rate_from_time(double t) const;

  [[nodiscard]] time::Date reference_date() const override { return reference_date_; }
  // A date before the reference date is a negative time and fails.
  [[nodiscard]] utils::Result<T> discount_factor(time::Date date) const override;
  // Start strictly before end; the accrual is the definition's year fraction.
  [[nodiscard]] utils::Result<T> forward_rate(time::Date start, time::Date end,
                                              const RateDefinition& definition) const override;
  // The pillar dates with their discount factors; a pillar whose factor
  // cannot be formed is left out.
  [[nodiscard]] std::vector<std::pair<time::Date, T>> nodes() const override;
  [[nodiscard]] time::DayCounter day_counter() const override { return definition_.day_counter; }
  // 1 at t = 0 without reading the rates; else 1 / compound factor of the zero rate.
  [[nodiscard]] utils::Result<T> discount_factor_from_time(double t) const override;
  // Simply compounded; t1 must not follow t2, and equal times are widened by 1e-8.
  [[nodiscard]] utils::Result<T> forward_rate_from_time(double t1, double t2) const override;

  // The differentiable copy: every rate a fresh tape input while the tape records.
  [[nodiscard]] ZeroRateTermStructure<ad::Dual> to_dual() const
    requires std::same_as<T, double>;

  // The record of the curve; the plain curve only.
  [[nodiscard]] ZeroRateCurveData to_data() const
    requires std::same_as<T, double>;

  [[nodiscard]] const std::vector<time::Date>& dates() const { return dates_; }
  [[nodiscard]] const std::vector<T>& rates() const { return grid_.factors(); }
  [[nodiscard]] const std::vector<double>& times() const { return grid_.times(); }
  [[nodiscard]] const RateDefinition& rate_definition() const { return definition_; }
  [[nodiscard]] math::Interpolator interpolator() const { return grid_.interpolator(); }
  [[nodiscard]] bool enable_extrapolation() const { return enable_extrapolation_; }
  [[nodiscard]] const std::optional<std::vector<std::string>>& pillar_labels() const { return labels_; }

 private:
  template <ad::Scalar>
  friend class ZeroRateTermStructure;

  ZeroRateTermStructure(time::Date reference_date, std::vector<time::Date> dates, std::vector<double> times,
                        std::vector<T> rates, RateDefinition definition, math::Interpolator interpolator,
                        bool enable_extrapolation);

  time::Date reference_date_;
  std::vector<time::Date> dates_;
  detail::CurveGrid<T> grid_;  // the rates against the pillar times
  RateDefinition definition_;
  bool enable_extrapolation_;
  std::optional<std::vector<std::string>> labels_;
};

#define JV_INSTANCES(S) extern template class ZeroRateTermStructure<S>;
JV_SCALAR_INSTANCES(JV_INSTANCES)
#undef JV_INSTANCES

}  // namespace jorvane::rates

namespace jorvane::utils::record {
// Keys "reference_date", "dates", "rates", "rate_definition", "interpolator",
// "enable_extrapolation", optional "pillar_labels" (null means none); unknown
// keys are ignored. JSON text also takes the positional array form.
template <>
struct Record<rates::ZeroRateCurveData> {
  static ReadResult<rates::ZeroRateCurveData> read(const Input& in);
  // "pillar_labels" only when there are labels.
  static json::Value write(const rates::ZeroRateCurveData& data);
};

// The record, then the construction checks, whose failures read as the error's text.
template <>
struct Record<rates::ZeroRateTermStructure<double>> {
  static ReadResult<rates::ZeroRateTermStructure<double>> read(const Input& in);
  static json::Value write(const rates::ZeroRateTermStructure<double>& curve);
};
}  // namespace jorvane::utils::record
